// The editor window under a virtual display: the command states as its
// menus show them, the clipboard keys in the us and ru layouts, Shift+F10,
// the table dialog's three-state boxes, and the system clipboard checked
// from outside with xclip (run on a thread while the window answers).
#include "view/vwxsdfview.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "common/wxlayout.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "view/vclipboard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vtable.h"
#include "view/vtableprops.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxclipboard.h"
#include "view/vwxtabledialog.h"
#include "view_app.h"

namespace {

using viewtest::settle;

// A command's output, run on a thread while the event loop keeps going (the
// clipboard's owner is this process: it must answer xclip's requests).
std::string run(const std::string& command, int* status = nullptr) {
  // The command is captured by copy, so the thread owns its string. launch::async forces a real
  // thread: a deferred call would start only in get(), and the poll below would never see it
  // ready.
  auto result = std::async(std::launch::async, [command] {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::make_pair(-1, out);
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    // pclose gives the raw wait status, not the exit code; zero still means the command ended with
    // success. A popen that failed gives -1 and empty output instead.
    return std::make_pair(pclose(p), out);
  });
  // Asking with a wait of 0 ms returns at once, so this thread is never held by the future and the
  // window can answer between two polls. After 30 seconds the poll gives up, and get() below then
  // waits for the thread by itself.
  viewtest::waitUntil(
      [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
      30000);
  auto [code, out] = result.get();
  if (status) *status = code;
  return out;
}

// This must stay an array and not become a pointer: SetUp takes the length from sizeof, less one
// for the closing zero. The tests count characters in "first line of text" and "last", and name
// the cells a to d by their order.
const char kDocument[] =
    "<P ALIGN=justify>first line of text</P>"
    "<DIV ALIGN=LEFT><TABLE BORDER=1 CELLSPACING=0 CELLPADDING=0 WIDTH=100%>"
    "<TR><TD>a</TD><TD>b</TD></TR><TR><TD>c</TD><TD>d</TD></TR></TABLE></DIV></P>"
    "<P ALIGN=justify>last</P>";

// Gives each test a fresh window with kDocument loaded and the focus in it, and helpers that place
// the caret or a selection by paragraph index and character.
class SdfWindow : public viewtest::SettingsSuite {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(40, 40), wxSize(640, 480));
    sdf = new CSdfView(frame);
    vMemStream in;
    in.writeBlock(kDocument, sizeof kDocument - 1);
    // Writing leaves the stream at its end; without the rewind the reader would find nothing to
    // read.
    in.seek(0);
    sdf->openDocument(&in, true);
    frame->Show();
    frame->Raise();
    // A failure here ends SetUp and gtest skips the test's body, but TearDown still runs, so the
    // frame has to exist by now.
    ASSERT_TRUE(viewtest::waitUntil([&] { return sdf->IsShownOnScreen(); }));
    sdf->SetFocus();
    viewtest::waitUntil([&] { return sdf->HasFocus(); }, 2000);
    settle();
  }
  // Destroy on a top-level window only queues its deletion; the turn of the event loop after it
  // lets the frame go, and the editor, its child, with it.
  void TearDown() override {
    frame->Destroy();
    settle(50);
  }
  vView* view() { return sdf->getView(); }
  // The index of the document's table (the reader may keep an empty
  // paragraph before it).
  int32_t tableIndex() {
    for (int32_t i = 0; i < view()->paragraphCount(); ++i)
      if (view()->paragraphAt(i)->getType() == etTable) return i;
    // No table gives -1, which callers pass straight to paragraphAt; they count on kDocument's
    // table still being there.
    return -1;
  }
  int32_t lastIndex() { return view()->paragraphCount() - 1; }
  // Drops any selection, then sets the anchor twice: normalizePosition works on the place already
  // set, and the second call stores the place as it stands afterwards.
  void caret(int32_t paragraph, int32_t character) {
    vTextPos pos;
    vParagraph* p = view()->paragraphAt(paragraph);
    pos.setParagraph(p);
    p->positionAtChar(&pos, character);
    view()->clearSelection();
    view()->setAnchor(pos);
    view()->normalizePosition(pos);
    view()->setAnchor(pos);
  }
  // Selects the characters from `from` up to `to` of one paragraph and leaves the anchor at the
  // start: 0 and 5 in the first paragraph take "first".
  void selectText(int32_t paragraph, int32_t from, int32_t to) {
    vTextPos a, b;
    a.setParagraph(view()->paragraphAt(paragraph));
    view()->paragraphAt(paragraph)->positionAtChar(&a, from);
    b.setParagraph(view()->paragraphAt(paragraph));
    view()->paragraphAt(paragraph)->positionAtChar(&b, to);
    view()->setSelection(a, b);
    view()->setAnchor(a);
  }
  std::string texts() {
    std::string out;
    for (int32_t i = 0; i < view()->paragraphCount(); ++i) {
      vString t;
      view()->paragraphAt(i)->getText(t, false);
      // The bar goes before every paragraph but the first, so a match across "|" also proves a
      // paragraph break: "ab" and "cd" give "ab|cd".
      out += std::string(i ? "|" : "") + t.c_str();
    }
    return out;
  }

