// The phrase search behind a linked-lines pane: request 12 of a document set
// is not one exchange. The transports run this routine on their worker
// thread instead: passes of request 91 ask for the documents in which a given
// number of the query words stand together (first all of them, then one
// fewer each pass), and for each such document request 12 again, now
// answered by the service, brings its hit blocks, which go to the answer
// target as they come: a begin with their count, the blocks, then a progress
// percentage. The in-process run also posts the question marker (-1, then 0)
// when the exact phrase was not found, which the pane turns into the
// question whether to go on with similar phrases.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"

class vWorkerPort;

// The record that closes each per-document answer of the service: a further
// document and the number of query words that stand together in it.
// Stored form: i32 module, i32 document, i32 level.
class vFetchRequest : public vStatus {
 public:
  vFetchRequest(int32_t module = 0, int32_t document = 0, int32_t level = 0)
      : module(module), document(document), level(level) {}
  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  int32_t module;
  int32_t document;
  int32_t level;
};

// 1 when the text holds a digit '0' to '9'.
int32_t hasDigit(const char* text);

// One run of the search over the request's items (0 the set, 1 the words,
// 2 the highlight colour, 3 optionally the sort order).
class vDocLinksWorker {
 public:
  vDocLinksWorker(vWorkerPort& port, int32_t moduleId, const vPrmList& request);
  ~vDocLinksWorker();
  vDocLinksWorker(const vDocLinksWorker&) = delete;
  vDocLinksWorker& operator=(const vDocLinksWorker&) = delete;

  // The passes, then the end (done, or failed with the error's code); no
  // end once a post was refused.
  void run();

  // The search list of request 91 as built (tests).
  const vPrmList& searchList() const { return search; }
  // A post was refused: the run stopped.
  bool stopped() const { return stop; }

  // The per-document loop of one pass over a set: true when something was
  // forwarded or the loop stopped.
  bool fetchHitBlocks(vDocSet& set, int32_t n);

 private:
  bool readInput(const vPrmList& request);
  int32_t post(uint32_t code, int32_t value, vPrm* item = nullptr);

  vWorkerPort& port;
  int32_t moduleId;
  bool inputRead = false;
  bool stop = false;
  bool failed = false;
  vDocSet set{-1};
  vWordListCondition condition;
  int32_t colour = 255;
  std::unique_ptr<vPrm> sortItem;
  vSearchScope scope;
  vPrmList search;
  std::vector<std::unique_ptr<vDocSet>> levels;
};

// The transports' routine for request 12 of a document set.
void docLinksWorker(vWorkerPort& port, int32_t moduleId, const vPrmList& request);
// Registers it with the transports (once at start-up).
void vRegisterDocLinksWorker();
