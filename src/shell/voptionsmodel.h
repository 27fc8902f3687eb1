// The options sheet "Настройки" without its windows: one model per page,
// filled from the settings object (CAppSettings) and the view settings when
// the page's window is made, and written back only by the sheet's "OK", page
// by page in a fixed order, only for pages whose window was made. The export
// page goes first and can refuse (its folder cannot be made); then nothing
// at all is applied and the sheet stays on that page.
//
// The window layer (vwxoptions.h) keeps a model per page it creates, copies
// the controls into it before "OK" and shows what the models say.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "shell/vappsettings.h"
#include "view/vcolontitle.h"
#include "view/vdraw.h"
#include "view/vviewsettings.h"

// Page indexes in the sheet's order.
enum vOptionsPage : int32_t {
  opColour = 0,
  opExport = 1,
  opInternet = 2,
  opPrint = 3,
  opStart = 4,
  opAdmin = 5,
  opPageCount = 6,
};

// The page captions (UTF-8) and the sheet's caption.
extern const char* const vOptionsPageCaption[opPageCount];
extern const char* const vOptionsSheetCaption;

// What every page offers the sheet.
class vOptionsPageModel {
 public:
  virtual ~vOptionsPageModel() = default;
  // Writes the page's values back; false refuses (only the export page can).
  virtual bool apply() = 0;
};

// ---- colours and fonts ----
class vColourPageModel : public vOptionsPageModel {
 public:
  // The six colour lines: text (UTF-8) and the view-settings colour edited.
  struct Line {
    const char* text;
    vViewSettings::Colour setting;
    vColour working;
  };
  // The eight style buttons: kinds 0-6 of the view settings, then the
  // document lists' style of the settings object.
  struct Style {
    const char* caption; // UTF-8
    vLogFont font;       // working copy
    vColour colour;      // working copy
    vString name;        // the style's own name (code page 1251)
    bool fixedPitchOnly; // the monospace style takes fixed-pitch fonts only
  };
  static constexpr int32_t lineCount = 6;
  static constexpr int32_t styleCount = 8;

  vColourPageModel(vViewSettings& view, CAppSettings& settings);
  // Working copies from the settings (at creation and after defaults).
  void fill();
  // "По умолчанию...": the view settings' styles and colours and the
  // document lists' font and colour return to their defaults at once (they
  // stay so when the sheet is cancelled); then the page is filled again.
  void restoreDefaults();
  bool apply() override;

  std::array<Line, lineCount> lines;
  std::array<Style, styleCount> styles;

 private:
  vViewSettings& view;
  CAppSettings& settings;
};

// ---- export ----
class vExportPageModel : public vOptionsPageModel {
 public:
  // workFolder: the folder a relative export folder is taken against (the
  // process's current folder is never used nor changed).
  vExportPageModel(CAppSettings& settings, const vString& workFolder);
  void fill();
  // Makes the folder with its parents; on failure the message (code page
  // 1251) is in error() and nothing is written.
  bool apply() override;
  const std::string& error() const { return lastError; }

  // Controls (code page 1251 texts).
  vString folder;
  vString blockSeparator;
  vString documentSeparator;
  bool exportText = true;
  bool exportCard = false;
  bool runEditor = true;

  static constexpr int32_t folderLimit = 260;

 private:
  CAppSettings& settings;
  vString base;
  std::string lastError;
};

// The folder text made a full path against base, never against the process's
// current folder.
vString vResolveFolder(const char* text, const vString& base);

// ---- Internet (dial-up) ----
class vPhonePageModel : public vOptionsPageModel {
 public:
  struct Entry {
    vString name;
    bool use;
  };
  // available: whether the dial-up service is there (never on this system).
  vPhonePageModel(CAppSettings& settings, bool available);
  void fill();
  bool apply() override;
  // The entries, the name and the password are enabled exactly while
  // "Подключаться к Internet при необходимости" is checked.
  bool detailsEnabled() const { return dialOpt; }

  bool available;
  bool dialOpt = false;
  std::vector<Entry> entries;
  vString userName;
  vString password;
  static constexpr int32_t textLimit = 256;

 private:
  CAppSettings& settings;
};

// ---- printing ----
class vPrintPageModel : public vOptionsPageModel {
 public:
  explicit vPrintPageModel(vViewSettings& view);
  bool apply() override;

  // The working copy with sample field values for the previews.
  vColontitle working;
  bool selPreview = false;
  bool markersPrintable = false;
  // Edits as typed: millimetres.
  std::string headerDistance;
  std::string footerDistance;
  // The font size as typed (the previews follow it even outside 10-100).
  int32_t fontSize = 70;

  // "%d" of a text, 0 when it is no number.
  static int32_t number(const std::string& text);
  static int32_t clampFontSize(int32_t percent);

 private:
  vViewSettings& view;
};

// The sample values the print previews draw with (code page 1251): print
// date now, 10 pages, page 3, a neutral window title and the program-module
// text of the personal documents.
void vSetPreviewSamples(vColontitle& colontitle);

// ---- start and windows ----
class vStartPageModel : public vOptionsPageModel {
 public:
  struct Box {
    const char* caption; // UTF-8
    vStartOption word;
  };
  static const Box boxes[8];

  explicit vStartPageModel(CAppSettings& settings);
  bool apply() override;
  std::array<bool, 8> checked{};

 private:
  CAppSettings& settings;
};

// ---- administrator ----
// A data source as the administrator page lists it.
struct vAdmSource {
  vString host;
  vString login;    // the source's own login
  vString password; // the source's own password
  bool connected = false;
  // One of its modules is active and may be administered by the user.
  bool administrable = false;
};
// The program's data sources in list order (vDataSources()).
std::vector<vAdmSource> vAdmSourcesOfProgram();

class vAdmPageModel : public vOptionsPageModel {
 public:
  vAdmPageModel(CAppSettings& settings, std::vector<vAdmSource> sources);
  bool apply() override;

  // Line 0 of each list is empty; line i > 0 stands for sources[lineSource].
  struct Side {
    std::vector<int32_t> lines; // source index per line, -1 for line 0
    int32_t selected = 0;
    vString login;
    vString password;
  };
  // A line chosen: its source's own login and password, or both emptied for
  // line 0.
  void choose(bool target, int32_t line);

  std::vector<vAdmSource> sources;
  Side source, target;
  bool deleteFiles = false;
  bool refreshOn = false;
  int32_t refreshSeconds = 0; // 0-60 while on
  static constexpr uint32_t deleteFilesBit = 0x20;
  static constexpr int32_t refreshMax = 60;

 private:
  CAppSettings& settings;
};

// ---- the sheet ----
class vOptionsSheetModel {
 public:
  // Pages are created by the window layer when first shown; null: never.
  std::array<vOptionsPageModel*, opPageCount> pages{};
  // Applies export first; when it refuses, nothing is applied and failedPage
  // is the export page; else Internet, print, start, administrator and
  // colour. True when the sheet may end with OK.
  bool apply(int32_t* failedPage = nullptr);
};