  wxFrame* frame = nullptr;
  CSdfView* sdf = nullptr;
  wxUIActionSimulator sim;
};

// Every item of a menu tree, with its id.
void collect(wxMenu& menu, std::vector<wxMenuItem*>& out) {
  // A submenu's own entry is left out and its items are taken instead, since the entry stands for
  // no command whose state could be compared.
  for (wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSubMenu())
      collect(*item->GetSubMenu(), out);
    else if (!item->IsSeparator())
      out.push_back(item);
  }
}

TEST_F(SdfWindow, TheMenusShowTheCommandStatesOfEachSituation) {
  struct Situation {
    const char* name;
    bool editable, inTable, selection;
  };
  // The rows differ in what the rules depend on: editing allowed, caret in the table, text
  // selected. The last row is the one in which the table commands swap over.
  const Situation situations[] = {
      {"read-only", false, false, false},
      {"read-only, selection", false, false, true},
      {"editable", true, false, false},
      {"editable, selection", true, false, true},
      {"editable, table at the caret", true, true, false},
  };
  for (const Situation& s : situations) {
    view()->setEditable(s.editable);
    // The caret goes first because placing it clears the selection left by the row before;
    // selectText then adds one where the row asks for it.
    caret(s.inTable ? tableIndex() : 0, 0);
    if (s.selection) selectText(0, 0, 5);
    std::unique_ptr<wxMenu> menu(sdf->buildContextMenu());
    // UpdateUI has wx send its update events to the editor, the way a menu gets its enabled and
    // checked states before it opens.
    menu->UpdateUI(sdf);
    std::vector<wxMenuItem*> items;
    collect(*menu, items);
    // Keeps the loop below from passing on an empty or nearly empty menu.
    ASSERT_GT(items.size(), 40u);
    for (wxMenuItem* item : items) {
      const int32_t command = CSdfView::commandOf(item->GetId());
      // The expected state comes from the editor's own rule function, so this loop proves that the
      // menu follows the rules, not that the rules are right; the spot checks further down do
      // that.
      const vCommandState want = vSdfCommandState(*sdf, command);
      EXPECT_EQ(item->IsEnabled(), want.enabled) << s.name << ": " << item->GetItemLabelText();
      if (item->IsCheckable()) {
        EXPECT_EQ(item->IsChecked(), want.checked) << s.name << ": " << item->GetItemLabelText();
      }
    }
    // Spot checks of the rules themselves.
    auto state = [&](int id) { return menu->FindItem(CSdfView::menuIdOf(id))->IsEnabled(); };
    // Table properties and inserting a table exclude each other: in the table row the first is on
    // and the second off, in the other editable rows the reverse, and read-only turns both off.
    EXPECT_EQ(state(cmdTableProperties), s.editable && s.inTable) << s.name;
    EXPECT_EQ(state(cmdInsertTable), s.editable && !s.inTable) << s.name;
    EXPECT_EQ(state(cmdCut), s.editable && s.selection) << s.name;
    EXPECT_FALSE(state(cmdInsertObject)) << s.name;
  }
}

TEST_F(SdfWindow, ShiftF10OpensTheContextMenu) {
  int shown = 0;
  sdf->contextMenuHook = [&](wxMenu& menu) {
    ++shown;
    EXPECT_NE(menu.FindItem(wxID_COPY), nullptr);
  };
  sim.KeyDown(WXK_F10, wxMOD_SHIFT);
  sim.KeyUp(WXK_F10, wxMOD_SHIFT);
  // The key press travels through the display server and arrives later as an event, so the hook's
  // count is waited for and not read at once.
  EXPECT_TRUE(viewtest::waitUntil([&] { return shown == 1; }, 3000));
}

