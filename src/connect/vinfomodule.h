// The information module as the workstation sees it: one vInfoModule per
// module of a data source, built from the module's description file (".mdf").
//
// The data source that made a module owns it; the active-module list only
// refers to it. The object carries the module's identity, texts, display
// switches, the members of a composite module, its friend modules, the
// search-page layout, the layers and sectors of the link scheme and the search
// diagram, the rights the data source granted, its icon and hot keys. Every
// request to the module goes through vInfoModule::request, the one dispatcher
// of the windows.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "connect/vmoduleicon.h"
#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "storage/vscard.h"

class vAnswerTarget;
class vDataSource;
class vIniFile;
class vsField;
class vsLinkTypeList;
class vsLoginSession;
class vsScheme;
class vsTemplate;

// Rights and roles granted by the data source (the module's flags word).
// The bits are the protocol's rights (protocol/vsprotocol.h).
enum vModuleRight : uint32_t {
  mrRead = vsRightRead,
  mrEdit = vsRightEdit,
  mrAdmin = vsRightAdmin,
  mrShip = vsRightShip,
  mrMaster = vsRightMaster,
  mrCopy = vsRightCopy,
  mrAttach = vsRightAttach,
};

// Page types of the search-page layout.
enum vModulePageType : int32_t {
  mpNone = 0,
  mpRequest = 1, // "RequestPage"
  mpModule = 2,  // "ModulePage"
  mpOption = 3,  // "OptionPage"
};

// One search page of the layout.
class vModuleTemplate : public vStatus {
 public:
  vString name;
  int32_t pageType = mpNone;
  int32_t topLeft = -1;
  int32_t topRight = -1;
  int32_t bottomLeft = -1;
  int32_t bottomRight = -1;
};

// One layer of the link scheme and the search diagram.
class vInfoLayer : public vStatus {
 public:
  int32_t index = 0; // section number minus one
  vString name;
  vString modules; // module ids separated by semicolons
  int32_t split = 1;
  uint32_t colour = 0; // RGB, R in the low byte
  int32_t opacity = 0; // T: alpha of the layer's areas
  uint32_t colourI = 0;
  int32_t sizeI = 20;
  uint32_t colourF = 0;
  int32_t sizeF = 20;
};

// One sector of the link scheme and the search diagram.
class vInfoSector : public vStatus {
 public:
  int32_t index = 0;
  vString name;
  uint32_t colour = 0;
  vString modules;
  uint32_t colourF = 0;
  int32_t sizeF = 20;
};

// The remembered search: the last query (a document-list record of the
// windows) and the index of the last active search page.
class vModuleSearchState : public vStatus {
 public:
  void reset() {
    lastQuery.reset();
    pageIndex = 0;
  }
  std::unique_ptr<vStatus> lastQuery;
  int32_t pageIndex = 0;
};

// A module id with a position; the friend search sorts them.
class vModuleMatch : public vStatus {
 public:
  vModuleMatch(int32_t id = 0, int32_t position = 0) : id(id), position(position) {}
  int32_t id;
  int32_t position;
};

// Stand-in of the login session of a module of a remote source: only its
// address is used, so that the tests for a session succeed.
vsLoginSession* vRemoteSessionMarker();

class vInfoModule : public vStatus {
 public:
  // A module from its description; the three folders are made absolute
  // against the program's folder. Reads the description.
  vInfoModule(const char* descriptionPath, const char* sourceFolder, const char* archiveFolder,
              const char* imagesFolder, vDataSource* source);
  // A module of an update source known only by its id: no description;
  // name and icon are copied from an active module of that id.
  vInfoModule(int32_t id, vDataSource* source);
  ~vInfoModule() override;
  vInfoModule(const vInfoModule&) = delete;
  vInfoModule& operator=(const vInfoModule&) = delete;

