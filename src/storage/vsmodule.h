// One information module as the database service holds it: the settings of
// its description file, its folders, its three record databases, its four
// document archives, its two word indexes and its field scheme, plus the few
// caches the request service keeps per module (sort orders, sort
// key sets, the sorted document list).
//
// The module base (vsmodulebase.h) creates and owns the module objects; the
// sessions (vsstoragesession.h) open and use them under the base lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "storage/vsversion.h"

class vIniFile;
class vMemStream;
class vsDocArchive;
class vsLinkTypeList;
class vsScheme;
class vsSortSpec;
class vsTemplate;
class vsWordIndex;

// Word index kinds, as dbsGetFinder names them.
constexpr int32_t vsIndexHeaders = 3; // the index over "indexhdr.dct"
constexpr int32_t vsIndexTexts = 4;   // the index over "indextxt", with keywords

// Makes the texts index of a module from its base name ("<folder>/indextxt").
// Module storage knows only the plain word index; the search library, which
// holds the keyword index of the texts, installs its maker (null: the plain
// index again). Modules opened afterwards get the installed kind.
using vsTextIndexMaker = vsWordIndex* (*)(const char* baseName);
void vsSetTextIndexMaker(vsTextIndexMaker maker);

// What a module refuses of a word index it opens: a combined word list (a
// mask file of the header alone) in a module that keeps none, that is one
// that shares no information with other modules. Applied at every open of
// the module's indexes, and by the check below.
void vsRefuseWordIndexDamage(vsWordIndex& index, bool keepsCombinedLists);

// The word indexes of a module folder checked as the module opens and
// searches them: the names' ("indexhdr"), the texts' ("indextxt") and the
// texts' keywords ("keywords"). Each index whose files are not both absent
// is opened, refused as above (the module's description, the folder's
// "*.mdf", says whether it shares information) and every posting set read
// once. One entry per damaged index: its base name in the folder and the
// damage, whose text names the file.
struct vsWordIndexProblem {
  vString index;
  vStatus damage;
};
std::vector<vsWordIndexProblem> vsCheckWordIndexes(const char* folder);

// The record databases of a module, by kind.
enum vsModuleDbKind : int32_t {
  dbLaw = 0,     // "law": the documents, their fields and masks
  dbDocText = 1, // "doctext": no built-in dictionary
  dbNav = 2,     // "nav": the links between documents
};

// Open flags of a module (given when the module is added to the base).
enum : int32_t {
  vsOpenCreate = 0x1,     // create missing archives and databases; open for writing
  vsOpenWrite = 0x2,      // as above, except the attachment archive and "nav"; no word indexes
  vsOpenLoginKind2 = 0x4, // ask the login list for a session without file
};

// One record database of a module: its kind, its engine name with the module
// folder in front ("<folder>/law"), and whether its files may be created.
class vsModuleDb : public vStatus {
 public:
  vsModuleDb(int32_t kind, const char* moduleFolder, int32_t create);

  int32_t getKind() const { return kind; }
  // The sort key of the module's database list.
  const int32_t* kindKey() const { return &kind; }
  // The module folder with a trailing separator and the kind's name, without
  // extension: the name given to the engine.
  const vString& getPath() const { return path; }
  int32_t canCreate() const { return create; }

  // Opens the database with the engine in mode "o" (closing whatever the
  // engine had open). A missing dictionary is written from the one built into
  // the program when the database may be created; missing data and key files
  // are then created empty, all or none, existing ones are never truncated;
  // the dictionary of a new database takes its name once its files are
  // made. A database that could not be made is left as it was found. 1 when
  // the database is open.
  // On failure the error goes to the sink unless the sink already holds one:
  // an error the caller carries is never erased.
  int32_t open(vStatus* sink);

  // The dictionary built into the program for a kind, null for "doctext".
  static const char* kindName(int32_t kind);

 private:
  // With the database open: makes its files when its first data file is
  // missing, all of them or none, adding their names to made. False with
  // the error on sink.
  bool makeMissingFiles(vStatus& sink, std::vector<std::string>& made);
  // Makes a database whose dictionary is missing: its files, then its
  // dictionary, which is written last. False with the error on sink, and
  // nothing of it made.
  bool makeDatabase(vStatus& sink);

  int32_t kind;
  vString path;
  int32_t create;
};

// One sort order of a module: a set of document numbers found by two keys
// (first key 1 and the mask kind for the masks read from the database).
class vsSortedSet : public vLongSet {
 public:
  vsSortedSet(int32_t key1 = 0, int32_t key2 = 0) : vLongSet(1, 4), key1(key1), key2(key2) {}
  int32_t key1;
  int32_t key2;
};