TEST_F(SdfWindow, CopyAndPasteKeysInTheUsAndRuLayouts) {
  struct Case {
    const char* layout;
    const char* copy;
    const char* paste;
  };
  // xdotool names a key by the symbol it gives. In the ru layout the keys of C and V give Cyrillic
  // letters, so the shortcut has to work without a Latin letter in the event.
  const Case cases[] = {
      {"us", "ctrl+c", "ctrl+v"},
      {"ru", "ctrl+Cyrillic_es", "ctrl+Cyrillic_em"},
  };
  for (const Case& c : cases) {
    if (!wxtest::setLayout(c.layout)) {
      GTEST_SKIP() << "no setxkbmap";
    }
    // A local of the loop's body: it ends with each round, before the next round sets its own
    // layout.
    wxtest::UsLayoutAfter again;
    view()->setEditable(true);
    selectText(0, 0, 5); // "first"
    ASSERT_EQ(std::system((std::string("xdotool key ") + c.copy).c_str()), 0);
    settle(300);
    std::string text;
    // rfind from position 0 matches at the start alone, so the clipboard text must begin with
    // "first" but may go on after it.
    ASSERT_TRUE(viewtest::waitUntil(
        [&] { return vClipboardFormats::get(clipText, text) && text.rfind("first", 0) == 0; },
        3000))
        << c.layout;
    caret(lastIndex(), 4); // after "last"
    ASSERT_EQ(std::system((std::string("xdotool key ") + c.paste).c_str()), 0);
    EXPECT_TRUE(
        viewtest::waitUntil([&] { return texts().find("lastfirst") != std::string::npos; }, 3000))
        << c.layout << ": " << texts();
    // Takes the paste back. Otherwise "lastfirst" would still stand in the text and the ru round
    // would pass without its key doing anything.
    view()->undo();
  }
}

