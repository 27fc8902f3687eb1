// The document window's services: the navigator with the road of three
// documents and the links of the shown one in two groups, an attachment's
// download half done, the hypertext-link window beside a selection, the
// module dialog of a document with its dates and authors, and the two check
// lists of the link scheme's settings. The module answers from a script.
#include <wx/aui/auibook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxnavview.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "gallery/gallery_scriptsource.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "searchcore/vslncore.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"

using namespace gallery;

namespace {

// Takes the UTF-8 literals of this source to code page 1251, used for text that goes through the
// module: its description, names, document text and log. Labels set directly on wx controls go
// through wxString::FromUTF8 instead.
std::string cp(const char* s) {
  return vToCp1251(s);
}

// The bytes are copied into a block from vAlloc because the caller passes a temporary slice that
// is gone once the call returns.
vPrm* binary(const std::string& bytes) {
  void* data = vAlloc(uint32_t(bytes.size()));
  std::memcpy(data, bytes.data(), bytes.size());
  return new vPrm(data, uint32_t(bytes.size()));
}

// Builds a text answer as a list: the unpacked size, a zero, then the deflated bytes in blocks of
// at most 4096. 10000 packed bytes, for example, give blocks of 4096, 4096 and 1808, so five items
// in all.
vPrmList* textAnswer(const std::string& html) {
  // compressBound gives the worst case, so compress2 cannot run out of room. size goes in as the
  // capacity and comes back as the length really written; without the resize below, the unused
  // tail would be sent as zero bytes.
  uLongf size = compressBound(uLong(html.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(html.data()), uLong(html.size()), 6);
  packed.resize(size);
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(html.size())));
  list->add(new vPrm(int32_t(0)));
  for (size_t at = 0; at < packed.size(); at += 4096) list->add(binary(packed.substr(at, 4096)));
  return list;
}

// Answers from a script; request 14 by the asked document; the codes in
// `held` wait.
class ScriptSource : public vGalleryScriptSource {
 public:
  // Takes over the request list, which is freed on every way out. A held code is checked first, so
  // holding wins over both the document information and the script.
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> request(list);
    // Only the presence of the key counts, so an entry set to false would hold the code too. The
    // caller is told the request was sent, but its target gets no call.
    if (held.count(code)) {
      waiting[code] = target;
      return true;
    }
    if (code == RQ_GETDOCNAME) {
      vsDocInfo info;
      info.docNo = uint32_t(request->getInt(0));
      info.moduleId = 7;
      // The name is looked up by the document number asked for; a number not in names gives an
      // empty name and adds an empty entry to the map.
      info.name.assign(names[request->getInt(0)].c_str());
      for (int32_t m : {1, 2, 5}) info.setMember(m, true);
      vPrm item(info);
      // The item and the closing null both arrive inside this call, so the target is called back
      // before sendRequest returns.
      target->onNotify(code, &item);
      target->onNotify(code, nullptr);
      return true;
    }
    play(code, *request, target);
    return true;
  }
  std::map<int32_t, std::string> names;
  std::map<uint32_t, bool> held;
  std::map<uint32_t, vAnswerTarget*> waiting;
};

// Each article gets an anchor, l1 to l4, so "#l2" leads to the paragraph of article 2. The title
// comes first and has no anchor.
std::string documentText(const char* title) {
  std::string html = "<!><HTML><BODY><P ALIGN=CENTER><B>" + cp(title) + "</B></P>";
  const char* lines[] = {"Статья 1. Настоящий закон определяет порядок заключения договоров.",
                         "Статья 2. Стороны вправе изменить условия договора по соглашению.",
                         "Статья 3. Споры разрешаются в судебном порядке.",
                         "Статья 4. Закон вступает в силу со дня его опубликования."};
  for (int i = 0; i < 4; ++i)
    html += "<P><A NAME=\"l" + std::to_string(i + 1) + "\"></A>" + cp(lines[i]) + "</P>";
  return html + "</BODY></HTML>";
}

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

} // namespace

