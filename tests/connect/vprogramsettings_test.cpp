// program.ini: defaults, every key read, the folders handed to the service,
// module-absent texts and sort numbers.
#include "connect/vprogramsettings.h"

#include "connect_test_util.h"
#include "foundation/vcodepage.h"
#include "storage/vsmodulebase.h"
#include "common/test_text.h"

namespace {

using namespace connect_test;

using test_text::cp;

TEST(ProgramSettings, MissingFileGivesDefaults) {
  ScratchDir scratch;
  vProgramSettings settings((scratch / "program").c_str());
  EXPECT_STREQ(settings.getTitle().c_str(), cp("Мерадина").c_str());
  EXPECT_TRUE(settings.getAdditionalRights());
  EXPECT_TRUE(settings.getDocOpening());
  EXPECT_STREQ(settings.getDefaultServerPort().c_str(), "5005");
  EXPECT_STREQ(settings.getDefaultFtpServerPort().c_str(), "21");
  EXPECT_STREQ(settings.getDefaultFtpServerPath().c_str(), "/to");
  EXPECT_STREQ(settings.getRegion().c_str(), "");
  EXPECT_EQ(settings.getFtpScanDepth(), 16u);
  EXPECT_EQ(settings.getFtpScanEntries(), 10000u);
  vString text;
  settings.moduleAbsentText(text, 12);
  EXPECT_STREQ(text.c_str(), cp("Модуль не найден.").c_str());
  // 0x7FFFFFFF is the largest int32_t, so no sort number read from the file can exceed that of a
  // module without one.
  EXPECT_EQ(settings.readModuleSort(12), 0x7FFFFFFF);
  // Constructing the settings is enough to make them the object global() returns; no separate call
  // registers them.
  EXPECT_EQ(vProgramSettings::global(), &settings);
}

TEST(ProgramSettings, EveryKeyRead) {
  ScratchDir scratch;
  // The Cyrillic values go in as code page 866 and are compared through cp(), so the test also
  // covers their conversion on reading.
  writeCp866(scratch / "program.ini",
             "[Program]\nTitle=Правовая база\nenableAdditionalRights=No\n"
             "enableDocOpening=maybe\nLogoButton=https://example.org/\nRegion=Самара\n"
             "DefaultServerName=docs.example\nDefaultServerPort=6000\n"
             "defaultFTPServerName=ftp.example\ndefaultFTPServerPort=2121\n"
             "defaultFTPServerPath=/pub\n"
             "[UpdateSources]\nFtpScanDepth=5\nFtpScanEntries=-3\n"
             "[DBServer]\nEnginePath=/var/engine\nBoxPath=box\n"
             "[Modules]\nModuleAbsent=Нет модуля %s\nModule12=Налоги\nModule12Sort=3\n"
             "Module13Sort=0\nModule14Sort=\n");
  // The constructor also sets the storage folders, which live outside the settings object and are
  // therefore checked below through the dbsGet functions.
  vProgramSettings settings((scratch / "program.ini").c_str());
  EXPECT_STREQ(settings.getTitle().c_str(), cp("Правовая база").c_str());
  // The default is true, so false here proves that the word "No" was understood; the unknown word
  // "maybe" leaves its setting at the default true.
  EXPECT_FALSE(settings.getAdditionalRights());
  EXPECT_TRUE(settings.getDocOpening()); // none of the boolean words
  EXPECT_STREQ(settings.getLogoAddress().c_str(), "https://example.org/");
  EXPECT_STREQ(settings.getRegion().c_str(), cp("Самара").c_str());
  EXPECT_STREQ(settings.getDefaultServerName().c_str(), "docs.example");
  EXPECT_STREQ(settings.getDefaultServerPort().c_str(), "6000");
  EXPECT_STREQ(settings.getDefaultFtpServerName().c_str(), "ftp.example");
  EXPECT_STREQ(settings.getDefaultFtpServerPort().c_str(), "2121");
  EXPECT_STREQ(settings.getDefaultFtpServerPath().c_str(), "/pub");
  // The scan stays bounded: a bound of 0 or below takes the default.
  EXPECT_EQ(settings.getFtpScanDepth(), 5u);
  // The file holds -3, while the getter's result is unsigned: taken over unchecked, it would
  // become 4294967293, practically no bound at all.
  EXPECT_EQ(settings.getFtpScanEntries(), 10000u);
  // CommonPath follows EnginePath; a relative BoxPath is taken from the
  // program's folder, and OrphoPath follows it.
  EXPECT_STREQ(dbsGetEnginePath().c_str(), "/var/engine");
  EXPECT_STREQ(dbsGetCommonPath().c_str(), "/var/engine");
  const std::string box = dbsGetBoxPath().c_str();
  // The path must end in "box" without a closing slash; a path shorter than three characters would
  // make substr throw, as the unsigned subtraction wraps round.
  EXPECT_EQ(box.substr(box.size() - 3), "box");
  EXPECT_EQ(box[0], '/');
  EXPECT_STREQ(settings.getOrphoPath().c_str(), box.c_str());

  vString text;
  settings.moduleAbsentText(text, 12);
  // The name under Module12 takes the place of %s; module 99 has no such key, so "Неизвестен" is
  // put in instead.
  EXPECT_STREQ(text.c_str(), cp("Нет модуля Налоги").c_str());
  settings.moduleAbsentText(text, 99);
  EXPECT_STREQ(text.c_str(), cp("Нет модуля Неизвестен").c_str());
  struct Sort {
    int32_t module;
    int32_t expected;
  };
  // Module 12 has a number, 13 an explicit 0, 14 an empty value and 15 no key: the last three give
  // the same result, so 0 cannot be used as a real sort number.
  for (const Sort& s :
       {Sort{12, 3}, Sort{13, 0x7FFFFFFF}, Sort{14, 0x7FFFFFFF}, Sort{15, 0x7FFFFFFF}})
    EXPECT_EQ(settings.readModuleSort(s.module), s.expected) << "module " << s.module;
}

// The text comes from an editable file, so it must never reach printf as a format: %n would write
// through an argument that was not passed, and %d would read one.
TEST(ProgramSettings, AbsentTextFormatIsNotPrintf) {
  ScratchDir scratch;
  writeFile(scratch / "program.ini", "[Modules]\nModuleAbsent=%n%d %s %s\nModule1=X\n");
  vProgramSettings settings((scratch / "program.ini").c_str());
  vString text;
  settings.moduleAbsentText(text, 1);
  // Only the first %s is replaced, by the name "X"; %n, %d and the second %s stay as plain
  // characters.
  EXPECT_STREQ(text.c_str(), "%n%d X %s");
}

} // namespace
