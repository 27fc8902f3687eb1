// The options sheet's pages without windows: which pages "OK" applies and in
// what order, an export folder that cannot be made (nothing applied), the
// defaults that survive "Отмена", folders resolved against the work folder,
// the print units and limits, the start words and the administrator page's
// lists and rules.
#include "shell/voptionsmodel.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/vinifile.h"
#include "shell_test_util.h"
#include "view/vprofile.h"

namespace {

using shell_test::cp;

// Gives each test fresh settings: the view is loaded from an ini with nothing in it and the
// application's settings are default-constructed. The page models built on them hold working
// values, which reach the settings when apply runs.
class Options : public shell_test::HooksFixture {
 protected:
  void SetUp() override {
    HooksFixture::SetUp();
    vIniProfile p(ini);
    view.load(p, true);
    work = vString((scratch / "work/").c_str());
  }
  vIniFile ini;
  vViewSettings view;
  CAppSettings settings;
  vString work;
};

TEST_F(Options, OkOnTheFirstPageAppliesOnlyColours) {
  vColourPageModel colour(view, settings);
  colour.lines[0].working = 0x00123456;
  colour.styles[3].colour = 0x000000FF;
  settings.exportLayout.exportFolder.assign("/nonexistent/\x01");
  // The administrator page would store 75 as 60, so an unchanged 75 shows that it did not run. The
  // folder above cannot be made, so a successful apply shows that the export page was passed over
  // as well.
  const int32_t refresh = settings.startOptions[soRefreshSeconds] = 75;
  vOptionsSheetModel sheet;
  // Slots left unset stand for pages never opened, and apply skips them.
  sheet.pages[opColour] = &colour;
  ASSERT_TRUE(sheet.apply());
  EXPECT_EQ(0x00123456u, view.colours[vViewSettings::frame]);
  EXPECT_EQ(0x000000FFu, view.styleOf(3)->color());
  EXPECT_EQ(refresh, settings.startOptions[soRefreshSeconds]) << "pages never opened write nothing";
  EXPECT_STREQ("/nonexistent/\x01", settings.exportLayout.exportFolder.c_str());
}

TEST_F(Options, ExportFailureAppliesNothing) {
  vColourPageModel colour(view, settings);
  vExportPageModel exportPage(settings, work);
  vStartPageModel start(settings);
  const vColour before = view.colours[vViewSettings::frame];
  settings.startOptions[soCloseSearchAfterSearch] = 1;
  // The exclusive or guarantees a colour different from the stored one, so a page applied by
  // mistake would show.
  colour.lines[0].working = before ^ 0xFF;
  start.checked.fill(false);
  // A file stands where a parent folder would have to be.
  shell_test::writeFile(scratch / "file", "x");
  // The parent is a plain file, so making the folder fails whatever rights the user has.
  exportPage.folder.assign((scratch / "file/export").c_str());
  exportPage.blockSeparator.assign("###");
  vOptionsSheetModel sheet;
  sheet.pages[opColour] = &colour;
  sheet.pages[opExport] = &exportPage;
  sheet.pages[opStart] = &start;
  int32_t failed = -1;
  EXPECT_FALSE(sheet.apply(&failed));
  EXPECT_EQ(opExport, failed);
  EXPECT_EQ(cp("Ошибка создания директории " + (scratch / "file/export") +
               ". Неправильное имя или диск защищен по записи."),
            exportPage.error());
  // The colour and start pages hold changes of their own and neither has written them: one failing
  // page holds back the whole sheet.
  EXPECT_EQ(before, view.colours[vViewSettings::frame]);
  EXPECT_STREQ("***", settings.exportLayout.blockSeparator.c_str());
  EXPECT_EQ(1, settings.startOptions[soCloseSearchAfterSearch]) << "start page not applied";
}

TEST_F(Options, RelativeExportFolderGoesUnderTheWorkFolder) {
  char before[4096];
  ASSERT_NE(nullptr, getcwd(before, sizeof before));
  vExportPageModel page(settings, work);
  page.folder.assign("export");
  page.exportCard = true;
  page.runEditor = false;
  page.documentSeparator.assign("=====");
  ASSERT_TRUE(page.apply());
  EXPECT_EQ(scratch / "work/export", settings.exportLayout.exportFolder.c_str());
  struct stat st;
  EXPECT_EQ(0, stat((scratch / "work/export").c_str(), &st));
  EXPECT_EQ(1, settings.exportLayout.exportCard);
  EXPECT_EQ(0, settings.exportLayout.runEditor);
  EXPECT_STREQ("=====", settings.exportLayout.documentSeparator.c_str());
  char after[4096];
  ASSERT_NE(nullptr, getcwd(after, sizeof after));
  EXPECT_STREQ(before, after) << "the current folder is never changed";
  // The dots are resolved before storing: work/../elsewhere/./x becomes elsewhere/x, and that
  // short form is what the settings get.
  page.folder.assign("../elsewhere/./x");
  ASSERT_TRUE(page.apply());
  EXPECT_EQ(scratch / "elsewhere/x", settings.exportLayout.exportFolder.c_str());
}

TEST_F(Options, DefaultsActAtOnceAndSurviveCancel) {
  vColourPageModel colour(view, settings);
  // Four settings are moved away from their defaults, and restoreDefaults has to put them back
  // without any call of apply.
  view.colours[vViewSettings::frame] = 0x00010203;
  view.styleOf(0)->setColor(0x00ABCDEF);
  settings.docListColor = 0x00112233;
  settings.docListFont.height = -40;
  colour.restoreDefaults();
  // The sheet is now cancelled: nothing applied, the defaults stay.
  EXPECT_EQ(0x00FF0000u, view.colours[vViewSettings::frame]);
  EXPECT_NE(0x00ABCDEFu, view.styleOf(0)->color());
  EXPECT_EQ(0u, settings.docListColor);
  vLogFont plain;
  defaultLogFont(plain);
  EXPECT_TRUE(plain == settings.docListFont);
  EXPECT_EQ(0x00FF0000u, colour.lines[0].working) << "the page shows the defaults";
  EXPECT_TRUE(colour.styles[6].fixedPitchOnly);
  EXPECT_FALSE(colour.styles[5].fixedPitchOnly);
  EXPECT_EQ(view.styleOf(6)->name(), colour.styles[6].name) << "button 1084: the monospace style";
}

TEST_F(Options, PrintUnitsAndLimits) {
  view.colontitle.setOffset(1500, true);
  view.colontitle.setOffset(800, false);
  vPrintPageModel page(view);
  // Stored distances are a hundred times what the page shows: 1500 reads as 15 and 800 as 8.
  EXPECT_EQ("15", page.headerDistance);
  EXPECT_EQ("8", page.footerDistance);
  struct Case {
    const char* header;
    const char* footer;
    int32_t fontTyped;
    int32_t headerStored, footerStored, fontStored;
  } cases[] = {
      {"12", "3", 55, 1200, 300, 55},
      {"text", "", 5, 0, 0, 10},
      {"7mm", "-2", 250, 700, -200, 100},
  };
  // A typed distance counts as far as it reads as a number: "7mm" gives 7 and is stored as 700,
  // "text" and an empty field give 0, and a minus sign is kept. The font size is held between 10
  // and 100, so 5 becomes 10 and 250 becomes 100.
  for (const Case& c : cases) {
    page.headerDistance = c.header;
    page.footerDistance = c.footer;
    page.fontSize = c.fontTyped;
    page.working.setLine(true, false);
    page.selPreview = true;
    page.apply();
    EXPECT_EQ(c.headerStored, view.colontitle.offset(true)) << c.header;
    EXPECT_EQ(c.footerStored, view.colontitle.offset(false)) << c.footer;
    EXPECT_EQ(c.fontStored, view.colontitle.fontScale()) << c.fontTyped;
    EXPECT_TRUE(view.colontitle.hasLine(false));
    EXPECT_EQ(1, view.selPreview);
  }
}

TEST_F(Options, StartWordsAndTheOnesLeftAlone) {
  // 7 is neither 0 nor 1: it reads as checked, and after apply it marks the words that the page
  // did not write.
  for (int32_t& w : settings.startOptions) w = 7;
  vStartPageModel page(settings);
  for (bool b : page.checked) EXPECT_TRUE(b);
  page.checked.fill(false);
  page.checked[4] = true; // "На старте открывать окно поиска"
  page.apply();
  // Box 4 writes word 2, so box and word numbers differ. The other boxes store 0, while words 0,
  // 1, 9 and 11 keep their 7 because no box writes them.
  const int32_t expected[soCount] = {7, 7, 1, 0, 0, 0, 0, 0, 0, 7, 0, 7};
  for (int32_t i = 0; i < soCount; ++i) EXPECT_EQ(expected[i], settings.startOptions[i]) << i;
}

TEST_F(Options, AdministratorPage) {
  auto src = [](const char* host, bool connected, bool admin) {
    vAdmSource s;
    s.host.assign(host);
    s.login.assign((std::string(host) + "-login").c_str());
    s.password.assign((std::string(host) + "-secret").c_str());
    s.connected = connected;
    s.administrable = admin;
    return s;
  };
  // offline is administrable but not connected, so neither list shows it; reader is connected but
  // not administrable, so it appears as a source and not as a target.
  std::vector<vAdmSource> list = {src("offline", false, true), src("local", true, true),
                                  src("reader", true, false)};
  settings.autoUpdateSourceLogin.assign("kept");
  settings.autoUpdateSourcePassword.assign("kept-secret");
  settings.autoUpdateFlags = 0xFF;
  settings.startOptions[soRefreshSeconds] = 30;
  vAdmPageModel page(settings, list);
  ASSERT_EQ(3u, page.source.lines.size()) << "the empty line, local, reader";
  ASSERT_EQ(2u, page.target.lines.size()) << "the empty line, local";
  EXPECT_EQ(1, page.source.selected) << "no source stored: the first connected one";
  // Preselecting a line does not bring in that line's login: the page shows the stored one until
  // choose replaces it.
  EXPECT_STREQ("kept", page.source.login.c_str());
  EXPECT_TRUE(page.deleteFiles);
  EXPECT_TRUE(page.refreshOn);
  EXPECT_EQ(30, page.refreshSeconds);
  page.refreshSeconds = 75;
  page.apply();
  EXPECT_STREQ("local", settings.autoUpdateSource.c_str());
  // Apply clears the other bits of 0xFF; 0x20 stays because deleteFiles is on, and turning that
  // off below leaves 0.
  EXPECT_EQ(0x20u, settings.autoUpdateFlags) << "only 0x20 survives";
  // The interval is limited on apply: 75 is stored as 60.
  EXPECT_EQ(60, settings.startOptions[soRefreshSeconds]);

  // false picks the source list, and index 2 is reader because index 0 is the empty line.
  page.choose(false, 2);
  EXPECT_STREQ("reader-login", page.source.login.c_str());
  page.choose(false, 0);
  EXPECT_TRUE(page.source.login.isEmpty());
  page.refreshOn = false;
  page.deleteFiles = false;
  page.apply();
  EXPECT_TRUE(settings.autoUpdateSource.isEmpty()) << "the empty line clears the name";
  EXPECT_STREQ("kept", settings.autoUpdateSourceLogin.c_str()) << "and keeps the login";
  EXPECT_STREQ("kept-secret", settings.autoUpdateSourcePassword.c_str());
  EXPECT_EQ(0u, settings.autoUpdateFlags);
  EXPECT_EQ(0, settings.startOptions[soRefreshSeconds]);

  // A stored target is found without regard to case.
  settings.autoUpdateTarget.assign("LOCAL");
  settings.autoUpdateTargetLogin.assign("t");
  vAdmPageModel again(settings, list);
  EXPECT_EQ(1, again.target.selected);
  EXPECT_STREQ("t", again.target.login.c_str());
  EXPECT_FALSE(again.refreshOn);
}

TEST_F(Options, InternetPage) {
  settings.dialOpt = 1;
  settings.dialUserName.assign("user");
  settings.dialPassword.assign("pw");
  vPhonePageModel page(settings, false);
  EXPECT_FALSE(page.dialOpt) << "no dial-up service: the switch is not taken";
  EXPECT_FALSE(page.detailsEnabled());
  EXPECT_TRUE(page.entries.empty());
  page.userName.assign("other");
  page.apply();
  EXPECT_STREQ("other", settings.dialUserName.c_str()) << "written although disabled";
  // The switch came up off, so applying the page overwrites the stored 1 with 0.
  EXPECT_EQ(0, settings.dialOpt);
}

} // namespace