  // (Re)reads everything from the description file.
  void loadDescription();
  // Writes the scheme, the identity and the page layout into the open
  // description (which writes its file when saved or deleted).
  bool saveDescription();
  void loadViewSettings();
  void saveViewSettings();

  uint32_t getId() const { return id; }
  // The id as the sort key of a data source's module list.
  const uint32_t* getIdKey() const { return &id; }
  const vString& getName() const { return name; }
  const vString& getQuotedName() const { return quotedName; }
  const vString& getDescriptionPath() const { return descriptionPath; }
  vIniFile* getDescription() { return description.get(); }
  const vString& getDescriptionText() const { return descriptionText; }
  const vString& getAbsentText() const { return absentText; }
  bool getShowStatusIcon() const { return showStatusIcon != 0; }
  bool getShowStatusText() const { return showStatusText != 0; }
  bool getShowAttachment() const { return showAttachment != 0; }
  bool getShowOriginal() const { return showOriginal != 0; }
  int32_t getStatusField() const { return statusField; }
  // The scheme's template 0, the module's own card; null without a scheme.
  vsTemplate* getScheme();
  vsScheme* getFullScheme() { return scheme.get(); }
  vsLinkTypeList* getLinkTypes() { return linkTypes.get(); }
  // The check mark of a card field and the visibility of a link type, kept
  // per module in the application profile.
  int32_t getFieldCheck(int32_t fieldId) const;
  void setFieldCheck(int32_t fieldId, int32_t mark);
  int32_t getLinkVisible(int32_t linkType) const;
  void setLinkVisible(int32_t linkType, int32_t visible);
  // The module folder with its trailing separator.
  vString getDbPath() const;
  const vString& getSourceFolder() const { return sourceFolder; }
  const vString& getArchiveFolder() const { return archiveFolder; }
  const vString& getImagesFolder() const { return imagesFolder; }
  vsLoginSession* getSession() const { return session; }
  bool isShared() const { return shared != 0; }
  const vString& getMembers() const { return members; }
  const vPrmList& getFriends() const { return friends; }
  // 1-based position of the id among the friends; 0 when absent.
  int32_t friendPosition(int32_t id) const;
  vArrayOf<vModuleTemplate>& getPages() { return pages; }
  vArrayOf<vInfoLayer>& getLayers() { return layers; }
  vArrayOf<vInfoSector>& getSectors() { return sectors; }
  vModuleSearchState& getSearchState() { return searchState; }
  vsSortSpec& getSortSpec() { return sortSpec; }
  const vModuleIcon& getIcon() const { return icon; }
  vDataSource* getDataSource() const { return source; }
  int32_t getSortNumber() const { return sortNumber; }
  void setSortNumber(int32_t n) { sortNumber = n; }
  uint32_t getFlags() const { return flags; }
  const vDateTime& getDate() const { return date; }
  bool isBusyNotified() const { return busyNotified != 0; }
  void setBusyNotified(bool on) { busyNotified = on ? 1 : 0; }

  bool isComposite() const { return !members.isEmpty(); }
  bool includes(int32_t id) const;
  bool isSingleOrComposite() const { return single != 0 || isComposite(); }
  bool isLocal() const;
  bool isAvailable() const;

  bool canRead() const { return hasRight(mrRead); }
  bool canWrite() const { return hasRight(mrEdit); }
  bool canAdmin() const { return hasRight(mrAdmin); }
  bool canCopy() const { return hasRight(mrCopy); }
  bool canAttach() const { return hasRight(mrAttach); }
  bool canShip() const { return hasRight(mrShip) && canAdmin(); }
  bool isMaster() const { return hasRight(mrMaster) && canAdmin(); }
  bool isExclusive(int32_t* lockFlag = nullptr) const;
  bool isInActiveList() const;

