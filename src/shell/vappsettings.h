// The user's workstation settings that belong to no single window: start and
// window options, the automatic-update sources with their logins, the main
// window's placement, five input histories, the find and replace requests,
// the export layout and the fonts of dialogs and document lists.
//
// One instance lives from the main frame's creation to its end. loadAll reads
// the profile once; the windows read and change the fields directly; saveAll
// writes them back when the main frame closes, and the profile file is then
// saved whole (temporary file and rename). The automatic-update passwords are
// held in memory as plain text, stored encrypted (vProtectPassword) and never
// logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "shell/vstringhistory.h"
#include "view/vdraw.h"

class vIniFile;
class vStream;

// Stored forms in the profile (binary values in the INI file's two letters a
// byte; integers and texts as they are):
//   section          key                       form
//   StartSection     StartOptions              48 bytes: 12 x i32 LE, word 0 first
//   AutoUpdate       AutoUpdateFlags           integer
//   AutoUpdate       AutoUpdateSource, AUSL,   text
//                    AutoUpdateTarget, AUTL
//   AutoUpdate       AUSP, AUTP                bytes: the password encrypted
//                                              (vsavedpassword.h); an older
//                                              value XOR the login is still read
//   DialSection      UserName                  text
//   DialSection      DialOpt                   text "%d"
//   PosSection       MULTYWINDOWRESULT,        integer
//                    MainStyle, MainBookMode
//   PosSection       MainPos                   16 bytes: left, top, right, bottom, i32 LE
//   HistSection      SearchPos, ReplacePos,    bytes, at most 1022: entries newest
//                    CatPos, DictPos,          first, each followed by '@', no
//                    WordFindPos               terminator; whole entries only
//   HistSection      ImageOpt                  integer
//   FindSection      OptPos, ReplacePos        bytes: a search condition's stored
//                                              form, kept as read
//   DocListSection   DocListFont               60 bytes: vLogFont stored form
//   DocListSection   DocListColor              4 bytes: colour 0x00BBGGRR LE
//   OutSection       OutLayout                 bytes: vExportLayout below
//   ModuleSection    CurrentModule             integer (the main frame's closing)

// The twelve start option words.
enum vStartOption : int32_t {
  soStartModule = 0, // module written as the start module; 0: the current one
  soUsableModulesOnly = 1,
  soOpenSearchAtStart = 2,
  soCloseSearchAfterSearch = 3,
  soKeepSearchParameters = 4,
  soMaximiseWindows = 5,
  soCloseWithEsc = 6,
  soEnterPicksParameters = 7,
  soRussianKeyboard = 8,
  soSearchOnModuleChoice = 9,
  soShowWordList = 10,
  soRefreshSeconds = 11,
  soCount = 12,
};

// The export settings. Stored form (growable memory stream):
//   blockSeparator, documentSeparator, exportFolder: u32 length + characters
//   runEditor, exportText, exportCard:               i32 LE each
struct vExportLayout {
  vString blockSeparator{"***"};
  vString documentSeparator{"*****"};
  int32_t runEditor = 1;
  vString exportFolder;
  int32_t exportText = 1;
  int32_t exportCard = 0;

  bool write(vStream& out) const;
  // False at the first value that cannot be read (the fields read so far
  // stay).
  bool read(vStream& in);
};

struct vRect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  bool operator==(const vRect32&) const = default;
};

// What the main window tells the settings about itself when they are saved.
struct vMainPlacement {
  vRect32 rect;
  uint32_t style = 0;
  int32_t bookMode = 1;
};

// Window-style bits kept in "MainStyle".
constexpr uint32_t vWsMaximize = 0x01000000;
constexpr uint32_t vWsMinimize = 0x20000000;

class CAppSettings {
 public:
  CAppSettings();

  // Every section from the profile; absent or malformed values give the
  // defaults. dialUpAvailable: whether "DialOpt" is taken.
  void loadAll(vIniFile& profile, bool dialUpAvailable = false);
  // Every section into the profile (not saved to disk: the caller saves the
  // file). placement null: the main window is gone, "PosSection" stays.
  void saveAll(vIniFile& profile, const vMainPlacement* placement);

  int32_t startOptions[soCount];
  uint32_t autoUpdateFlags = 0;
  vString autoUpdateSource;
  vString autoUpdateSourceLogin;
  vString autoUpdateSourcePassword;
  vString autoUpdateTarget;
  vString autoUpdateTargetLogin;
  vString autoUpdateTargetPassword;
  int32_t multiWindowResult = 0;
  vRect32 mainPos;
  uint32_t mainStyle = 0;
  int32_t mainBookMode = 1;
  vStringHistory searchHistory;
  vStringHistory replaceHistory;
  vStringHistory catalogHistory;
  vStringHistory dictHistory;
  vStringHistory wordFindHistory;
  vLogFont dialogFont;
  vExportLayout exportLayout;
  // The find and replace conditions' stored forms (empty: none yet).
  std::vector<uint8_t> findCondition;
  std::vector<uint8_t> replaceCondition;
  vLogFont docListFont;
  uint32_t docListColor = 0;
  vString dialUserName;
  vString dialPassword; // never stored
  int32_t dialOpt = 0;
  int32_t imageOpt = 1;

  static const int32_t defaultStartOptions[soCount];
  // The most bytes a history is stored in.
  static constexpr size_t historyLimit = 1022;

 private:
  void loadStart(vIniFile& profile);
  void saveStart(vIniFile& profile);
  void loadHistories(vIniFile& profile);
  void saveHistories(vIniFile& profile);
};

// The start module to write under "ModuleSection" "CurrentModule" at close:
// start option 0 when set, else the current module's id, else none (0).
int32_t vStartModuleToSave(const CAppSettings& settings, int32_t currentModuleId);
