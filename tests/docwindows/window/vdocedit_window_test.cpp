// An edited document window under a virtual display, over a scripted module
// with a real field scheme: the window takes the source (23) and shows the
// card's text; a marked edit puts " *" in the title; Ctrl+S sends the card
// (26) and the mark goes; closing a modified window asks the save question,
// "No" unlocks (55) and the window goes only when the unlock has answered.
// Keys typed into the pane edit the text, Ctrl+Z takes them back and the
// text saved by Ctrl+S is the edited one.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/imagpng.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/builtin_fields.h"
#include "connect/vshellhooks.h"
#include "docwindows/docwindows_test_util.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vspelldict.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdoctextedit.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/vpendingclose.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "protocol/vsprotocol.h"
#include "storage/vscard.h"
#include "storage/vsgalary.h"
#include "view/vclipboard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "storage/vsscheme.h"

using namespace docwindows_test;

namespace {

const std::string kDescription = R"([Module]
Name=Проба
Id=7
FieldCount=6
TemplateCount=0
)" + test_module::kBuiltInFields +
                                 R"()";

vPrmList* infoAnswer(uint32_t n) {
  vsDocInfo info;
  info.docNo = n;
  info.moduleId = 7;
  info.name.assign(cp("Документ").c_str());
  // The source file's place on the server, as the service answers it.
  info.sourcePath.assign("1\\1000.sdf");
  info.setMember(5, true);
  info.setMember(2, true);
  info.setMember(0x20000, true);
  auto* list = new vPrmList;
  list->add(new vPrm(info));
  return list;
}

class EditWindowUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    char pattern[] = "/tmp/vlaw-edit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::string text = cp(kDescription.c_str()), crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(folder + "/m.mdf", std::ios::binary) << crlf;
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    module = std::make_unique<vInfoModule>((folder + "/m.mdf").c_str(), folder.c_str(),
                                           folder.c_str(), folder.c_str(), &source);
    ASSERT_EQ(module->getId(), 7u);
    ASSERT_NE(module->getFullScheme(), nullptr);
    module->setFlags(0x10000u | uint32_t(mrEdit));
    module->setSession(vRemoteSessionMarker());

    // The stored card with its text.
    vsCard card(1000);
    ASSERT_TRUE(card.loadTemplate(module->getFullScheme(), 0));
    card.getValue(6)->addValue(cp("Документ").c_str());
    card.startBody(0);
    const std::string body =
        "<!><HTML><BODY><P><A NAME=\"l1\"></A>Body text</P><P>Second line</P></BODY></HTML>";
    card.getBody()->writeBlock(body.data(), uint32_t(body.size()));
    card.getBody()->seek(0);
    vMemStream stored;
    ASSERT_TRUE(card.putHtml(&stored));
    stored.seek(0);
    source.scriptEditing(stored);
    source.script[14].reset(infoAnswer(1000));

    frame = new wxFrame(nullptr, wxID_ANY, "doc", wxPoint(0, 0), wxSize(700, 500));
    vDocWindowDialogs dialogs;
    dialogs.messageBox = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return answer;
    };
    // The window checks spelling with dictionaries of the test's folder.
    dialogs.spelling =
        std::make_shared<vSpellDictionaries>((folder + "/vlaw.ini").c_str(), folder.c_str());
    window = new CChildTxtFrame(
        frame, [](std::unique_ptr<vViewDescriptor>) { return true; }, {}, dialogs);
    window->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == window) gone = true;
      e.Skip();
    });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
  }
  void TearDown() override {
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 50);
    vRemoveFolderTree(folder.c_str());
  }
  // Document 1000 opened for editing, its editor shown and in focus.
  void openEditedTextWithFocus(CDocPane*& pane) {
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    window->initialize(
        std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params), true);
    ASSERT_TRUE(wxtest::waitUntil([&] {
      pane = window->currentPane();
      return pane && pane->editorShows();
    })) << "the edited text gets its editor";
    ASSERT_NE(pane->renderer(), nullptr);
    wxWindow* editor = pane->textEditor()->window();
    editor->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == editor; }, 2000));
  }
  // The body of the card a save sent (26: the number, then the card).
  std::string savedBody(vPrmList& sent) {
    sent.seek(1);
    vMemStream stored;
    if (!sent.extractStream(&stored)) return "(no card)";
    stored.seek(0);
    vsCard card(1000);
    if (!card.load(module->getFullScheme(), &stored, false) || !card.getBody()) return "(no body)";
    std::string body(size_t(card.getBody()->getSize()), '\0');
    card.getBody()->seek(0);
    card.getBody()->readBlock(body.data(), uint32_t(body.size()));
    return body;
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> c;
    for (const auto& r : source.requests) c.push_back(r.code);
    return c;
  }

  std::string folder;
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  wxFrame* frame = nullptr;
  CChildTxtFrame* window = nullptr;
  std::vector<std::string> boxes;
  int32_t answer = vIdNo;
  bool gone = false;
};

} // namespace