class vsModule : public vSortedArray {
 public:
  // Reads the description file (made absolute against the program folder)
  // and the three folders; the files stay closed until openFiles.
  vsModule(const char* descriptionPath, const char* sourcePath, const char* archivePath,
           const char* imagesPath, int32_t openFlags);
  // Deletes the scheme, the link types and the lists; does not close the
  // archives and word indexes (closeFiles does).
  ~vsModule() override;

  vsModule(const vsModule&) = delete;
  vsModule& operator=(const vsModule&) = delete;

  // The three databases sorted by kind.
  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;
  vsModuleDb* getDatabase(int32_t kind);

  // Takes a login session for the module folder, opens (or, when the flags
  // allow, creates) the archives and the word indexes. 1 when the module has
  // no error afterwards; else 0 with the reason: the session file that
  // cannot be made, the folder another process holds for itself
  // (erLoginInUse), or the damaged description's file. A module opened for
  // reading only, in a folder it may not write, takes a session without a
  // file (vsOpenLoginKind2 is added to its flags) and reads.
  int32_t openFiles();
  // Closes the archives, deletes the word indexes, the sort orders and the
  // sort key sets. 1 when the module has no error afterwards.
  int32_t closeFiles();

  // Delete the archive's object and files and create it empty; the new
  // archive or null (its error then on the module).
  vsDocArchive* createTextArchive();
  vsDocArchive* createAttachArchive();
  vsDocArchive* createCardArchive();
  vsDocArchive* createGalleryArchive();

  // Sets the three folders (made absolute; the archive folder with a
  // trailing separator).
  void setPaths(const char* sourcePath, const char* archivePath, const char* imagesPath);

  // "\"<name> (<folder>)\"".
  vString getTitle() const;
  vsTemplate* getMainTemplate();
  vsLinkTypeList* getLinkTypes();
  vsScheme* getScheme() { return scheme.get(); }

  // The kept key set with the same three field ids and reverse flag,
  // else a copy of the given one, kept and returned.
  vsSortSpec* findSortSpec(const vsSortSpec& spec);
  // The kept key set with the same three field ids and reverse flag, or null.
  vsSortSpec* keptSortSpec(const vsSortSpec& spec);
  // Deletes the sorted-list cache, the files of the kept key sets and
  // the key sets.
  void clearSortSpecs();
  int32_t getSortSpecCount() const { return sortSpecs.getCount(); }

  // Whether the module with that id belongs to this one's view: with an empty
  // info-share list only the own id; else the ids of the list.
  bool isInfoShare(int32_t moduleId) const;

  // The first sort order with both keys, else the first one, null when none.
  vsSortedSet* findSortOrder(int32_t key1, int32_t key2);
  // The first sort order with exactly both keys, or null.
  vsSortedSet* findSortOrderExact(int32_t key1, int32_t key2);
  // Adds a sort order (owned); the order list keeps insertion order.
  vsSortedSet* addSortOrder(int32_t key1, int32_t key2);
  // The sort order at index (0 .. getSortOrderCount() - 1), in insertion order.
  vsSortedSet* sortOrderAt(int32_t index) { return sortOrders.item(index); }
  void clearSortOrders() { sortOrders.deleteAll(); }
  int32_t getSortOrderCount() const { return sortOrders.getCount(); }

  // Stores the current local time as the last use (atomic; may run outside
  // the base lock).
  void touch();
  uint32_t getLastUse() const { return lastUse.load(); }

  int32_t getId() const { return id; }
  // The sort key of the module base's list.
  const int32_t* idKey() const { return &id; }
  const vString& getName() const { return name; }
  const vString& getQuotedName() const { return quotedName; }
  const vString& getDescriptionPath() const { return descriptionPath; }
  const vString& getFolder() const { return folder; }
  const vString& getSourcePath() const { return sourcePath; }
  const vString& getArchivePath() const { return archivePath; }
  const vString& getImagesPath() const { return imagesPath; }
  const vString& getCodePage() const { return codePage; }
  const vString& getExclude() const { return exclude; }
  bool hasInfoShare() const { return !infoShare.isEmpty(); }
  bool isActive() const { return filesOpen != 0; }
  int32_t getOpenFlags() const { return openFlags; }

  vsDocArchive* getTextArchive() { return textArchive.get(); }
  vsDocArchive* getAttachArchive() { return attachArchive.get(); }
  vsDocArchive* getCardArchive() { return cardArchive.get(); }
  vsDocArchive* getGalleryArchive() { return galleryArchive.get(); }

  // The word index of kind vsIndexHeaders ("indexhdr.dct") or vsIndexTexts
  // ("indextxt"); null for another kind, while closed, or when the module was
  // opened for writing.
  vsWordIndex* getWordIndex(int32_t kind);

  vsVersionInfo& getVersionInfo() { return versionInfo; }