  // "\"name (location)\"": the module folder for a local module, the data
  // source's name for a remote one.
  void getTitle(vString& out) const;
  // Length of the field's name, 0 when there is no such field.
  int32_t getFieldName(int32_t fieldId, vString& out);
  // The icon file of the status field's value; empty (the program's icon
  // 580) when the module has no status field.
  vString getStatusIcon(int32_t value);
  vString getStatusText(int32_t n);
  // Offers the field's value list to the target (code 0, a text vPrm each,
  // then a null value), or asks the module for it (the field's request code).
  bool fillFieldValues(vsField* field, vAnswerTarget* target);
  bool checkDatabase();
  // Registers or unregisters the module's two hot keys with the shell.
  void registerHotKeys(bool on);
  bool activate();

  // The request dispatcher: refuses a request for a module of the local base
  // while another computer holds its folder (except code 55); otherwise hands
  // it to the data source. Takes over `list` in every case.
  bool request(uint32_t code, vPrmList* list, vAnswerTarget* target, int32_t progress);

  void setDate(const vDateTime& d) { date.assign(d); }
  void setShared(bool on) { shared = on ? 1 : 0; }
  void setLockedForAdmin(bool on) { lockedForAdmin = on ? 1 : 0; }
  void setSession(vsLoginSession* s) { session = s; }
  void setFlags(uint32_t word) { flags = word; }
  void setFolders(const char* sources, const char* archive, const char* images) {
    sourceFolder.assign(sources);
    archiveFolder.assign(archive);
    imagesFolder.assign(images);
  }
  void setHotKeys(int32_t showKey, int32_t findKey) {
    hotKey = showKey;
    findHotKey = findKey;
  }
  void setHotKeyIds(int32_t showId, int32_t findId) {
    hotKeyId = showId;
    findHotKeyId = findId;
  }
  int32_t getHotKey() const { return hotKey; }
  int32_t getFindHotKey() const { return findHotKey; }
  int32_t getHotKeyId() const { return hotKeyId; }
  int32_t getFindHotKeyId() const { return findHotKeyId; }

  // Bounds on what a description may ask for.
  static constexpr int32_t maxFriends = 254;
  static constexpr int32_t maxPages = 256;
  static constexpr int32_t maxLayers = 10;
  static constexpr int32_t maxSectors = 10;

 private:
  bool hasRight(uint32_t bit) const { return (flags & bit) != 0 && session != nullptr; }
  void useCachedCopy();
  void readPages();
  void readLayers();
  void readSectors();

  std::unique_ptr<vsLinkTypeList> linkTypes;
  std::vector<std::pair<int32_t, int32_t>> fieldChecks; // field id, mark
  std::vector<int32_t> linkVisible;                     // per link type
  int32_t shared = 1;
  int32_t iconOwned = 0;
  int32_t lockedForAdmin = 0;
  vString members;
  vPrmList friends;
  int32_t single = 0;
  std::unique_ptr<vIniFile> description;
  vString descriptionPath;
  vString sourceFolder;
  vString archiveFolder;
  vString imagesFolder;
  vString descriptionText;
  vString absentText;
  vsSortSpec sortSpec;
  std::unique_ptr<vsScheme> scheme;
  vArrayOf<vModuleTemplate> pages;
  int32_t statusField = 0;
  uint32_t id = 0;
  vModuleIcon icon;
  uint32_t flags = 0;
  vString name;
  vString quotedName;
  vDateTime date;
  vModuleSearchState searchState;
  int32_t sortNumber = -1;
  vArrayOf<vInfoLayer> layers;
  vArrayOf<vInfoSector> sectors;
  int32_t hotKeyId = 0;
  int32_t hotKey = 0;
  int32_t findHotKeyId = 0;
  int32_t findHotKey = 0;
  int32_t busyNotified = 0;
  vsLoginSession* session = nullptr;
  int32_t showStatusIcon = 0;
  int32_t showStatusText = 0;
  int32_t showAttachment = 1;
  int32_t showOriginal = 0;
  vDataSource* source;
};