// The editor offers "Орфография" ("Проверка", "Словари...") with the
// dictionaries its window was given.
TEST_F(EditWindowUi, TheEditorOffersSpellingWithTheWindowsDictionaries) {
  CDocPane* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(openEditedTextWithFocus(pane));
  wxWindow* editor = pane->textEditor()->window();
  for (const int id : {20393, 20394}) {
    wxUpdateUIEvent e(id);
    e.SetEventObject(editor);
    editor->ProcessWindowEvent(e);
    EXPECT_TRUE(e.GetSetEnabled() && e.GetEnabled()) << id;
  }
}

TEST_F(EditWindowUi, CtrlSSavesAndClosingAsksThenUnlocks) {
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  window->initialize(
      std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params), true);
  ASSERT_TRUE(wxtest::waitUntil([&] {
    vDescriptorRenderer* r = window->currentPane() ? window->currentPane()->renderer() : nullptr;
    return r && r->paragraphCount() >= 2;
  })) << codes().size()
      << " requests, card " << (window->core().currentEntry()->card != nullptr);
  EXPECT_EQ(textOf(window->currentPane()->renderer()->paragraph(0)), "Body text");
  EXPECT_EQ(codes(), (std::vector<uint32_t>{14, 23})) << "the text is the card's body";
  CrutoWnd& core = window->core();
  ASSERT_NE(core.editSession(), nullptr);
  // Named as it reads, not by the source file's place on the server.
  EXPECT_EQ(vFromCp1251(core.title().c_str()), "Документ : ");

  // A card edit (the card editor's mark) shows in the title.
  core.markPaneModified(15, true);
  EXPECT_EQ(core.title().right(2).compare(" *"), 0) << core.title().c_str();

  window->currentPane()->SetFocus();
  wxtest::waitUntil([&] { return wxWindow::FindFocus() == window->currentPane(); }, 2000);
  wxUIActionSimulator sim;
  sim.Char('S', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 5000));
  EXPECT_EQ(codes(), (std::vector<uint32_t>{14, 23, 26}));
  EXPECT_NE(core.title().right(2).compare(" *"), 0);
  // The user hears where the edit went and when readers see it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Изменения сохранены в исходный текст документа модуля \"Проба\"", 0),
            0u)
      << boxes[0];
  EXPECT_NE(boxes[0].find("Читатели увидят их"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("\"Модификация\""), std::string::npos) << boxes[0];
  // Only the first save of the window says so.
  core.markPaneModified(15, true);
  sim.Char('S', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 5000));
  EXPECT_EQ(boxes.size(), 1u);
  boxes.clear();

  // Modified again; the frame closes its windows: the question, "No"
  // unlocks, the window goes after the unlock and the frame's close goes on.
  core.markPaneModified(15, true);
  answer = vIdNo;
  int resumed = 0;
  {
    vPendingCloseScope pending([&] { ++resumed; });
    EXPECT_FALSE(window->Close()) << "kept until the unlock has answered";
  }
  ASSERT_TRUE(wxtest::waitUntil([&] { return gone && resumed == 1; }, 5000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Сохранить изменения в Документ?");
  EXPECT_EQ(codes(), (std::vector<uint32_t>{14, 23, 26, 26, 55}));
}

// The text typed into the edited pane is the text saved: keys go to the
// pane's editor, Ctrl+Z takes the last one back, Ctrl+S sends 26 whose
// stored card carries the edited body.
TEST_F(EditWindowUi, TypingUndoAndCtrlSSaveTheEditedText) {
  CDocPane* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(openEditedTextWithFocus(pane));
  vDescriptorRenderer* r = pane->renderer();
  CrutoWnd& core = window->core();

  wxUIActionSimulator sim;
  sim.Text("abc");
  ASSERT_TRUE(wxtest::waitUntil([&] { return textOf(r->paragraph(0)) == "abcBody text"; }, 5000))
      << textOf(r->paragraph(0));
  EXPECT_EQ(core.title().right(2).compare(" *"), 0) << core.title().c_str();
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return r->paragraphCount() == 3; }, 5000));
  EXPECT_EQ(textOf(r->paragraph(0)), "abc");
  sim.Char('Z', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return r->paragraphCount() == 2; }, 5000))
      << "Ctrl+Z takes Enter back";
  sim.Char('Z', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return textOf(r->paragraph(0)) == "abBody text"; }, 5000))
      << textOf(r->paragraph(0));

  sim.Char('S', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 5000));
  ASSERT_EQ(codes(), (std::vector<uint32_t>{14, 23, 26}));
  // Only the word of where the edit went.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Изменения сохранены", 0), 0u) << boxes[0];
  // The stored card of 26 (after the number) holds the edited body.
  const std::string body = savedBody(*source.requests.back().list);
  EXPECT_NE(body.find("abBody text"), std::string::npos) << body;
  EXPECT_EQ(body.find("abcBody"), std::string::npos) << body;
}

