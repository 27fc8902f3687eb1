// An edited document window under a virtual display, over a scripted module
// with link types and a real field scheme:
// - "Сделать ссылку" (Ctrl+F8) on a selection opens the hypertext-link window with
//   the selected text; OK with a typed target and a chosen type links the
//   selection and the window goes;
// - a target pointed out in a reading window (Ctrl+F9) reaches the edited
//   text: the link type is asked (dialog 599), Cancel makes nothing, OK
//   links the selection; a target in the edited document itself becomes a
//   local link;
// - values typed into the card pane are what a save sends, also on the next
//   save (the editor goes on over the saved card), and what a printout of
//   the card pane shows, while the card being edited stays as it was.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/builtin_fields.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vhistory.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vwxcardpane.h"
#include "docwindows/vwxcardview.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocprint.h"
#include "docwindows/vwxdocservices.h"
#include "docwindows/vwxdoctextedit.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vscard.h"
#include "storage/vsrequestcode.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

// Three link types: the first without a back name of its own, the second
// with one.
const std::string kDescription = R"([Module]
Name=Проба
Id=7
FieldCount=6
TemplateCount=0
[LinkType]
LinkType=2
LinkType1=Ссылается на
LinkType1Back=Ссылается на
LinkType2=Изменяет
LinkType2Back=Изменён
)" + test_module::kBuiltInFields;

std::string windowsText(const std::string& text) {
  std::string out;
  for (char c : vToCp1251(text.c_str())) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Request 14 by the asked number (a text and a card, editable); the rest
// scripted.
class InfoSource : public ScriptedSource {
 public:
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    if (code != RQ_GETDOCNAME)
      return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
    vsDocInfo info;
    info.docNo = uint32_t(list->getInt(0));
    info.moduleId = moduleId;
    info.name.assign(cp(("Документ " + std::to_string(info.docNo)).c_str()).c_str());
    for (int32_t m : {5, 2, 0x20000}) info.setMember(m, true);
    requests.push_back({code, moduleId, std::unique_ptr<vPrmList>(list)});
    vPrm item(info);
    target->onNotify(code, &item);
    target->onNotify(code, nullptr);
    return true;
  }
};

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

// The first linked element of a paragraph, or null.
vLink* linkIn(vParagraph* p) {
  for (int32_t i = 0; p && i < p->getChildCount(); ++i)
    if (vLink* l = p->getChild(i)->getLink()) return l;
  return nullptr;
}

class LinkAndCardUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    char pattern[] = "/tmp/vlaw-linkcard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::ofstream(folder + "/m.mdf", std::ios::binary) << windowsText(kDescription);
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = std::make_unique<vInfoModule>((folder + "/m.mdf").c_str(), folder.c_str(),
                                           folder.c_str(), folder.c_str(), &source);
    ASSERT_EQ(module->getId(), 7u);
    ASSERT_NE(module->getFullScheme(), nullptr);
    ASSERT_NE(module->getLinkTypes(), nullptr);
    ASSERT_EQ(module->getLinkTypes()->getCount(), 2);
    module->setFlags(0x10000u | uint32_t(mrEdit));
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    vActiveModules().setCurrentById(7);

    // The edited document 1000: its stored card with a text of two lines.
    vsCard card(1000);
    ASSERT_TRUE(card.loadTemplate(module->getFullScheme(), 0));
    card.getValue(6)->addValue(cp("Документ").c_str());
    card.startBody(0);
    const std::string body =
        "<!><HTML><BODY><P><A NAME=\"l1\"></A>Body text</P><P><A NAME=\"l2\"></A>Second "
        "line</P></BODY></HTML>";
    card.getBody()->writeBlock(body.data(), uint32_t(body.size()));
    card.getBody()->seek(0);
    vMemStream stored;
    ASSERT_TRUE(card.putHtml(&stored));
    stored.seek(0);
    source.scriptEditing(stored);
    // The text of a document read in another window.
    std::string read = "<!><HTML><BODY>";
    for (int i = 1; i <= 5; ++i)
      read += "<P><A NAME=\"l" + std::to_string(i) + "\"></A>Read " + std::to_string(i) + "</P>";
    source.script[11].reset(rawTextAnswer(read + "</BODY></HTML>", 512));

    frame = new wxFrame(nullptr, wxID_ANY, "doc", wxPoint(0, 0), wxSize(700, 500));
    vDocWindowDialogs dialogs;
    dialogs.messageBox = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return vIdNo;
    };
    window = new CChildTxtFrame(
        frame, [](std::unique_ptr<vViewDescriptor>) { return true; }, {}, dialogs);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
    window->initialize(textOf(module.get(), 1000), true);
    ASSERT_TRUE(wxtest::waitUntil([&] {
      pane = window->currentPane();
      return pane && pane->editorShows() && pane->renderer() &&
             pane->renderer()->paragraphCount() == 2;
    })) << "the edited text gets its editor";
  }
  void TearDown() override {
    CMakeLinkDlg::closeCurrent();
    if (reader) reader->Destroy();
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 50);
    vActiveModules().remove(module.get());
    vRemoveFolderTree(folder.c_str());
  }

  // Selects the whole of paragraph i of the edited text, as Home and
  // Shift+End would.
  void selectLine(int32_t i) {
    vView* view = pane->textEditor()->editView();
    vParagraph* p = pane->renderer()->paragraph(i);
    vTextPos from, to;
    from.setParagraph(p);
    p->positionAtChar(&from, 0);
    to.setParagraph(p);
    p->positionAtChar(&to, p->textLength());
    view->setSelection(from, to);
    view->setAnchor(to);
    ASSERT_TRUE(view->hasSelection());
  }

  // A reading window of document n beside the edited one.
  void openReader(int32_t n) {
    reader = new CChildTxtFrame(frame, [](std::unique_ptr<vViewDescriptor>) { return true; });
    reader->SetSize(0, 0, 600, 400);
    reader->initialize(textOf(module.get(), n), false);
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return reader->currentPane() && reader->currentPane()->renderer() &&
             reader->currentPane()->renderer()->paragraphCount() == 5;
    }));
  }

  // Runs `during` from a timer while dialog 599 is up: it gets the list and
  // ends the dialog.
  void whileLinkTypeAsked(wxTimer& timer, const std::function<void(CLinkTypeDlg&)>& during) {
    timer.Bind(wxEVT_TIMER, [&timer, during](wxTimerEvent&) {
      auto* d = dynamic_cast<CLinkTypeDlg*>(wxWindow::FindWindowByName("dialog599"));
      if (!d || !d->IsModal()) return;
      timer.Stop();
      during(*d);
    });
    timer.Start(40);
  }

  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> c;
    for (const auto& r : source.requests) c.push_back(r.code);
    return c;
  }

  // The card of the last request 26 sent.
  std::unique_ptr<vsCard> lastSavedCard() {
    for (auto r = source.requests.rbegin(); r != source.requests.rend(); ++r) {
      if (r->code != 26) continue;
      vPrmList* sent = r->list.get();
      sent->seek(1);
      vMemStream stored;
      if (!sent->extractStream(&stored)) return nullptr;
      stored.seek(0);
      auto card = std::make_unique<vsCard>(1000);
      if (!card->load(module->getFullScheme(), &stored, false)) return nullptr;
      return card;
    }
    return nullptr;
  }

  std::string folder;
  InfoSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  CChildTxtFrame* reader = nullptr;
  CDocPane* pane = nullptr;
  std::vector<std::string> boxes;
};

// The card editor over the edited window's card pane.
CVCardView* showCardPane(CChildTxtFrame* window) {
  window->runCommand(cmdCardPane);
  CVCardView* view = nullptr;
  wxtest::waitUntil([&] {
    view = vCardViewOf(window->pane(vkDocCard));
    return view && view->IsShownOnScreen();
  });
  return view;
}

CFieldEdit* fieldEdit(CVCardView* view, int32_t id) {
  for (const auto& r : view->editor().rows())
    if (r->field && r->field->getId() == id && r->values && !r->values->editors.empty())
      return view->editWindow(r->values->editors.front().get());
  return nullptr;
}

