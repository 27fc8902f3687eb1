// A module's data source for the gallery's document windows: it answers
// each request code from a script of raw answer items, shaped as the
// transports shape them (the text loader's batches) where the code has a
// shaper, and ends every answer at once.
#pragma once

#include <wx/app.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vstatus.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"

class vGalleryScriptSource : public vDataSource {
 public:
  vGalleryScriptSource() : vDataSource("", "") {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    play(code, *request, target);
    return true;
  }
  // The scripted answer of code, then its end. A picture request (38) is
  // answered from `pictures` by the name it asks for, on the next turn of
  // the event loop as a connection would.
  void play(uint32_t code, const vPrmList& request, vAnswerTarget* target) {
    if (code == RQ_GETIMAGE && !pictures.empty()) {
      std::string bytes;
      if (request.getCount() > 0)
        if (auto found = pictures.find(request.getText(0)); found != pictures.end())
          bytes = found->second;
      wxTheApp->CallAfter([code, target, bytes] {
        if (!bytes.empty()) {
          void* data = vAlloc(uint32_t(bytes.size()));
          std::memcpy(data, bytes.data(), bytes.size());
          vPrm item(data, uint32_t(bytes.size()));
          target->onNotify(code, &item);
        }
        target->onNotify(code, nullptr);
      });
      return;
    }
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
  // The module's pictures by name (the bytes of each file).
  std::map<std::string, std::string> pictures;
};

// A module of the sample generator whose pictures a script source answers,
// one of the active modules while it lives: the base view pages of the
// generator's texts fetch their pictures from it, as from the program's
// module.
class vGalleryPictureModule {
 public:
  explicit vGalleryPictureModule(const vsSampleModule& m)
      : module(std::make_unique<vInfoModule>(m.id, &source)) {
    for (const vsSamplePicture& p : m.pictures) source.pictures[p.name.c_str()] = p.jpeg;
    module->setFlags(0x10000);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
  }
  ~vGalleryPictureModule() { vActiveModules().remove(module.get()); }
  vGalleryPictureModule(const vGalleryPictureModule&) = delete;
  vGalleryPictureModule& operator=(const vGalleryPictureModule&) = delete;

 private:
  vGalleryScriptSource source;
  std::unique_ptr<vInfoModule> module;
};

// A module made for a gallery state is one of the active modules while the
// state lives, so that its documents' pictures are asked of it.
class vGalleryActiveModule {
 public:
  explicit vGalleryActiveModule(vInfoModule* m) : module(m) { vActiveModules().add(module); }
  ~vGalleryActiveModule() { vActiveModules().remove(module); }
  vGalleryActiveModule(const vGalleryActiveModule&) = delete;
  vGalleryActiveModule& operator=(const vGalleryActiveModule&) = delete;

 private:
  vInfoModule* module;
};

