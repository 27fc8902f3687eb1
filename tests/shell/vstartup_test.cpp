// Start-up decisions: the update switch, the version step, the profile's
// place, the log settings and the tips at start.
#include "shell/vstartup.h"

#include "foundation/vinifile.h"
#include "shell/vclientlogger.h"
#include "shell_test_util.h"

namespace {

TEST(CommandLine, SwitchesTargetsAndTheSplash) {
  struct Case {
    // The arguments without the program's name, so the first element is already a switch or a
    // target.
    std::vector<std::string> args;
    bool update;
    const char* target;
    bool splash;
  };
  // A leading slash may begin a switch or a path: "/updates" is dropped without becoming a target,
  // while "/tmp" and "/srv/list.vdq" are kept. The update switch is matched whole and in any
  // letter case, and a bare "update" is a target. Updating keeps the splash; "/p" and "-Embedding"
  // suppress it.
  const Case cases[] = {
      {{}, false, "", true},
      {{"/UPDATE"}, true, "", true},
      {{"-update"}, true, "", true},
      {{"-UpDaTe"}, true, "", true},
      {{"update"}, false, "update", true},
      {{"/updates"}, false, "", true},
      {{"vQ://12/3456"}, false, "vQ://12/3456", true},
      {{"/tmp"}, false, "/tmp", true},
      {{"/p", "/srv/list.vdq"}, false, "/srv/list.vdq", false},
      {{"-Embedding"}, false, "", false},
      {{"/update", "vq://1/2"}, true, "vq://1/2", true},
  };
  for (const Case& c : cases) {
    vCommandLine line = vReadCommandLine(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(c.update, line.updateMode) << name;
    EXPECT_EQ(c.target, line.target) << name;
    EXPECT_EQ(c.splash, line.showSplash) << name;
  }
}

TEST(VersionStep, ANewVersionEmptiesTheProfile) {
  shell_test::ScratchDir scratch;
  std::string path = scratch / "vlaw.ini";
  // The line ends are CR LF because the untouched cases compare the file byte for byte.
  const std::string old = "[Version]\r\nExe=3.1\r\n\r\n[PosSection]\r\nMainStyle=5\r\n\r\n";
  struct Case {
    const char* running;
    uint32_t privateBuild;
    bool emptied;
  };
  // Both conditions are needed to empty the profile: a number other than the stored 3.1 and a
  // private build other than 0. The last case has a new number but no private build and changes
  // nothing.
  const Case cases[] = {{"3.2", 7, true}, {"3.1", 7, false}, {"3.2", 0, false}};
  for (const Case& c : cases) {
    shell_test::writeFile(path, old);
    {
      // The profile is closed before the file is opened again, so the checks see what has reached
      // the disk.
      vIniFile ini(path.c_str());
      vVersion v;
      v.number = c.running;
      v.privateBuild = c.privateBuild;
      EXPECT_EQ(c.emptied, vVersionStep(ini, v)) << c.running << " " << c.privateBuild;
    }
    vIniFile after(path.c_str());
    if (c.emptied) {
      EXPECT_EQ(1, after.getCount());
      // The running number is written into the emptied profile, so the next start of the same
      // version finds it equal and keeps the user's settings.
      EXPECT_STREQ(c.running, after.getString("Version", "Exe").c_str());
    } else {
      EXPECT_EQ(old, shell_test::readFile(path)) << "untouched";
    }
  }
}

TEST(VersionText, FilledFromTheVersionRecord) {
  vVersion v;
  v.number = "3.2";
  v.specialBuild = "Linux";
  EXPECT_EQ(shell_test::cp("Версия : 3.2. Linux"), vVersionText(v).c_str());
}

TEST(Profile, CopiedFromBesideTheProgramWhenTheUserHasNone) {
  shell_test::ScratchDir scratch;
  vCreateFolder((scratch / "work").c_str());
  vCreateFolder((scratch / "prog").c_str());
  vString path = vProfilePath((scratch / "work").c_str(), "vlaw", (scratch / "prog").c_str());
  EXPECT_EQ(scratch / "work/vlaw.ini", path.c_str());
  EXPECT_FALSE(vFileExists(path.c_str())) << "none anywhere: an empty profile";
  shell_test::writeFile(scratch / "prog/vlaw.ini", "[Common]\r\nMaxLogSize=4\r\n");
  // Here both folders end in a slash and above they do not; either form must lead to the same
  // file.
  path = vProfilePath((scratch / "work/").c_str(), "vlaw", (scratch / "prog/").c_str());
  EXPECT_EQ("[Common]\r\nMaxLogSize=4\r\n", shell_test::readFile(path.c_str()));
  // The program's copy only serves a user without a profile. Once the work folder has one, a later
  // change beside the program must not replace it.
  shell_test::writeFile(scratch / "prog/vlaw.ini", "[Common]\r\nMaxLogSize=9\r\n");
  path = vProfilePath((scratch / "work/").c_str(), "vlaw", (scratch / "prog/").c_str());
  EXPECT_EQ("[Common]\r\nMaxLogSize=4\r\n", shell_test::readFile(path.c_str())) << "the user's own";

  vIniFile ini(path.c_str());
  vClientLogger logger(5, (scratch / "logs").c_str(), 0);
  vApplyLogSettings(ini, logger);
  // The profile gives the size in units of 1024 bytes, so 4 becomes 4096.
  EXPECT_EQ(4u * 1024, logger.getMaxLogSize());
  EXPECT_FALSE(logger.getAskForStack());
  ini.setString("Common", "PrintLog", "Yes");
  // A negative size has to end as 0. Converted straight to unsigned it would become a limit of
  // almost 4 GB.
  ini.setString("Common", "MaxLogSize", "-3");
  vApplyLogSettings(ini, logger);
  EXPECT_TRUE(logger.getAskForStack());
  EXPECT_EQ(0u, logger.getMaxLogSize());
  // Drops the modified mark, so the values set for this check no longer count as changes to be
  // saved.
  ini.setModified(false);
}

TEST(TipsAtStart, OnlyForANewFileStartWithTheSplash) {
  shell_test::ScratchDir scratch;
  vIniFile ini((scratch / "p.ini").c_str());
  vCommandLine plain = vReadCommandLine({});
  EXPECT_TRUE(vShowTipsAtStart(plain, ini));
  EXPECT_FALSE(vShowTipsAtStart(vReadCommandLine({"vq://1/2"}), ini));
  EXPECT_FALSE(vShowTipsAtStart(vReadCommandLine({"/dde"}), ini));
  // The key works in reverse: 1 turns the tips off, and a missing key leaves them on.
  ini.setInt("Tip", "StartUp", 1);
  EXPECT_FALSE(vShowTipsAtStart(plain, ini));
  ini.setModified(false);
}

} // namespace