VLAW_GALLERY_STATES(410, "docservices") {
  // Counts the pictures that could not be taken: grab gives true on success, so its negation adds
  // 1 on failure. The fail() call below reports without changing this count.
  int failed = 0;
  vRegisterTextLoaders();
  // Declared before the module that keeps a pointer to it, so it is destroyed after the module.
  ScriptSource source;
  // The module as the program knows it from its description: its name for
  // the module boxes, its link types for the navigator's groups and the
  // link dialogs.
  const std::string description = gallery.scratch + "/docservices.mdf";
  // The stream is a temporary, closed at the end of this statement, so the description is complete
  // on disk before the module is built from its path. Id=7 must agree with the moduleId the source
  // answers and with the link records below.
  std::ofstream(description, std::ios::binary)
      << cp("[Module]\r\nId=7\r\nName=Законодательство\r\n[LinkType]\r\nLinkType=2\r\n"
            "LinkType1=ссылается на\r\nLinkType1Back=упоминается в\r\n"
            "LinkType2=изменяет\r\nLinkType2Back=изменяется документом\r\n");
  auto module = std::make_unique<vInfoModule>(description.c_str(), "", "", "", &source);
  module->setFlags(0x10000 | 0x200000 | 0x400000);
  module->setSession(vRemoteSessionMarker());
  // The list is given a bare pointer while the unique_ptr keeps ownership, so the module has to be
  // removed from the list before this function returns.
  vActiveModules().add(module.get());
  source.names[1000] = cp("Гражданский кодекс");
  source.names[1001] = cp("Закон о защите прав потребителей");
  source.names[1002] = cp("Постановление о порядке продажи товаров");
  // The script is keyed by request code and not by document, so this one text serves 1000, 1001
  // and 1002 alike, whatever name each has.
  source.script[11].reset(textAnswer(documentText("Постановление о порядке продажи товаров")));

  // ---- the navigator: the road of three documents, two groups of links
  {
    vsLinkList links;
    const struct {
      uint32_t doc;
      char kind;
      int32_t value;
      const char* title;
    } rows[] = {{2001, 'a', 1, "Правила продажи отдельных видов товаров"},
                {2002, 'a', 1, "Перечень товаров длительного пользования"},
                {2003, 'a', 0, "Письмо о применении правил продажи"},
                {1000, 'a', 1, "Гражданский кодекс"}};
    for (const auto& r : rows) {
      auto* record = new vsLinkRecord(7, r.doc, 0, r.kind, r.value);
      record->setText(cp(r.title).c_str(), 0);
      links.add(record);
    }
    auto* answer = new vPrmList;
    answer->add(new vPrm(static_cast<vStatus&>(links)));
    source.script[37].reset(answer);
  }
  CChildTxtFrame* window = vOpenDocumentWindow(*gallery.frame, textOf(module.get(), 1000), false);
  focus(gallery.frame);
  settleUntil([&] { return window->currentPane() && window->currentPane()->renderer(); });
  window->core().openDescriptor(textOf(module.get(), 1001));
  settle(100);
  window->core().openDescriptor(textOf(module.get(), 1002));
  // Opening in the same window adds to its history; the wait is for all three documents to be
  // there, since the navigator's road is taken from it.
  settleUntil([&] { return window->core().history().count() == 3; });
  window->runCommand(cmdNavigatorPane);
  settleUntil([&] { return window->navigator() && window->core().currentKind() == vkDocLinks; });
  if (CNavView* nav = window->navigator()) {
    vNavNode* current = nav->model().selection();
    if (current && !current->children.empty()) {
      vNavNode* whole = current->children.front().get();
      nav->tree()->Expand(nav->itemOf(whole));
      // The groups appear only after the node is expanded. The kind of the first child is tested
      // as well, because having some child does not yet mean the groups have come.
      settleUntil([&] { return !whole->children.empty() && whole->children.front()->kind == navGroup; });
      for (auto& g : whole->children) nav->tree()->Expand(nav->itemOf(g.get()));
    }
    nav->tree()->SetFocus();
  }
  settle();
  if (!window->navigator() || window->navigator()->tree()->GetCount() < 8)
    fail("the navigator shows no groups");
  failed += !grab("navigator-road-and-two-groups");

  // ---- 759 beside a selection of the text
  window->runCommand(cmdTextPane);
  settleUntil([&] { return window->core().currentKind() == vkDocText; });
  if (vDescriptorRenderer* r = window->currentPane()->renderer()) {
    // Paragraphs count from 0 and the title is paragraph 0, so 2 is article 2, the same sentence
    // that is handed to the link window below.
    if (r->paragraphCount() > 2) r->paragraph(2)->selectRange(nullptr, nullptr);
    window->currentPane()->Refresh();
  }
  window->openMakeLink(vString(source.names[1002].c_str()),
                       vString(cp("Статья 2. Стороны вправе изменить условия договора по "
                                  "соглашению.").c_str()));
  settleUntil([] { return CMakeLinkDlg::current() && CMakeLinkDlg::current()->IsShownOnScreen(); });
  // The target reads as module 7, document 1000, anchor l2.
  if (CMakeLinkDlg* d = CMakeLinkDlg::current())
    d->pickTarget(vString("/7/1000#l2"));
  failed += !grab("dialog-759-beside-a-selection");
  // Destroy on a top-level window only queues the deletion; the settle after it lets the event
  // loop carry it out before the next picture.
  if (CMakeLinkDlg* d = CMakeLinkDlg::current()) d->Destroy();
  settle(100);

  // ---- 713 with two answers
  {
    auto* log = new vPrmList;
    log->add(new vPrm(cp("Загружен: 12.03.2024 10:15\r\nИзменён: 02.04.2024 16:40\r\n"
                         "Изменён: 19.04.2024 09:05").c_str()));
    log->add(new vPrm(cp("Иванова А. П. (загрузка)\r\nПетров С. В. (изменения)").c_str()));
    // The answer has to be in the script before the dialog is made and asks for it. The dates come
    // first, the authors second.
    source.script[68].reset(log);
    auto* dialog = new CDocModuleDlg(gallery.frame, module.get(), 1002);
    present(dialog);
    failed += !grab("idd-713");
    dialog->Destroy();
    settle(100);
  }

  // ---- an attachment half downloaded
  {
    // With the request held no data arrives, so the download stays open until cancelled and the 40
    // set by hand below is what the picture shows.
    source.held[RQ_GETATTACHMENT] = true;
    vAttachElement element("/7/report.doc.BODY", nullptr, 0);
    auto* dialog = new CLoadFileDlg(gallery.frame, nullptr, &element);
    dialog->start();
    settleUntil([&] { return dialog->IsShownOnScreen(); });
    dialog->setProgress(40);
    failed += !grab("attachment-download");
    dialog->load().cancel();
    settle(200);
  }

  // ---- both check lists
  {
    auto* frame = new wxDialog(gallery.frame, wxID_ANY, wxString::FromUTF8("Схема связей"));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* modules = new CCheckListBoxEx(frame);
    modules->addModule(wxString::FromUTF8("Законодательство"), 7);
    modules->addModule(wxString::FromUTF8("Судебная практика"), 12);
    modules->addModule(wxString::FromUTF8("Модуль 3 (не подключён)"), 3);
    modules->setCurrentModule(7);
    modules->check(1, true);
    modules->check(2, true);
    auto* colours = new CColorCheckList(frame);
    // The list items carry bare pointers to these entries, and the dialog is deleted later than
    // its Destroy call. Being static, the entries outlive it; they are cleared only when the state
    // runs again.
    static std::vector<std::unique_ptr<keyValueEntry>> entries;
    entries.clear();
    const struct {
      const char* name;
      int32_t colour;
      bool on;
    } types[] = {{"ссылается", 0x00C00000, true},
                 {"изменяет", 0x000000C0, true},
                 {"изменён", 0x000080FF, false},
                 {"дополняет", 0x00008000, true}};
    for (int i = 0; i < 4; ++i) {
      entries.push_back(std::make_unique<keyValueEntry>(i, types[i].colour));
      colours->addItem(wxString::FromUTF8(types[i].name), intptr_t(entries.back().get()));
      colours->check(i, types[i].on);
    }
    // Item 2 is also the one left unchecked, so the picture has checked items beside a disabled,
    // unchecked one.
    colours->enableItem(2, false);
    colours->SetSelection(1);
    sizer->Add(modules, 1, wxEXPAND | wxALL, 8);
    sizer->Add(colours, 1, wxEXPAND | wxALL, 8);
    frame->SetSizerAndFit(sizer);
    // The size is set after SetSizerAndFit, which would otherwise shrink the dialog back to its
    // contents.
    frame->SetSize(560, 220);
    present(frame);
    modules->SetFocus();
    modules->SetSelection(0);
    failed += !grab("both-check-lists");
    frame->Destroy();
    settle(100);
  }

  // The window goes before the module, since its descriptors were made with a pointer to that
  // module.
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  vActiveModules().remove(module.get());
  return failed;
}
