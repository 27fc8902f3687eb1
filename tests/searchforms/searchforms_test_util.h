// Shared pieces of the search-form tests: a remote data source whose
// transports record every request and play scripted answers through the
// real request channels (so an answer is counted as the channel counts it),
// answers made of a scope and document sets, and a sheet host that records
// what the sheet reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vclient.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchsheetcore.h"

namespace searchforms_test {

inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}
inline std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

// The serialised form of a parameter list, as it goes on the wire.
inline std::string wireOf(vPrmList& list) {
  vMemStream m(1024, 1024);
  list.put(&m);
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

inline std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Item i of a parameter list read back into an object from its stored form.
inline bool readItem(vPrmList& list, int32_t i, vStatus& into) {
  vPrm* p = list.getPrm(i);
  if (!p || p->getType() != vPrm::typeBinary) return false;
  vMemStream* m = p->openStream();
  if (!m) return false;
  const bool ok = into.get(m);
  m->release();
  return ok;
}

// Runs a python3 program and answers what it prints.
inline std::string python(const std::string& program) {
  const std::string cmd = "python3 -c '" + program + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One recorded request.
struct Recorded {
  uint32_t code;
  int32_t moduleId;
  std::unique_ptr<vPrmList> list;
};

// The answer a script plays: items, and the count announced (-1: the item
// count).
struct Played {
  std::vector<std::shared_ptr<vPrm>> items;
  int32_t announced = -1;
  bool hold = false; // the transport stays busy and answers nothing
};
using Script = std::function<Played(uint32_t code, const vPrmList* list)>;

class RecordingClient : public vClient {
 public:
  RecordingClient(vAnswerTarget* t, std::vector<Recorded>* log, Script* script)
      : target(t), log(log), script(script) {
    status = &own;
  }
  bool request(uint32_t command, int32_t argument, vPrmList* list, uint32_t) override {
    log->push_back({command, argument, list ? std::make_unique<vPrmList>(list) : nullptr});
    if (target) target->onRequestStart(this);
    Played p = *script ? (*script)(command, list) : Played{};
    if (p.hold) {
      busy = true;
      return true;
    }
    const int32_t n = p.announced >= 0 ? p.announced : int32_t(p.items.size());
    target->onAnswer(this, new vAnswer(ANSWER_BEGIN, n));
    for (auto& item : p.items) target->onAnswer(this, new vAnswer(ANSWER_ITEM, 0, new vPrm(*item)));
    target->onAnswer(this, new vAnswer(ANSWER_DONE, 1));
    return true;
  }
  bool cancel(int32_t) override {
    busy = false;
    return true;
  }
  bool connect() override {
    connected = true;
    target->onAnswer(this, new vAnswer(CLIENT_CONNECTED, 0));
    return true;
  }
  bool isBusy() override { return busy; }
  bool isConnected() override { return connected; }

  vAnswerTarget* target;
  std::vector<Recorded>* log;
  Script* script;
  vStatus own;
  bool busy = false;
  bool connected = false;
};

class RecordingSource : public vDataSource {
 public:
  explicit RecordingSource(std::shared_ptr<vShellPort> shell = nullptr)
      : vDataSource("fakehost", "1", std::move(shell)) {}
  vClient* createClient(vAnswerTarget* target) override {
    return new RecordingClient(target, &requests, &script);
  }
  std::vector<Recorded> requests;
  Script script;
};

inline std::unique_ptr<vInfoModule> fakeModule(RecordingSource& source, int32_t id) {
  auto m = std::make_unique<vInfoModule>(id, &source);
  m->setFlags(0x10000u);
  m->setSession(vRemoteSessionMarker());
  return m;
}

// An answer of a search: the scope (more-results flag), then one set of the
// given documents of module `module`, each with its relevance (ranked when
// the relevances differ from 100).
inline Played searchAnswer(int32_t module, const std::vector<std::pair<int32_t, int32_t>>& docs,
                           int32_t moreFlag = 0) {
  Played p;
  vSearchScope scope;
  scope.flag = moreFlag;
  p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(scope)));
  bool ranked = false;
  for (auto& d : docs) ranked = ranked || d.second != 100;
  vDocSet set(ranked ? 0 : 100);
  for (auto& d : docs) set.add(module, d.first);
  if (ranked)
    for (auto& d : docs) set.getRanked().add(new vRankedDoc(module, d.first, d.second));
  p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(set)));
  return p;
}

// A sheet host that records what the sheet reports.
class RecordingHost : public vSearchSheetHost {
 public:
  void onCriterionChanged(const vSearchCriterion& c, int32_t change) override {
    changes.push_back(change);
  }
  void onResultLine(const vString& text, int32_t f) override {
    lines.push_back(utf(text));
    found = f;
  }
  void onFoundDocuments(const vFoundDocuments& f) override { handed.push_back(f); }
  // The window's box: the texts kept (code page 1251), answered No.
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.emplace_back(text);
    return vIdNo;
  }
  std::vector<int32_t> changes;
  std::vector<std::string> boxes;
  std::vector<std::string> lines;
  int32_t found = -1;
  std::vector<vFoundDocuments> handed;
};

// Pumps the answer queue until the condition holds (at most 20 s).
inline bool waitFor(const std::function<bool()>& done) {
  return vPumpAnswersUntil(done, 20000);
}

} // namespace searchforms_test