  // The sorted document list "mailkey.rs1" (pairs of 32-bit document
  // number and rank, without the file's first word); null when the module
  // has none. The open only notes that it is to be read: the file, eight
  // bytes per document, is read at the first call after it, so that opening
  // a module costs the same whatever its size.
  vMemStream* getBufferStream();
  // Sets the list held in memory (null: none) and drops a pending read.
  void setBufferStream(std::unique_ptr<vMemStream> stream);
  // The list is read from the module's folder at the next getBufferStream.
  void readBufferStreamLater();

  // The request service's sorted-list cache (owned; deleted by clearSortSpecs).
  vStatus* getSortCache() { return sortCache.get(); }
  void setSortCache(std::unique_ptr<vStatus> cache);

  // Settings kept for the request service.
  int32_t getShowStatusIcon() const { return showStatusIcon; }
  int32_t getStatusField() const { return statusField; }
  int32_t getTextUpload() const { return textUpload; }
  int32_t getIndexNames() const { return indexNames; }
  int32_t getIndexTexts() const { return indexTexts; }
  int32_t getIndexNavigator() const { return indexNavigator; }
  int32_t getLatin() const { return latin; }
  int32_t getMinWordLen() const { return minWordLen; }
  int32_t getSortField() const { return sortField; }
  int32_t getParent() const { return parent; }
  // The friend module ids in order ("ModuleFriend1" ... up to the first 0).
  const vRawArray<int32_t>& getFriends() const { return friends; }
  int32_t getWeb() const { return web; }
  void setWeb(int32_t on) { web = on; }
  int32_t getWebAccessFree() const { return webAccessFree; }
  void setWebAccessFree(int32_t on) { webAccessFree = on; }
  uint32_t getWebAccessStart() const { return webAccessStart; }
  uint32_t getWebAccessEnd() const { return webAccessEnd; }
  void setWebAccessTimes(uint32_t start, uint32_t end) {
    webAccessStart = start;
    webAccessEnd = end;
  }

 private:
  // The login session of openFiles; false with the reason on the module.
  bool takeLogin();
  using ArchiveSlot = std::unique_ptr<vsDocArchive>;
  // Archive kinds in the order openFiles and closeFiles walk them.
  enum ArchiveKind { arText = 0, arAttach = 1, arCard = 2, arGallery = 3 };
  ArchiveSlot& slot(ArchiveKind kind);
  vString archiveFile(ArchiveKind kind) const;
  vsDocArchive* createArchive(ArchiveKind kind);
  // False, with erFileOpen naming it, when a folder on the way to the
  // archive's file exists but is not a folder.
  bool archiveFolderUsable(const vString& file);
  void readSettings(vIniFile& ini);
  // Keeps in `damage` why the description cannot be this module's: not a
  // regular file of its own, no module number, or counts it cannot hold.
  void checkDescription();

  int32_t id = 0;
  vStatus damage; // set by checkDescription; openFiles refuses with it
  vString descriptionPath;
  vString name;
  vString quotedName;
  vString folder;
  vString sourcePath;
  vString archivePath;
  vString imagesPath;
  vString codePage;
  vString infoShare;
  int32_t showStatusIcon = 0;
  int32_t openFlags = 0;
  int32_t filesOpen = 0;
  ArchiveSlot textArchive;
  ArchiveSlot attachArchive;
  ArchiveSlot cardArchive;
  ArchiveSlot galleryArchive;
  std::atomic<uint32_t> lastUse{0};
  vArrayOf<vsSortedSet> sortOrders;
  vArray sortSpecs; // of vsSortSpec
  std::unique_ptr<vStatus> sortCache;
  std::unique_ptr<vsLinkTypeList> linkTypes;
  std::unique_ptr<vsWordIndex> textIndex;   // "indextxt", kind 4
  std::unique_ptr<vsWordIndex> headerIndex; // "indexhdr.dct", kind 3
  int32_t webAccessFree = 0;
  vsVersionInfo versionInfo;
  uint32_t webAccessStart = 0;
  uint32_t webAccessEnd = 0;
  int32_t latin = 0;
  int32_t indexNames = 1;
  int32_t indexTexts = 1;
  int32_t indexNavigator = 1;
  int32_t textUpload = 1;
  int32_t web = 0;
  vString exclude;
  int32_t sortField = 0;
  vRawArray<int32_t> friends;
  int32_t parent = 0;
  int32_t minWordLen = 3;
  int32_t statusField = 0;
  std::unique_ptr<vsScheme> scheme;
  std::unique_ptr<vMemStream> bufferStream;
  bool bufferStreamPending = false;
  // Requests of several sessions may ask for the list at once.
  std::mutex bufferStreamLock;
};