// Ctrl+H in the edited text: dialog 651 with a word and its replacement,
// "Заменить все" clicked, every place replaced and the window modified.
TEST_F(EditWindowUi, CtrlHReplacesEveryPlaceWithReplaceAll) {
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  window->initialize(
      std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params), true);
  ASSERT_TRUE(wxtest::waitUntil([&] {
    vDescriptorRenderer* r = window->currentPane() ? window->currentPane()->renderer() : nullptr;
    return r && r->paragraphCount() >= 2;
  }));
  CrutoWnd& core = window->core();
  ASSERT_NE(core.editSession(), nullptr);
  ASSERT_FALSE(core.isModified());

  // The dialog is modal: the test fills it from the event loop it runs.
  int step = 0, ticks = 0;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* dialog = wxWindow::FindWindowByName("dialog651");
    if (!dialog || !dialog->IsShownOnScreen()) return;
    // A dialog that does not do its part is closed all the same, so that the
    // test reports instead of waiting in the dialog's loop.
    if (++ticks > 40) {
      poll.Stop();
      static_cast<wxDialog*>(dialog)->EndModal(wxID_CANCEL);
      return;
    }
    auto* find = dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("findText", dialog));
    auto* replace = dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("replaceText", dialog));
    wxWindow* all = dialog->FindWindow(805);
    if (!find || !replace || !all) return;
    wxUIActionSimulator sim;
    if (step == 0) {
      step = 1;
      find->SetValue("line");
      replace->SetValue("row");
      sim.MouseMove(all->ClientToScreen(wxPoint(all->GetSize().x / 2, all->GetSize().y / 2)));
    } else if (step == 1) {
      step = 2;
      sim.MouseClick();
    } else if (step == 2 && core.isModified()) {
      step = 3;
      static_cast<wxDialog*>(dialog)->EndModal(wxID_CANCEL);
    }
  });
  poll.Start(150);
  window->currentPane()->SetFocus();
  wxtest::waitUntil([&] { return wxWindow::FindFocus() == window->currentPane(); }, 2000);
  wxUIActionSimulator sim;
  sim.Char('H', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return ticks > 0 && !wxWindow::FindWindowByName("dialog651"); }, 10000));
  EXPECT_EQ(step, 3) << "the dialog closed after replacing";
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  poll.Stop();
  vDescriptorRenderer* r = window->currentPane()->renderer();
  EXPECT_EQ(textOf(r->paragraph(1)), "Second row");
  EXPECT_EQ(textOf(r->paragraph(0)), "Body text") << "the rest stays";
  EXPECT_TRUE(core.isModified());
  core.markPaneModified(11, false);
  core.markPaneModified(15, false);
}