// Types text at the end of a card field's editor.
void typeInto(CFieldEdit* edit, const char* text) {
  edit->SetFocus();
  wxtest::waitUntil([&] { return wxWindow::FindFocus() == edit; }, 2000);
  edit->SetInsertionPointEnd();
  wxUIActionSimulator sim;
  sim.Text(text);
  wxtest::waitUntil([&] { return edit->GetValue().EndsWith(text); }, 3000);
}

} // namespace

TEST_F(LinkAndCardUi, MakeLinkOpensTheWindowAndOkLinksTheSelectionWithTheChosenType) {
  selectLine(0);
  ASSERT_TRUE(window->core().isCommandEnabled(cmdMakeLink));
  wxWindow* editor = pane->textEditor()->window();
  editor->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == editor; }, 2000));
  wxUIActionSimulator sim;
  sim.Char(WXK_F8, wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return CMakeLinkDlg::current() != nullptr; }, 3000))
      << "Ctrl+F8 opens the hypertext-link window";
  CMakeLinkDlg* dialog = CMakeLinkDlg::current();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
  // The window manager makes the window active in its own time (slowly on a
  // loaded machine); the focus moves within it only then.
  dialog->Raise();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsActive(); }));
  auto* from = dynamic_cast<wxStaticText*>(dialog->FindWindowByName("from2", dialog));
  ASSERT_NE(from, nullptr);
  EXPECT_EQ(from->GetLabel(), "Body text");
  // The type box of the current module: forward, forward, back.
  ASSERT_EQ(dialog->typeChoice()->GetCount(), 3u);
  EXPECT_EQ(dialog->typeChoice()->GetString(2).utf8_string(), "Изменён");

  // OK with no target leaves the window up and links nothing.
  wxWindow* ok = dialog->FindWindow(wxID_OK);
  ASSERT_NE(ok, nullptr);
  sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(5, 5));
  sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 200);
  ASSERT_EQ(CMakeLinkDlg::current(), dialog);
  EXPECT_EQ(linkIn(pane->renderer()->paragraph(0)), nullptr);

  // A target typed, the back name chosen, OK.
  dialog->documentField()->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == dialog->documentField(); }));
  sim.Text("/7/2001");
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->documentField()->GetValue() == "/7/2001"; }));
  dialog->typeChoice()->SetSelection(2);
  sim.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(5, 5));
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return CMakeLinkDlg::current() == nullptr; }))
      << "the window goes with the link";
  vLink* link = linkIn(pane->renderer()->paragraph(0));
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->getTarget().c_str(), "/7/2001");
  EXPECT_EQ(link->getType(), 3);
  EXPECT_EQ(linkIn(pane->renderer()->paragraph(1)), nullptr);
  EXPECT_EQ(window->core().title().right(2).compare(" *"), 0) << "the text is modified";
  EXPECT_FALSE(window->core().isCommandEnabled(cmdMakeLink)) << "the selection went";
}

