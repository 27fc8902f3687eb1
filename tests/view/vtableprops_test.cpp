// The table and cell properties dialog: its logic as a plain class, and the
// window opened under a virtual display (the test starts itself again under
// xvfb-run, as the drawing test does).
#include "view/vtableprops.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "foundation/vcodepage.h"
#include "picture_test_util.h"
#include "view/vviewsettings.h"
#include "view/vwxtabledialog.h"

namespace {

TEST(TableProperties, OpeningByMode) {
  // The mode, rows and columns go in before open(); the other three fields are what must hold
  // after it.
  struct Case {
    int32_t mode;
    const char* rows;
    const char* columns;
    const char* caption;
    bool rowsEnabled;
    int32_t widthMaximum;
  };
  // The two table cases differ only in the row count: "" in place of "3" leaves the rows field
  // disabled, so table mode alone does not enable it. The width may reach 100 for a table but 99
  // for a row, column or cell.
  const Case cases[] = {
      {vTableProperties::modeTable, "3", "4", "Таблица", true, 100},
      {vTableProperties::modeTable, "", "4", "Таблица", false, 100},
      {vTableProperties::modeRow, "1", "2", "Строка", false, 99},
      {vTableProperties::modeColumn, "1", "2", "Столбец", false, 99},
      {vTableProperties::modeCell, "1", "2", "Ячейка", false, 99},
  };
  for (const Case& c : cases) {
    vTableProperties p(c.mode);
    p.rows = c.rows;
    p.columns = c.columns;
    p.open();
    // caption() gives cp1251 bytes while the literals here are UTF-8, so the expected text is
    // converted before comparing.
    EXPECT_EQ(std::string(p.caption().c_str()), vToCp1251(c.caption)) << c.mode;
    EXPECT_EQ(p.rowsEnabled, c.rowsEnabled) << c.mode << " " << c.rows;
    EXPECT_EQ(p.widthMaximum, c.widthMaximum) << c.mode;
    EXPECT_TRUE(p.allBorders) << "all four borders on: all borders checked";
    EXPECT_FALSE(p.widthEnabled);
    EXPECT_EQ(p.backgroundSwitch, vTableProperties::undetermined);
  }
  // A background other than the button face turns its switch on.
  vTableProperties cell(vTableProperties::modeCell);
  cell.background = 0x00FF0000;
  // One border off is enough to clear allBorders; the other three keep their default, which is on.
  cell.borders[2] = vTableProperties::unchecked;
  cell.open();
  EXPECT_EQ(cell.backgroundSwitch, vTableProperties::checked);
  EXPECT_FALSE(cell.allBorders);
}

TEST(TableProperties, ControlsActOnEachOther) {
  vTableProperties t(vTableProperties::modeTable);
  t.width = "";
  t.open();
  // Switching the width on while it is empty fills in "100"; the switch going off only has to
  // disable the field.
  t.setWidthSwitch(vTableProperties::checked);
  EXPECT_TRUE(t.widthEnabled);
  EXPECT_EQ(std::string(t.width.c_str()), "100");
  t.setWidthSwitch(vTableProperties::unchecked);
  EXPECT_FALSE(t.widthEnabled);

  vTableProperties c(vTableProperties::modeCell);
  c.open();
  c.setMonospaced(true);
  EXPECT_EQ(c.alignment, vTableProperties::noAlignment);
  EXPECT_FALSE(c.noLineBreaksEnabled);
  c.setMonospaced(false);
  EXPECT_EQ(c.alignment, vTableProperties::middleCentre);
  EXPECT_TRUE(c.noLineBreaksEnabled);
  // The exclusion works both ways: monospaced drops the alignment, and choosing an alignment drops
  // monospaced and frees the line break switch again.
  c.setMonospaced(true);
  c.chooseAlignment(0);
  EXPECT_FALSE(c.monospaced);
  EXPECT_TRUE(c.noLineBreaksEnabled);
  EXPECT_EQ(c.alignment, 0);

  // allBorders follows the single borders: clearing one clears it, and restoring that one makes
  // all four checked again.
  c.setBorder(1, vTableProperties::unchecked);
  EXPECT_FALSE(c.allBorders);
  c.setBorder(1, vTableProperties::checked);
  EXPECT_TRUE(c.allBorders);
  c.setAllBorders(false);
  for (int32_t b : c.borders) EXPECT_EQ(b, vTableProperties::unchecked);

  EXPECT_EQ(c.colourForDialog(), vColour(0x00FFFFFF)) << "white instead of the button face";
  c.takeColour(0x00123456);
  EXPECT_EQ(c.background, vColour(0x00123456));
  EXPECT_EQ(c.backgroundSwitch, vTableProperties::checked);
  EXPECT_EQ(c.colourForDialog(), vColour(0x00123456));
}

// Runs only in the child process started below. It is a void function because ASSERT_ macros leave
// the function they stand in with a plain return.
void openTheDialog() {
  int argc = 1;
  char name[] = "view_tests";
  char* argv[] = {name, nullptr};
  // No application macro supplies a wxApp here, so the instance must be set before wxEntryStart,
  // which initialises it.
  wxApp::SetInstance(new wxApp);
  ASSERT_TRUE(wxEntryStart(argc, argv));
  {
    // The inner block ends the model's life before wxEntryCleanup, and the dialog built on it is
    // destroyed earlier still.
    vTableProperties model(vTableProperties::modeCell);
    auto* dialog = new CTablePropertiesDlg(model, nullptr);
    dialog->Show();
    wxTheApp->Yield(true);
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Ячейка");
    auto* rows = wxDynamicCast(dialog->FindWindow(idRows), wxTextCtrl);
    ASSERT_TRUE(rows);
    EXPECT_FALSE(rows->IsEnabled()) << "no rows and columns for cells";
    auto* mono = wxDynamicCast(dialog->FindWindow(idMonospaced), wxCheckBox);
    ASSERT_TRUE(mono);
    // Checking "Моношрифт" clears the alignment buttons and disables
    // "Не разбивать строки"; unchecking checks the middle one.
    mono->SetValue(true);
    // SetValue sends no event, so the click is imitated by hand. The same event object serves for
    // both states and carries no new value, so the state has to be read from the checkbox itself.
    wxCommandEvent check(wxEVT_CHECKBOX, idMonospaced);
    check.SetEventObject(mono);
    mono->ProcessWindowEvent(check);
    for (int id : vAlignmentButtonIds)
      EXPECT_FALSE(wxDynamicCast(dialog->FindWindow(id), wxCheckBox)->GetValue()) << id;
    EXPECT_FALSE(dialog->FindWindow(idNoLineBreaks)->IsEnabled());
    mono->SetValue(false);
    mono->ProcessWindowEvent(check);
    EXPECT_TRUE(wxDynamicCast(dialog->FindWindow(1377), wxCheckBox)->GetValue());
    EXPECT_FALSE(model.monospaced);
    auto* all = wxDynamicCast(dialog->FindWindow(idAllBorders), wxCheckBox);
    EXPECT_TRUE(all->GetValue());
    // Destroy() only queues a top-level window for deletion; the Yield lets wx carry it out while
    // the model and the application still exist.
    dialog->Destroy();
    wxTheApp->Yield(true);
  }
  wxEntryCleanup();
}

TEST(TableProperties, TheDialogOpensUnderXvfb) {
  // The variable marks the child. Without this branch the child would start a further copy of
  // itself instead of opening the dialog.
  if (std::getenv("VLAW_WX_CHILD")) {
    openTheDialog();
    return;
  }
  // The process id is taken here, so the path names this test binary; /proc/self would name
  // whichever program opened it. The filter keeps the child to this one test, and 2>&1 brings its
  // error output into the failure message.
  const std::string command = "VLAW_WX_CHILD=1 ASAN_OPTIONS=detect_leaks=0 xvfb-run -a /proc/" +
                              std::to_string(::getpid()) +
                              "/exe --gtest_filter=TableProperties.TheDialog* 2>&1";
  bool ok = false;
  std::string out = pictest::sh(command, &ok);
  EXPECT_TRUE(ok) << out;
}

} // namespace