// An image put on the clipboard by another program (xclip) pastes into the
// edited text as a picture (Ctrl+V), and Ctrl+S then offers it to the
// module's gallery: Enter in the gallery dialog stores it (41, with the
// checksum of the gallery as it was fetched and the picture file's bytes),
// and the saved text names it in the module.
TEST_F(EditWindowUi, AClipboardImagePastesAsAPictureThatTheSaveStoresInTheGallery) {
  vsGalary served(cp("\"Проба\"").c_str(), nullptr);
  served.addItem(new vsGalaryItem(cp("Схемы").c_str()), nullptr);
  vMemStream galleryBytes(4096, 4096);
  ASSERT_TRUE(served.put(&galleryBytes));
  auto* gallery = new vPrmList;
  gallery->add(new vPrm(served));
  source.script[RQ_GETGALLERY].reset(gallery);
  auto* stored = new vPrmList;
  stored->add(new vPrm(int32_t(1)));
  source.script[RQ_GALLERYPICTURES].reset(stored);

  CDocPane* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(openEditedTextWithFocus(pane));
  vDescriptorRenderer* r = pane->renderer();
  CrutoWnd& core = window->core();

  // A red picture of 40 by 30 on the clipboard, owned by xclip.
  wxImage red(40, 30);
  red.SetRGB(wxRect(0, 0, 40, 30), 255, 0, 0);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const std::string png = folder + "/red.png";
  ASSERT_TRUE(red.SaveFile(png, wxBITMAP_TYPE_PNG));
  const std::string command = "timeout 30 xclip -quiet -selection clipboard -t image/png -i '" +
                              png + "' >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(wxtest::waitUntil([] { return vClipboardFormats::has(clipPicture); }, 10000))
      << "xclip offers the picture";

  wxUIActionSimulator sim;
  sim.Char('V', wxMOD_CONTROL);
  vPictureElement* picture = nullptr;
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        vElement* e = r->paragraph(0)->nextPicture(nullptr);
        picture = static_cast<vPictureElement*>(e);
        return picture && picture->getPicture().getBits();
      },
      10000))
      << "Ctrl+V puts a picture into the text";
  EXPECT_EQ(picture->getPicture().getWidth(), 40);
  EXPECT_EQ(picture->getPicture().getHeight(), 30);
  // Blue, green, red: red, whatever the file's kind made of it.
  const uint8_t* pixel = picture->getPicture().getBits();
  EXPECT_LT(pixel[0], 60);
  EXPECT_LT(pixel[1], 60);
  EXPECT_GT(pixel[2], 200);
  EXPECT_EQ(picture->pictureNumber(), 0) << "a file of this workstation until saved";
  std::string file;
  {
    vFileStream in(-1, 65536);
    ASSERT_TRUE(in.openRead(picture->getSource().c_str()));
    file.resize(size_t(in.getSize()));
    in.readBlock(file.data(), uint32_t(file.size()));
  }
  EXPECT_TRUE(core.isModified());

  // The gallery dialog is modal: Enter once it shows the picture.
  int ticks = 0;
  bool entered = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("docgallery"));
    if (!dialog || !dialog->IsShownOnScreen()) return;
    if (++ticks > 60) {
      poll.Stop();
      dialog->EndModal(wxID_CANCEL);
      return;
    }
    auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("pictures", dialog));
    if (entered || !list || list->GetItemCount() != 1 || !wxWindow::FindFocus()) return;
    EXPECT_EQ(list->GetItemText(0, 2), wxString::FromUTF8("Добавить"));
    // Over the middle of the window it was opened from.
    const wxRect owner = frame->GetScreenRect(), shown = dialog->GetScreenRect();
    EXPECT_LE(std::abs((shown.x + shown.width / 2) - (owner.x + owner.width / 2)), 24)
        << shown.x << " " << owner.x;
    entered = true;
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
  });
  poll.Start(150);
  sim.Char('S', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 15000));
  poll.Stop();
  EXPECT_TRUE(entered);
  ASSERT_EQ(codes(), (std::vector<uint32_t>{14, 23, RQ_GETGALLERY, RQ_GALLERYPICTURES, 26}));

  // 41: the checksum of the fetched bytes, the new key, the file's bytes,
  // then the gallery with the picture.
  vPrmList* sent = source.requests[3].list.get();
  EXPECT_EQ(uint32_t(sent->getInt(0)),
            uint32_t(crc32(0L, galleryBytes.getBuffer(), galleryBytes.getContentSize())));
  const std::string key = sent->getText(1);
  EXPECT_EQ(key, "1." + std::string(picture->getSource().getExtension().c_str()));
  sent->seek(2);
  vMemStream bytes;
  ASSERT_TRUE(sent->extractStream(&bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize()),
            file);
  EXPECT_EQ(picture->getSource().compare(("/7/" + key).c_str()), 0) << picture->getSource().c_str();
  // The stored card's text names the gallery's picture.
  const std::string body = savedBody(*source.requests[4].list);
  EXPECT_NE(body.find("/7/" + key), std::string::npos) << body;
}

