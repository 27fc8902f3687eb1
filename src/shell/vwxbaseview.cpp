/*
 * Turns stored-format bytes into pages of the main frame's notebook. Bytes come either from a
 * file, read whole by the opener registered for stored documents, or from the current module,
 * whose answer a loader gathers item by item. Both ways end in vOpenBaseView, which fills a view
 * from memory before its page is added. The view settings must exist before a view is made, so
 * that function ensures them first.
 */
#include "shell/vwxbaseview.h"

#include <memory>

#include <wx/aui/auibook.h>
#include <wx/menu.h>

#include "connect/vconnglobals.h"
#include "connect/vshellhooks.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "shell/vdoctextanswer.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxmainframe.h"
#include "storage/vsrequestcode.h"
#include "view/vprofile.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxviewcanvas.h"
#include "view/vwxtext.h"

namespace {

// The largest stored document file read.
constexpr uint32_t kMostFile = 64u << 20;

} // namespace

// Both objects are static because theViewSettings keeps a plain pointer to one of them after the
// return. Settings that already exist are left untouched.
void vEnsureViewSettings() {
  if (theViewSettings) return;
  static vIniFile empty;
  static vViewSettings settings;
  vIniProfile profile(empty);
  settings.load(profile, true);
  theViewSettings = &settings;
}

namespace {

// The window of one request 11: collects the answer's items and opens the
// page at its end, then deletes itself.
class CModuleTextLoader : public vAnswerTarget {
 public:
  CModuleTextLoader(CMainFrame& frame, uint32_t number, const vString& module)
      : frame(frame), number(number), module(module) {}

  // A non-null value is one item of the answer and null marks its end: three items mean four
  // calls, the last of which opens the page. Each item is copied into the list.
  void onNotify(uint32_t code, const void* value) override {
    if (code != RQ_GETDOCTEXT) return;
    if (value) {
      items.add(new vPrm(*static_cast<const vPrm*>(value)));
      return;
    }
    std::string text;
    if (!failed && vDocumentTextOfAnswer(items, text)) {
      const wxString title = vWxFromCp(module.c_str()) + wxString::Format(" %u", number);
      vOpenBaseView(frame, text, title);
    } else {
      frame.askBox(vToCp1251("Текст документа не получен.").c_str(), 0);
    }
    // Nothing may touch the object after this, and it has to come from new.
    delete this;
  }
  // Only records the failure; the message and the deletion wait for the closing null notification.
  void onRequestFailed(uint32_t, uint32_t) override { failed = true; }

 private:
  CMainFrame& frame;
  uint32_t number;
  vString module;
  vPrmList items;
  bool failed = false;
};

} // namespace

vWxViewCanvas* vOpenBaseView(CMainFrame& frame, const std::string& document, const wxString& title,
                             bool* damaged) {
  vEnsureViewSettings();
  auto* canvas = new vWxViewCanvas(frame.children());
  auto view = std::make_unique<CBaseView>(canvas, frame.basePictures);
  vMemStream in;
  in.writeBlock(document.data(), uint32_t(document.size()));
  // Writing leaves the stream at its end, so it is rewound before the view reads it.
  in.seek(0);
  bool ended = false;
  const int32_t read = view->readDocument(&in, false, &ended);
  if (damaged) *damaged = !document.empty() && !ended;
  // The canvas is already a child of the notebook but not yet a page, so it is destroyed by hand.
  if (read == 0) {
    canvas->Destroy();
    return nullptr;
  }
  canvas->setView(std::move(view));
  frame.addChild(canvas, title);
  canvas->documentChanged();
  canvas->SetFocus();
  return canvas;
}

bool vOpenModuleText(CMainFrame& frame, uint32_t number) {
  vInfoModule* module = vActiveModules().getCurrent();
  if (!module) return false;
  auto* loader = new CModuleTextLoader(frame, number, module->getName());
  auto* list = new vPrmList();
  list->add(new vPrm(int32_t(number)));
  // A refused request leaves the loader to this function; an accepted one leaves it to delete
  // itself.
  if (!module->request(RQ_GETDOCTEXT, list, loader, 0)) {
    delete loader;
    return false;
  }
  return true;
}

void vRegisterBaseViewWindows(CMainFrame& frame) {
  frame.kinds().registerKind(wkStoredDocument, "Документ", [&frame](const vOpenRequest& r) {
    vFileStream file(-1, 65536);
    if (r.path.empty() || !file.openRead(r.path.c_str())) return false;
    const int32_t length = file.getSize();
    if (length < 0 || uint32_t(length) > kMostFile) return false;
    const uint32_t size = uint32_t(length);
    std::string bytes(size, '\0');
    if (size && file.readBlock(bytes.data(), size) != size) return false;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    const std::string name = r.path.substr(r.path.find_last_of('/') + 1);
    bool damaged = false;
    const bool opened = vOpenBaseView(frame, bytes, wxString::FromUTF8(name.c_str()), &damaged);
    // A file cut off shows what could be read and says so; from one that is
    // no document (random bytes) nothing opens.
    if (damaged || (!opened && !bytes.empty())) vSayDamagedDocument(name, opened, false);
    return opened;
  });
}

// readOnly matters only when a part is shown. Pattern and name are both converted, so the text
// stays in one code page.
void vSayDamagedDocument(const std::string& name, bool partShown, bool readOnly) {
  const char* pattern =
      !partShown ? "Файл \"%s\" поврежден или не является документом."
      : readOnly ? "Файл \"%s\" поврежден: показана только прочитанная часть документа, без "
                   "права изменения."
                 : "Файл \"%s\" поврежден: показана только прочитанная часть документа.";
  vString text;
  text.format(vToCp1251(pattern).c_str(), vToCp1251(name).c_str());
  AfxMessageBoxEx(text.c_str(), vMbIconError);
}
