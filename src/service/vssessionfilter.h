// A session's document filter: narrows one right of the session (read, edit,
// copy, attachments) to the documents of a module that a stored search finds.
// The session owns four of them; it recomputes a module's part lazily, when
// the module is marked changed, by running the search through its own
// dispatcher (vDataSocket::refreshModule). Handlers ask contains(); the
// searches cut their results with intersectModule / intersectAll.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vstatus.h"

class vDataSocket;
class vDocSet;
class vLongSet;
class vPrmList;
class vUserRights;

class vSessionFilter : public vStatus {
 public:
  vSessionFilter();
  ~vSessionFilter() override;
  vSessionFilter(const vSessionFilter&) = delete;
  vSessionFilter& operator=(const vSessionFilter&) = delete;

  // Binds the filter to the session and replaces its description by a copy
  // of description (null: an empty one, which narrows no module). Parts computed before stay until their
  // module is recomputed.
  void install(vDataSocket* session, const vUserRights* description);
  bool hasDescription() const { return description != nullptr; }

  // Recomputes the module's part from its description entry: the entry's
  // search runs through the session's dispatcher (code 9); an exact answer
  // becomes the part, anything else an empty part (no document passes).
  // Without an entry for the module, or an empty one, nothing changes.
  void refreshModule(int32_t moduleId);

  // 1 when the filter lets the document pass: no set computed, no part for
  // the module, or the part holds it; else 0.
  int32_t contains(int32_t moduleId, uint32_t docNo) const;
  // Cuts numbers to the module's part, when the filter has one.
  void intersectModule(int32_t moduleId, vLongSet& numbers) const;
  // Cuts each module part of set to the filter's part of that module;
  // modules without a filter part are left alone.
  void intersectAll(vDocSet& set) const;

  // The computed parts (null until the first computation).
  const vDocSet* getDocSet() const { return docSet.get(); }

 private:
  void compute(int32_t moduleId, const vPrmList& conditions);

  vDataSocket* session = nullptr;
  std::unique_ptr<vUserRights> description;
  std::unique_ptr<vDocSet> docSet;
};