// Rich text put on the clipboard by another program (xclip, "text/rtf"
// alone, as a word processor's copy of Cyrillic text writes it) pastes into
// the edited text by Ctrl+V as formatted paragraphs: the bold word bold,
// the red one red, the centred paragraph centred; Ctrl+S then writes them
// into the saved text with their marks.
TEST_F(EditWindowUi, RichTextOfAnotherProgramPastesFormatted) {
  CDocPane* pane = nullptr;
  ASSERT_NO_FATAL_FAILURE(openEditedTextWithFocus(pane));
  vDescriptorRenderer* r = pane->renderer();
  CrutoWnd& core = window->core();

  const std::string rtf =
      "{\\rtf1\\ansi\\deff0"
      "{\\fonttbl{\\f0\\fswiss\\fcharset204 Liberation Sans;}}"
      "{\\colortbl;\\red0\\green0\\blue0;\\red201\\green33\\blue30;}"
      "{\\*\\generator Writer}"
      "\\pard\\plain\\ql{\\b\\u1047\\'c7\\u1072\\'e0\\u1082\\'ea\\u1086\\'ee\\u1085\\'ed} "
      "\\u1086\\'ee {\\cf2 \\u1087\\'ef\\u1077\\'e5\\u1095\\'f7\\u1072\\'e0\\u1090\\'f2\\u1080"
      "\\'e8}\\par"
      "\\pard\\qc\\'d1\\'f2\\'e0\\'f2\\'fc\\'ff 1\\par}";
  const std::string file = folder + "/copied.rtf";
  std::ofstream(file, std::ios::binary) << rtf;
  const std::string command = "timeout 30 xclip -quiet -selection clipboard -t text/rtf -i '" +
                              file + "' >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(wxtest::waitUntil([] { return vClipboardFormats::has(clipRtf); }, 10000))
      << "xclip offers the rich text";
  EXPECT_FALSE(vClipboardFormats::has(clipText)) << "rich text alone";

  wxUIActionSimulator sim;
  sim.Char('V', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        return r->paragraphCount() >= 3 &&
               vFromCp1251(textOf(r->paragraph(1))) == "Статья 1Body text";
      },
      10000))
      << vFromCp1251(textOf(r->paragraph(0))) << "|" << vFromCp1251(textOf(r->paragraph(1)));
  EXPECT_EQ(vFromCp1251(textOf(r->paragraph(0))), "Закон о печати");
  // The runs of the first paragraph by their look, "[text|b|red]" (runs of
  // one look side by side read as one).
  std::vector<std::pair<std::string, std::string>> looks;
  vParagraph* p = r->paragraph(0);
  for (int32_t k = 0; k < p->getChildCount(); ++k) {
    if (p->getChild(k)->getType() != etText) continue;
    auto* run = static_cast<vTextRun*>(p->getChild(k));
    vString t;
    run->getText(t, false);
    std::string look;
    if (run->getAttributes() & attrBold) look += "|b";
    if (run->getColor(0) == 0x1E21C9u) look += "|red";
    if (!looks.empty() && looks.back().second == look)
      looks.back().first += vFromCp1251(t.c_str());
    else
      looks.push_back({vFromCp1251(t.c_str()), look});
  }
  std::string runs;
  for (const auto& [text, look] : looks) runs += "[" + text + look + "]";
  EXPECT_EQ(runs, "[Закон|b][ о ][печати|red]");
  EXPECT_TRUE(core.isModified());

  sim.Char('S', wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !core.isModified(); }, 15000));
  const std::string body = vFromCp1251(savedBody(*source.requests.back().list));
  EXPECT_NE(body.find("<B>Закон</B>"), std::string::npos) << body;
  EXPECT_NE(body.find("печати"), std::string::npos) << body;
}