TEST_F(LinkAndCardUi, TargetPointedOutElsewhereAsksTheTypeAndLinksTheSelection) {
  openReader(2001);
  selectLine(1);
  reader->currentPane()->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == reader->currentPane(); }));

  // Cancel in 599: nothing is linked, the selection stays.
  {
    wxTimer timer;
    std::string offered;
    whileLinkTypeAsked(timer, [&](CLinkTypeDlg& d) {
      for (unsigned i = 0; i < d.list()->GetCount(); ++i)
        offered += d.list()->GetString(i).utf8_string() + "|";
      d.EndModal(wxID_CANCEL);
    });
    wxUIActionSimulator sim;
    sim.Char(WXK_F9, wxMOD_CONTROL);
    ASSERT_TRUE(wxtest::waitUntil([&] { return !timer.IsRunning(); }, 5000));
    wxtest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(offered, "Ссылается на|Изменяет|Изменён|");
    EXPECT_EQ(linkIn(pane->renderer()->paragraph(1)), nullptr);
    EXPECT_TRUE(pane->textEditor()->editView()->hasSelection());
  }
  // OK on the second entry: the selection links to the pointed-out place.
  {
    wxTimer timer;
    whileLinkTypeAsked(timer, [&](CLinkTypeDlg& d) {
      d.list()->SetSelection(1);
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      d.ProcessWindowEvent(ok);
    });
    wxUIActionSimulator sim;
    sim.Char(WXK_F9, wxMOD_CONTROL);
    ASSERT_TRUE(wxtest::waitUntil([&] { return linkIn(pane->renderer()->paragraph(1)); }, 5000));
    vLink* link = linkIn(pane->renderer()->paragraph(1));
    EXPECT_STREQ(link->getTarget().c_str(), "/7/2001#l1?l1");
    EXPECT_EQ(link->getType(), 2);
  }
  // A place of the edited document itself becomes a local link.
  {
    selectLine(0);
    wxTimer timer;
    whileLinkTypeAsked(timer, [&](CLinkTypeDlg& d) {
      wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
      d.ProcessWindowEvent(ok);
    });
    EXPECT_TRUE(vOfferLinkEverywhere(vDocumentKeyOf(7, 1000, "l2", true), -1));
    vLink* link = linkIn(pane->renderer()->paragraph(0));
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->getTarget().c_str(), "#l2");
    EXPECT_EQ(link->getType(), 0);
  }
  // Without a selection the edited window takes nothing.
  EXPECT_FALSE(vOfferLinkEverywhere(vString("/7/2001"), 0));
}

TEST_F(LinkAndCardUi, TypedCardValuesAreSavedTwiceAndPrintedWithoutStoringThem) {
  CVCardView* view = showCardPane(window);
  ASSERT_NE(view, nullptr);
  CFieldEdit* name = fieldEdit(view, 6);
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->GetValue().utf8_string(), "Документ");
  typeInto(name, " one");
  ASSERT_TRUE(name->GetValue().EndsWith(" one")) << name->GetValue();
  CrutoWnd& core = window->core();
  ASSERT_TRUE(core.isModified());

  // The printout of the card pane shows the typed value; the card being
  // edited still holds the old one.
  char pattern[] = "/tmp/vlaw-cardprint-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string pdf = std::string(pattern) + "/card.pdf";
  ASSERT_TRUE(vPrintDocumentWindowToFile(*window, wxString::FromUTF8(pdf), false));
  std::string text;
  if (FILE* p = popen(("pdftotext -enc UTF-8 " + pdf + " - 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  vRemoveFolderTree(pattern);
  // The table's narrow columns break the texts into lines: words only.
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\f';
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  EXPECT_NE(words.find("Документ one"), std::string::npos) << text;
  EXPECT_NE(words.find("Наименование документа"), std::string::npos) << text;
  vsCard* shown = core.currentEntry()->card.get();
  EXPECT_EQ(vFromCp1251(shown->getValue(6)->getValue(0).c_str()), "Документ");

  // "Сохранить" sends what was typed.
  window->runCommand(cmdSave);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 5000));
  std::unique_ptr<vsCard> saved = lastSavedCard();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(vFromCp1251(saved->getValue(6)->getValue(0).c_str()), "Документ one");
  // The saved copy is the window's card now and the editor's rows are over
  // its values.
  vsCard* now = core.currentEntry()->card.get();
  EXPECT_EQ(view->editor().card(), &now->getValues());
  for (const auto& r : view->editor().rows())
    EXPECT_EQ(r->value, now->getValues().findByField(r->field->getId()));

  // Typed again and saved again: the second save has it too.
  typeInto(name, " two");
  ASSERT_TRUE(wxtest::waitUntil([&] { return core.isModified(); }, 3000));
  window->runCommand(cmdSave);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 5000));
  saved = lastSavedCard();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(vFromCp1251(saved->getValue(6)->getValue(0).c_str()), "Документ one two");
  const std::vector<uint32_t> sent = codes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 26u), 2);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 23u), 1);
  // The first save said where the edits go; the second said nothing more.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Изменения сохранены", 0), 0u) << boxes[0];
}