TEST_F(SdfWindow, TheSystemClipboardSeenFromOutside) {
  if (std::system("command -v xclip >/dev/null") != 0) {
    GTEST_SKIP() << "no xclip";
  }
  view()->setEditable(true);
  selectText(0, 0, 10); // "first line"
  sdf->SetFocus();
  vRunSdfCommand(*sdf, cmdCopy);
  // TARGETS asks the clipboard's owner for the list of formats it offers. The owner is this
  // process, so the call goes through run() and not std::system, which would block the window that
  // must answer.
  const std::string targets = run("xclip -selection clipboard -t TARGETS -o");
  for (const char* t : {"HTML Vestorin Format", "Rich Text Format", "text/rtf", "UTF8_STRING"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in\n" << targets;
  // The fragment's bytes, with the block's zero.
  const std::string stored = run("xclip -selection clipboard -t 'HTML Vestorin Format' -o");
  // (The reader gives a paragraph the indent of 10, written as four no-break
  // spaces.)
  EXPECT_EQ(stored, std::string("<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;first line</P>") + '\0');
  // The RTF through a word processor keeps the text.
  if (std::system("command -v soffice >/dev/null") == 0) {
    // The process id keeps test runs at the same time apart. The office program's profile goes
    // into the same folder, so it touches no user's settings and is deleted with the rest.
    const std::string dir = "/tmp/sdfrtf-" + std::to_string(getpid());
    run("mkdir -p " + dir + " && xclip -selection clipboard -t text/rtf -o > " + dir + "/c.rtf");
    run("cd " + dir + " && timeout 120 soffice -env:UserInstallation=file://" + dir +
        "/profile --headless --convert-to txt:Text c.rtf >/dev/null 2>&1");
    // If the conversion wrote no file, the stream reads as empty and the search below fails, so a
    // broken conversion cannot pass unnoticed.
    std::ifstream in(dir + "/c.txt");
    std::string converted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(converted.find("first line"), std::string::npos) << converted;
    run("rm -rf " + dir);
  }
  // Text put by another program, lines ended by LF alone: a line, a table
  // row, a line.
  // (xclip stays to serve the selection: its output must not hold the pipe.)
  run("printf 'a\\nb\\tc\\nd\\n' | xclip -selection clipboard >/dev/null 2>&1");
  caret(lastIndex(), 4);
  settle(200);
  vRunSdfCommand(*sdf, cmdPaste);
  // The text a, b tab c, d pasted after "last" is traced as: "a" joins the paragraph to make
  // "lasta", the line with the tab becomes a table whose text is "b\tc", and "d" starts the
  // paragraph after it.
  EXPECT_NE(texts().find("lasta|b\tc|d"), std::string::npos) << texts();
}

TEST_F(SdfWindow, APngFromAnotherProgramPastesAsAPictureWithItsPixels) {
  if (std::system("command -v xclip >/dev/null && command -v convert >/dev/null") != 0) {
    GTEST_SKIP() << "no xclip or ImageMagick";
  }
  const std::string png = "/tmp/sdfpaste-" + std::to_string(getpid()) + ".png";
  // Two colours: the picture goes on at 8 bits a pixel and is kept as GIF,
  // without loss.
  ASSERT_EQ(std::system(("convert -size 32x16 xc:'#ff0000' \\( -size 32x16 xc:'#0000ff' \\) "
                         "-append " +
                         png)
                            .c_str()),
            0);
  run("xclip -selection clipboard -t image/png -i " + png + " >/dev/null 2>&1");
  settle(200);
  view()->setEditable(true);
  // Taken before the paste, which may add paragraphs; the picture is looked for in the paragraph
  // that held the caret.
  const int32_t last = lastIndex();
  caret(last, 4);
  ASSERT_TRUE(vRunSdfCommand(*sdf, cmdPaste));
  vParagraph* p = view()->paragraphAt(last);
  auto* picture = static_cast<vPictureElement*>(p->nextPicture(nullptr));
  ASSERT_NE(picture, nullptr);
  const std::string file = picture->getSource().c_str();
  int status = 0;
  // compare prints the number of differing pixels on its error output, hence 2>&1. The source is
  // 32 by 32, two halves of 16 rows, so "0" means that all 1024 pixels match.
  const std::string ae = run("compare -metric AE " + png + " " + file + " null: 2>&1", &status);
  EXPECT_EQ(ae, "0") << file;
  // Copied again, the picture goes out as PNG beside the other formats.
  selectText(last, 0, 100);
  vRunSdfCommand(*sdf, cmdCopy);
  const std::string targets = run("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  std::remove(png.c_str());
  std::remove(file.c_str());
}

TEST_F(SdfWindow, TheTableDialogShowsMixedBordersAsThreeStateBoxes) {
  vTable* t = static_cast<vTable*>(view()->paragraphAt(tableIndex()));
  // Only the first cell loses its left border. Over both cells the left side is then mixed and the
  // top is the same, which gives the two box states checked below.
  t->cellChild(0)->setBorders(borderAll & ~borderLeft);
  vTextPos a, b;
  a.setParagraph(t);
  a.setCell(t->cellChild(0));
  a.set(t->cellChild(0)->getChild(0), 0);
  b.setParagraph(t);
  b.setCell(t->cellChild(1));
  b.set(t->cellChild(1)->getChild(0), 1);
  view()->setSelection(a, b);
  view()->setAnchor(a);
  bool checked = false;
  // The hook gets the properties in place of a user at the dialog: it builds the dialog without
  // showing it, works the boxes and hands back whether the values were taken over.
  sdf->tableDialogHook = [&](vTableProperties& d) {
    CTablePropertiesDlg dialog(d, sdf);
    auto* left = wxDynamicCast(dialog.FindWindow(idBorderLeft), wxCheckBox);
    auto* top = wxDynamicCast(dialog.FindWindow(idBorderTop), wxCheckBox);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns a bool;
    // the null check below guards the use instead.
    EXPECT_NE(left, nullptr);
    EXPECT_NE(top, nullptr);
    if (left && top) {
      EXPECT_EQ(left->Get3StateValue(), wxCHK_UNDETERMINED);
      EXPECT_EQ(top->Get3StateValue(), wxCHK_CHECKED);
      top->Set3StateValue(wxCHK_UNCHECKED);
      // Setting a box from code sends no event, so the click is sent by hand to let the dialog's
      // handler learn of the change.
      wxCommandEvent click(wxEVT_CHECKBOX, idBorderTop);
      click.SetEventObject(top);
      click.SetInt(wxCHK_UNCHECKED);
      top->GetEventHandler()->ProcessEvent(click);
    }
    checked = true;
    return dialog.TransferDataFromWindow();
  };
  view()->setEditable(true);
  ASSERT_TRUE(vRunSdfCommand(*sdf, cmdCellProperties));
  EXPECT_TRUE(checked);
  // The table is fetched again, so the check does not lean on a pointer from before the command
  // ran.
  t = static_cast<vTable*>(view()->paragraphAt(tableIndex()));
  // The untouched mixed box leaves each cell's left border as it was: the first cell still lacks
  // it, the second still has it. The cleared top box takes the top from both.
  EXPECT_EQ(t->cellChild(0)->getBorders(), borderAll & ~borderLeft & ~borderTop);
  EXPECT_EQ(t->cellChild(1)->getBorders(), borderAll & ~borderTop);
}

} // namespace
