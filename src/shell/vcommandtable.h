// The main frame's commands in one table: id, menu text, enabling rule and
// handler. The frame's event binding, its menus, the toolbars, the
// customising sheet, the shortcut dialog and the tests all read this table,
// so a command cannot be enabled in one place and missing in another.
//
// Rows come in two sorts: the shell's own commands, whose handlers the main
// frame registers, and commands whose windows belong to later libraries
// (the information components, administration, module wizard, users, new
// document): those libraries register their handlers with
// registerHandler(). A row without a handler is shown disabled.
//
// Command ids are the program's own numbers (32771 "Поиск документов...",
// 5000-6000 favourites, 18000-19000 users). The window toolkit takes ids
// only below 32767 and keeps 4999-5999 for its stock items, so the window
// layer maps them:
//
//   command range        window id
//   1 .. 4999            the same
//   5000 .. 6000         + 7000   (12000 .. 13000)
//   6001 .. 11999        the same (the document window's panes: 6900 ...)
//   18000 .. 19000       the same
//   32768 .. 36767       - 32768 + 20000   (20000 .. 23999)
//   57344 .. 65535       - 57344 + 24000   (24000 .. 32191)
// Other ids have no window id (0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The commands the shell names itself.
enum vCommandId : int32_t {
  cmModuleBox = 255,
  cmWordSearchBox = 402,
  cmSearchBar = 904,
  cmShowAssistant = 1437,
  cmQuickSearchGo = 1511,
  cmFavouriteFirst = 5000,
  cmFavouriteLast = 6000,
  cmUsersFirst = 18000,
  cmUsersLast = 19000,
  cmFindDocuments = 32771,
  cmCatalogues = 32801,
  cmPageSetup = 32802,
  cmDeleteItem = 32809,
  cmClearItems = 32810,
  cmCloseAll = 32812,
  cmFavouritesDrop = 32820,
  cmOptions = 32822,
  cmModuleSettings = 32827,
  cmStop = 32839,
  cmDial = 32845,
  cmHangUp = 32846,
  cmAdministrator = 32857,
  cmIndexModule = 32864,
  cmMakeBookmark = 32865,
  cmOrganiseFavourites = 32866,
  cmAddToList = 32877,
  cmZoom = 32900,
  cmParagraphBox = 32912,
  cmContentsBox = 32914,
  cmCustomiseToolbars = 32940,
  cmWebFirst = 33033,
  cmWebLast = 33035,
  cmNewDocument = 33038,
  cmWindowBar = 33041,
  cmReportTemp = 33072,
  cmNewList = 33086,
  cmFindInModule = 33111,
  cmShortcuts = 33112,
  cmIntroduction = 33118,
  cmCourses = 33140,
  cmWizard = 33142,
  cmShowPages = 33132,
  cmSelectModule = 33147,
  cmQuickSearch = 33153,
  cmNewModule = 33157,
  cmKnowledge = 33173,
  cmOpen = 57601,
  cmSave = 57603,
  cmSaveAs = 57604,
  // The document window's export and duplicate (its own handlers).
  cmExport = 32853,
  cmDuplicateDocument = 33116,
  cmPrint = 57607,
  cmPrintPreview = 57609,
  cmAbout = 57664,
  cmExit = 57665,
  cmWhatsThis = 57669,
  cmHelpIndex = 57667,
  cmContextHelp = 57670,
  cmHelpDefault = 57671,
  cmCascade = 57650,
  cmTile = 57651,
  cmSelectionPane = 59135,
};

// When a command is enabled.
enum vEnableRule : uint8_t {
  erAlways,
  erNever,          // unless an active window enables it first
  erReadableModule, // a current module that can be read and is connected
  erChildActive,    // a document window is active
  erNoChildActive,
  erDial,          // dial-up on, phone-book entries, no connection yet
  erHangUp,        // dial-up on and a connection active
  erCourses,       // EDU/edu.ini beside the program
  erAssistant,     // the Assistant exists; checked while it is on
  erToolbarBox,    // the toolbar box is disabled; a document window enables it (the
                   // zoom box is enabled over a page view too)
  erFavouriteItem, // the bookmark's module can be read
  erNoChange,      // the frame leaves the state alone
};

// What the enabling rules look at; the frame fills it from the program, the
// tests from a table.
struct vCommandState {
  bool readableModule = false;
  bool childActive = false;
  // The active window is a page view of a document (the zoom box acts on it).
  bool pageView = false;
  bool dialOption = false;
  bool phoneEntries = false;
  bool dialActive = false;
  bool coursesFile = false;
  bool assistantExists = false;
  bool assistantOn = false;
  // Whether a favourites item (its command id) names a readable module;
  // null: every item is.
  std::function<bool(int32_t id)> favouriteReadable;
};

// The frame's answer for one command: change nothing, or set enabled and
// checked.
struct vCommandUi {
  bool change = false;
  bool enable = false;
  bool check = false;
};

using vCommandHandler = std::function<void(int32_t id)>;

struct vCommandRow {
  int32_t id = 0;
  int32_t last = 0;   // the range's last id; == id for one command
  std::string text;   // the menu text (UTF-8, '&' marks the key letter)
  std::string prompt; // the short name of toolbars and the shortcut list
  vEnableRule rule = erAlways;
  vCommandHandler handler;
  // For a command that an active window enables (rule erNever): whether it
  // is enabled now; null leaves it disabled.
  std::function<bool()> enabler;
  // A command whose handler a later library registers, and which library
  // does and why (empty for the shell's own rows).
  bool registeredLater = false;
  std::string laterReason;
  bool covers(int32_t cmd) const { return cmd >= id && cmd <= last; }
};

// A menu of the bar: a title and its items (0 a separator; a negative id a
// submenu kept by another owner: -cmUsersFirst for "Пользователи").
struct vMenuLayout {
  std::string title;
  std::vector<int32_t> items;
};

class vCommandTable {
 public:
  // The frame's commands with their texts and rules; the do-nothing
  // commands have an empty handler, the others none yet.
  vCommandTable();

  // The row that covers the id; null when none.
  const vCommandRow* find(int32_t id) const;
  // Sets the handler of the row that covers the id; false when there is no
  // such row.
  bool registerHandler(int32_t id, vCommandHandler handler);
  bool hasHandler(int32_t id) const;
  // Lets a later library say when a command of the rule erNever is enabled
  // (the active window offers it); false when there is no such row.
  bool registerEnabler(int32_t id, std::function<bool()> enabler);
  // Runs the handler; false when the command has none (or no row).
  bool run(int32_t id) const;
  // The update answer of a command: its rule over the state, and disabled
  // while it has no handler (rules that leave the state alone excepted).
  vCommandUi update(int32_t id, const vCommandState& state) const;

  const std::vector<vCommandRow>& rows() const { return table; }
  // The menu bar of the frame.
  static const std::vector<vMenuLayout>& menus();

 private:
  vCommandRow* findRow(int32_t id);
  std::vector<vCommandRow> table;
};

// The window id of a command and back (table above); 0 for an id outside
// every range.
int32_t vWindowIdOfCommand(int32_t command);
int32_t vCommandOfWindowId(int32_t windowId);
