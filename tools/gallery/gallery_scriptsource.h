// A module's data source for the gallery's document windows: it answers
// each request code from a script of raw answer items, shaped as the
// transports shape them (the text loader's batches) where the code has a
// shaper, and ends every answer at once.
#pragma once

#include <map>
#include <memory>

#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "foundation/vprm.h"

class vGalleryScriptSource : public vDataSource {
 public:
  vGalleryScriptSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    play(code, *request, target);
    return true;
  }
  // The scripted answer of code, then its end.
  void play(uint32_t code, const vPrmList& request, vAnswerTarget* target) {
    auto found = script.find(code);
    if (found != script.end()) {
      const vPrmList& raw = *found->second;
      const vAnswerRoutine* routine = vFindAnswerRoutine(uint8_t(code));
      if (routine && routine->makeShaper) {
        auto shaper = routine->makeShaper(request);
        const vAnswerShaper::Post post = [&](vStatus* report) {
          std::unique_ptr<vStatus> owned(report);
          target->onNotify(code, static_cast<vAnswer*>(report)->getItem());
          return 1;
        };
        for (int32_t i = 0; i < raw.getCount(); ++i) shaper->onItem(i, *raw.getPrm(i), post);
        shaper->onEnd(post);
      } else {
        for (int32_t i = 0; i < raw.getCount(); ++i) target->onNotify(code, raw.getPrm(i));
      }
    }
    target->onNotify(code, nullptr);
  }
  std::map<uint32_t, std::unique_ptr<vPrmList>> script;
};
