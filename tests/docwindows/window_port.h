// A document window's core without a window: its panes have fake metrics,
// and its port records the message boxes (answered with `answer`), the
// clipboard and the closes. For the tests that walk a window over a real
// base, in process and through the document server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "docwindows/vrutownd.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "view/vdraw.h"

namespace docwindows_test {

class WindowPane : public vDocPane {
 public:
  using vDocPane::vDocPane;
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return 600; }
  int32_t clientHeight() override { return 400; }
  vFakeDraw dc;
};

class WindowPort : public vDocWindowPort {
 public:
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.push_back(vFromCp1251(text));
    return answer;
  }
  bool openWindow(std::unique_ptr<vViewDescriptor>) override { return true; }
  void closeFrame() override { ++closes; }
  void resumeClose() override { ++resumed; }
  vDocPane* makePane(int32_t kind) override {
    panes.push_back(std::make_unique<WindowPane>(window, kind));
    return panes.back().get();
  }
  void putClipboard(const vString& text) override { clipboard.push_back(text.c_str()); }

  CrutoWnd* window = nullptr;
  std::vector<std::unique_ptr<WindowPane>> panes;
  std::vector<std::string> boxes;
  std::vector<std::string> clipboard;
  int32_t answer = vIdNo;
  int closes = 0;
  int resumed = 0;
};

// The answer of one request to a module, pumped until it ended (30 s).
struct ModuleAnswer : vAnswerTarget {
  std::vector<std::unique_ptr<vPrm>> items;
  bool ended = false;
  void onNotify(uint32_t, const void* value) override {
    if (value)
      items.push_back(std::make_unique<vPrm>(*static_cast<const vPrm*>(value)));
    else
      ended = true;
  }
  // The binary items one after the other.
  std::string bytes() const {
    std::string out;
    for (const auto& i : items)
      if (i->getType() == vPrm::typeBinary)
        out.append(static_cast<const char*>(i->getData()), size_t(i->getSize()));
    return out;
  }
};

inline std::unique_ptr<ModuleAnswer> askModule(vInfoModule* m, int32_t code, vPrmList* in) {
  auto a = std::make_unique<ModuleAnswer>();
  m->request(code, in, a.get(), 0);
  vPumpAnswersUntil([&] { return a->ended; }, 30000);
  return a;
}

// What the inserts dialog does when its user presses OK: the marked inserts
// stored (83), each number taken. True when all were stored.
inline bool storeInsertsAsConfirmed(vInfoModule* m, vInsertsStore& store) {
  auto* record = new vPrmList;
  vString message;
  if (store.start(*record, message) != vInsertsStore::startSend) {
    delete record;
    return message.isEmpty();
  }
  auto answer = askModule(m, RQ_PUTATTACHMENTS, record);
  if (!answer->ended) store.failed();
  for (auto& item : answer->items) store.answerItem(m->getId(), *item, message);
  return store.end(false) == vInsertsStore::endStored;
}

// What the document's gallery dialog does with "Всегда добавлять в галерею"
// and OK: the gallery fetched (39), every picture into its root, stored
// (41). between: runs after the fetch, before the store.
inline bool storePicturesAsConfirmed(vInfoModule* m, vDocGalleryStore& store,
                                     const std::function<void(const std::string&)>& between = {}) {
  const std::string fetched = askModule(m, RQ_GETGALLERY, new vPrmList)->bytes();
  store.received(fetched.data(), uint32_t(fetched.size()));
  if (between) between(fetched);
  store.placeAllAtRoot();
  auto* record = new vPrmList;
  store.build(*record, true);
  store.sent();
  auto answer = askModule(m, RQ_GALLERYPICTURES, record);
  for (auto& item : answer->items) store.answerItem(*item);
  return store.end() == vDocGalleryStore::outcomeStored;
}

} // namespace docwindows_test
