#include "storage/vsmodule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "foundation/vhostpath.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "searchcore/vswordindex.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore.h"
#include "storage/vskeylist.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

std::atomic<vsTextIndexMaker> textIndexMaker{nullptr};

} // namespace

void vsSetTextIndexMaker(vsTextIndexMaker maker) {
  textIndexMaker.store(maker);
}

void vsRefuseWordIndexDamage(vsWordIndex& index, bool keepsCombinedLists) {
  // Only a module that shares information keeps combined word lists; in any
  // other a mask file of the header alone is a mask file cut short.
  if (!keepsCombinedLists) index.refuseForeignPostings();
}

std::vector<vsWordIndexProblem> vsCheckWordIndexes(const char* folderName) {
  const vString folder = vFolderWithSeparator(folderName);
  bool keepsCombinedLists = false;
  for (vDirEnum e((folder + "*.mdf").c_str(), vDirEnum::kindFiles); e.next();) {
    vIniFile description(e.getPath().c_str());
    if (!description.getString("InfoShare", "Modules", "").isEmpty()) keepsCombinedLists = true;
  }
  std::vector<vsWordIndexProblem> problems;
  for (const char* name : {"indexhdr", "indextxt", "keywords"}) {
    const vString base = folder + name;
    if (!vFileExists((base + ".dct").c_str()) && !vFileExists((base + ".msk").c_str())) continue;
    vsWordIndex index(base.c_str());
    // The keywords belong to the texts index, which never keeps them as a
    // combined list.
    vsRefuseWordIndexDamage(index, keepsCombinedLists && std::strcmp(name, "keywords") != 0);
    index.checkPostings();
    vStatus damage;
    if (index.reportDamage(damage)) continue;
    problems.push_back({base, damage});
  }
  return problems;
}

namespace {

// The built-in dictionaries, as resources of the program: type "DBD", id 421
// for "law" and 640 for "nav".
constexpr uint32_t kLawDictionaryId = 421;
constexpr uint32_t kNavDictionaryId = 640;
constexpr char kDictionaryType[] = "DBD";

void registerDictionaries() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto& law = dbLawDictionary();
    const auto& nav = dbNavDictionary();
    vRegisterResource(kLawDictionaryId, kDictionaryType, law.data(), uint32_t(law.size()));
    vRegisterResource(kNavDictionaryId, kDictionaryType, nav.data(), uint32_t(nav.size()));
  });
}

vString unixPath(const char* text) {
  vString s(text ? text : "");
  s.setUnixStyle(true);
  return s;
}

// Archive geometry: a reserve of 128 bytes per document; volumes of 5 MB
// (attachments: as large as a 32-bit offset allows).
constexpr uint32_t kArchiveReserve = 128;
constexpr uint32_t kVolumeSize = 0x500000;
constexpr uint32_t kAttachVolumeSize = 0x7FFFFFFF;

} // namespace

// ---------------------------------------------------------------- vsModuleDb

const char* vsModuleDb::kindName(int32_t kind) {
  switch (kind) {
    case dbLaw:
      return "law";
    case dbDocText:
      return "doctext";
    case dbNav:
      return "nav";
    default:
      return "";
  }
}

vsModuleDb::vsModuleDb(int32_t kind, const char* moduleFolder, int32_t create)
    : kind(kind), path(unixPath(moduleFolder)), create(create) {
  path.addTrailingSeparator();
  path.append(kindName(kind));
}

bool vsModuleDb::makeMissingFiles(vStatus& sink, std::vector<std::string>& made) {
  const char* firstData = kind == dbLaw ? "mail.d00" : kind == dbNav ? "nav.d00" : nullptr;
  if (firstData == nullptr) return true;
  // The first data file says the files are there: they are made only when
  // it is missing, and then only those that are missing; a file that exists
  // is never truncated, so that a half-present database loses nothing it
  // still has. The first data file is made last, so that its name on the
  // disk means every other file is there whole.
  if (vFileExists((path.getDirectory() + firstData).c_str())) return true;
  const int files = dbFileCount();
  std::vector<int> missing;
  std::vector<std::string> names;
  int firstNo = -1;
  for (int i = 0; i < files; ++i) {
    std::string name;
    if (dbFileName(i, name) != 0 || vFileExists(name.c_str())) continue;
    const size_t slash = name.find_last_of('/');
    if (name.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, firstData) ==
        0) {
      firstNo = i;
      continue;
    }
    missing.push_back(i);
    names.push_back(name);
  }
  if (firstNo >= 0) {
    std::string name;
    dbFileName(firstNo, name);
    missing.push_back(firstNo);
    names.push_back(name);
  }
  const bool readOnly = (dbOptions() & DBO_READONLY) != 0;
  if (readOnly) d_clearoption(DBO_READONLY);
  dbClearFailedFile();
  const int status = d_makedbfiles(missing.data(), int(missing.size()));
  if (readOnly) d_setoption(DBO_READONLY);
  if (status == 0) {
    made.insert(made.end(), names.begin(), names.end());
    return true;
  }
  // The file named is the one the system refused, else the database.
  const std::string& refused = dbFailedFile();
  if (!sink.isError())
    sink.setError(erFileWrite, refused.empty() ? path.c_str() : refused.c_str(), status);
  return false;
}

bool vsModuleDb::makeDatabase(vStatus& sink) {
  // The dictionary is written beside its place under a database name of
  // its own ("law-new"); opened under that name the engine makes the
  // database's files under their own names (the dictionary names them
  // within its folder). Only then does the dictionary take its name, and
  // the folder is synced after it: a dictionary under the database's name
  // is a database whole. A failure removes what was made (files a power
  // failure left of an earlier attempt, whole, are taken as they are).
  registerDictionaries();
  const uint32_t id = kind == dbLaw ? kLawDictionaryId : kNavDictionaryId;
  const vString dictionary = path + ".dbd";
  const vString madePath = path + "-new";
  const vString madeDictionary = madePath + ".dbd";
  std::vector<std::string> made;
  // What a power failure left of an earlier attempt's dictionary goes
  // first (the writer's own new file beside it, "law-new.dbd.<tag>").
  vRemoveFiles((madeDictionary + ".*").c_str());
  bool ok = vExtractResource(id, kDictionaryType, madeDictionary.c_str());
  if (!ok) sink.setError(erFileWrite, dictionary.c_str(), errno);
  if (ok) {
    const int opened = d_opendb(madePath.c_str(), "o");
    if (opened != 0 && !sink.isError()) sink.setError(erDbError, path.c_str(), opened);
    ok = opened == 0 && makeMissingFiles(sink, made);
    d_closedb();
  }
  bool moved = false;
  if (ok) {
    moved = vMoveFile(madeDictionary.c_str(), dictionary.c_str());
    ok = moved && vSyncFolderOf(dictionary.c_str());
    if (!ok) sink.setError(erFileWrite, dictionary.c_str(), errno);
  }
  if (!ok) {
    vRemoveFile(moved ? dictionary.c_str() : madeDictionary.c_str());
    for (const std::string& name : made) vRemoveFile(name.c_str());
  }
  return ok;
}

int32_t vsModuleDb::open(vStatus* caller) {
  // The open's own errors gather here; the caller gets the first one only
  // when it holds none, so that an error it already carries is never lost.
  vStatus own;
  vStatus* sink = &own;
  const auto done = [&](int32_t result) {
    if (caller != nullptr && own.isError() && !caller->isError()) caller->copyError(own);
    return result;
  };

  vString dictionary(path);
  dictionary.append(".dbd");
  if (!vFileExists(dictionary.c_str())) {
    // "doctext" has no built-in dictionary; the others are written only when
    // the database may be created.
    if (!create || kind == dbDocText) return done(0);
    if (!makeDatabase(*sink)) return done(0);
  }

  const int opened = d_opendb(path.c_str(), "o");
  if (opened != 0) {
    // The engine's reporter may have put the error on another session (the
    // holder of the base lock); the caller must still see the failure.
    if (!sink->isError()) sink->setError(erDbError, path.c_str(), opened);
    return done(0);
  }

  // A dictionary whose database lacks its first data file (a file lost, or
  // files made by an earlier version cut off) gets the missing files.
  std::vector<std::string> made;
  if (create && !makeMissingFiles(*sink, made)) {
    d_closedb();
    return done(0);
  }
  return done(sink->isError() ? 0 : 1);
}

// ------------------------------------------------------------------ vsModule

vsModule::vsModule(const char* description, const char* source, const char* archive,
                   const char* images, int32_t flags)
    : vSortedArray(10, 10), openFlags(flags) {
  descriptionPath = vsModuleBase::absolutePath(description);
  vIniFile ini(descriptionPath.c_str());

  id = ini.getInt("Module", "Id", 0);
  name = ini.getString("Module", "Name", "");
  codePage = ini.getString("Module", "CodePage", "windows-1251");
  quotedName.assign("\"");
  quotedName.append(name);
  quotedName.append("\"");
  showStatusIcon = ini.getBool("Module", "ShowStatusIcon", false) ? 1 : 0;
  statusField = ini.getInt("Module", "StatusField", 0);
  folder = descriptionPath.getDirectory();
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  setPaths(source, archive, images);

  add(new vsModuleDb(dbLaw, folder.c_str(), openFlags));
  add(new vsModuleDb(dbDocText, folder.c_str(), 0));
  add(new vsModuleDb(dbNav, folder.c_str(), openFlags & vsOpenCreate));

  scheme = std::make_unique<vsScheme>(descriptionPath.c_str());
  touch();

  readSettings(ini);
  checkDescription();
}

void vsModule::checkDescription() {
  // A link is refused too: it would make another file (and its folder's
  // neighbours) this module's description.
  struct stat st;
  if (::lstat(vHostPath(descriptionPath.c_str()).c_str(), &st) != 0)
    damage.setError(erFileOpen, descriptionPath.c_str(), errno);
  else if (!S_ISREG(st.st_mode))
    damage.setError(erFileOpen, descriptionPath.c_str(), S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
  else if (id <= 0)
    damage.setError(erFileRead, descriptionPath.c_str(), id);
  else if (scheme->isError())
    damage.setError(scheme->getCode(), scheme->getText(), scheme->getValue());
}

vsModule::~vsModule() = default;

void vsModule::readSettings(vIniFile& ini) {
  minWordLen = ini.getInt("Index", "MinWordLen", 3);
  latin = ini.getBool("Index", "Latin", false) ? 1 : 0;
  indexNames = ini.getBool("Index", "Name", true) ? 1 : 0;
  indexTexts = ini.getBool("Index", "Text", true) ? 1 : 0;
  indexNavigator = ini.getBool("Index", "Navigator", true) ? 1 : 0;
  textUpload = ini.getBool("Module", "TextUpload", true) ? 1 : 0;
  exclude = ini.getString("Index", "Exclude", "");
  sortField = ini.getInt("Scheme", "SortField", 0);

  webAccessFree = 0;
  webAccessStart = 0;
  webAccessEnd = 0;

  vString key;
  for (int32_t i = 1; i <= 254; ++i) {
    key.format("%s%d", "ModuleFriend", i);
    const int32_t friendId = ini.getInt("Friends", key.c_str(), 0);
    if (friendId == 0) break;
    friends.add(friendId);
  }
  const vString modules = ini.getString("InfoShare", "Modules", "");
  if (!modules.isEmpty()) infoShare.format(";%s;", modules.c_str());
  parent = ini.getInt("Friends", "ModuleParent", id);
}

int vsModule::compare(const void* a, const void* b) {
  return *static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b);
}

const void* vsModule::getKey(vStatus* item) {
  return static_cast<vsModuleDb*>(item)->kindKey();
}

vsModuleDb* vsModule::getDatabase(int32_t kind) {
  return static_cast<vsModuleDb*>(findItem(&kind));
}

void vsModule::setPaths(const char* source, const char* archive, const char* images) {
  sourcePath = vsModuleBase::absolutePath(source);
  archivePath = vsModuleBase::absolutePath(archive);
  archivePath.addTrailingSeparator();
  imagesPath = vsModuleBase::absolutePath(images);
}

vString vsModule::getTitle() const {
  vString title;
  vString bare(folder);
  bare.removeTrailingSeparator();
  title.format("\"%s (%s)\"", name.c_str(), bare.c_str());
  return title;
}

vsTemplate* vsModule::getMainTemplate() {
  return scheme ? scheme->getTemplate(0) : nullptr;
}

vsLinkTypeList* vsModule::getLinkTypes() {
  if (!linkTypes) {
    vIniFile ini(descriptionPath.c_str());
    linkTypes = std::make_unique<vsLinkTypeList>(ini);
  }
  return linkTypes.get();
}

// ------------------------------------------------------------ sort caches

vsSortSpec* vsModule::keptSortSpec(const vsSortSpec& spec) {
  for (int32_t i = 0; i < sortSpecs.getCount(); ++i) {
    auto* kept = static_cast<vsSortSpec*>(sortSpecs.getItem(i));
    bool same = kept->reverse == spec.reverse;
    for (int32_t level = 0; same && level < 3; ++level)
      same = kept->getField(level) == spec.getField(level);
    if (same) return kept;
  }
  return nullptr;
}

vsSortSpec* vsModule::findSortSpec(const vsSortSpec& spec) {
  if (vsSortSpec* kept = keptSortSpec(spec)) return kept;
  auto* copy = new vsSortSpec(spec);
  sortSpecs.add(copy);
  return copy;
}

void vsModule::clearSortSpecs() {
  sortCache.reset();
  for (int32_t i = 0; i < sortSpecs.getCount(); ++i) {
    auto* kept = static_cast<vsSortSpec*>(sortSpecs.getItem(i));
    if (!kept->getFileName().isEmpty()) vRemoveFile(kept->getFileName().c_str());
  }
  sortSpecs.deleteAll();
}

void vsModule::setSortCache(std::unique_ptr<vStatus> cache) {
  sortCache = std::move(cache);
}

void vsModule::setBufferStream(std::unique_ptr<vMemStream> stream) {
  std::lock_guard<std::mutex> hold(bufferStreamLock);
  bufferStream = std::move(stream);
  bufferStreamPending = false;
}

void vsModule::readBufferStreamLater() {
  std::lock_guard<std::mutex> hold(bufferStreamLock);
  bufferStream.reset();
  bufferStreamPending = true;
}

vMemStream* vsModule::getBufferStream() {
  std::lock_guard<std::mutex> hold(bufferStreamLock);
  if (!bufferStreamPending) return bufferStream.get();
  bufferStreamPending = false;
  // Everything after the file's first word.
  const vString listPath = vsSortedListPath(getFolder().c_str());
  vFileStream list(-1, 0x10000);
  if (list.openRead(listPath.c_str())) {
    const int32_t size = list.getSize();
    if (size > 4) {
      list.readInt();
      auto buffer = std::make_unique<vMemStream>(uint32_t(size - 4), 1024);
      if (list.copyTo(buffer.get(), size - 4) || list.isEndOfFile()) {
        buffer->seek(0);
        bufferStream = std::move(buffer);
      }
    } else if (size == 4) {
      bufferStream = std::make_unique<vMemStream>(0, 1024);
    }
    list.close();
  }
  return bufferStream.get();
}

bool vsModule::isInfoShare(int32_t moduleId) const {
  if (infoShare.isEmpty()) return moduleId == id;
  vString needle;
  needle.format(";%d;", moduleId);
  return infoShare.find(needle.c_str()) >= 0;
}

vsSortedSet* vsModule::findSortOrderExact(int32_t key1, int32_t key2) {
  for (int32_t i = 0; i < sortOrders.getCount(); ++i) {
    vsSortedSet* order = sortOrders.item(i);
    if (order->key1 == key1 && order->key2 == key2) return order;
  }
  return nullptr;
}

vsSortedSet* vsModule::findSortOrder(int32_t key1, int32_t key2) {
  if (vsSortedSet* order = findSortOrderExact(key1, key2)) return order;
  return sortOrders.getCount() ? sortOrders.item(0) : nullptr;
}

vsSortedSet* vsModule::addSortOrder(int32_t key1, int32_t key2) {
  auto* order = new vsSortedSet(key1, key2);
  if (!sortOrders.add(order)) {
    delete order;
    return nullptr;
  }
  return order;
}

void vsModule::touch() {
  vDateTime now;
  now.setNow();
  lastUse.exchange(now.getSeconds());
}

vsWordIndex* vsModule::getWordIndex(int32_t kind) {
  if (kind == vsIndexHeaders) return headerIndex.get();
  if (kind == vsIndexTexts) return textIndex.get();
  return nullptr;
}

// ------------------------------------------------------------ archives

vsModule::ArchiveSlot& vsModule::slot(ArchiveKind kind) {
  switch (kind) {
    case arText:
      return textArchive;
    case arAttach:
      return attachArchive;
    case arCard:
      return cardArchive;
    default:
      return galleryArchive;
  }
}

vString vsModule::archiveFile(ArchiveKind kind) const {
  vString name;
  switch (kind) {
    case arText:
      name = archivePath + "arxiv.ad";
      break;
    case arAttach:
      name = archivePath + "attach/attach.ad";
      break;
    case arCard:
      name = archivePath + "cards.ad";
      break;
    default:
      name = imagesPath + "/galery.ad";
      break;
  }
  name.setUnixStyle(true);
  return name;
}

vsDocArchive* vsModule::createArchive(ArchiveKind kind) {
  ArchiveSlot& archive = slot(kind);
  archive.reset();

  const vString file = archiveFile(kind);
  vString mask = file.getPathWithoutExtension();
  mask.append(".*");
  vRemoveFiles(mask.c_str());

  vString where = file.getDirectory();
  if (!vCreateFolder(where.c_str())) return nullptr;

  // The archive is made whole under a name of its own beside its place
  // ("<name>.new.ad", with its hash file) and renamed in, the header last
  // and the folder synced after it: a header under the archive's name is a
  // whole archive, and a failure leaves no file of it (an archive whose
  // header is missing is made again at the next open).
  vString made = file.getPathWithoutExtension();
  made.append(".new.ad");
  vString hash = file.getPathWithoutExtension();
  hash.append(".hsh");
  const auto failed = [&](uint32_t code, const char* text, int32_t value) -> vsDocArchive* {
    setError(code, text, value);
    vRemoveFiles(mask.c_str());
    return nullptr;
  };
  auto fresh = std::make_unique<vsDocArchive>();
  const uint32_t volumeSize = kind == arAttach ? kAttachVolumeSize : kVolumeSize;
  if (!fresh->create(made.c_str(), kArchiveReserve, volumeSize)) {
    const vStatus why(*fresh);
    fresh->close();
    return failed(why.getCode(), why.getText(), why.getValue());
  }
  const vString madeHash = fresh->getHashName();
  fresh->close();
  if (vFileExists(madeHash.c_str()) && !vMoveFile(madeHash.c_str(), hash.c_str()))
    return failed(erArcHeaderWrite, hash.c_str(), errno);
  if (!vMoveFile(made.c_str(), file.c_str()) || !vSyncFolderOf(file.c_str()))
    return failed(erArcHeaderWrite, file.c_str(), errno);
  if (!fresh->update(file.c_str())) {
    setError(fresh->getCode(), fresh->getText(), fresh->getValue());
    return nullptr;
  }
  archive = std::move(fresh);
  return archive.get();
}

vsDocArchive* vsModule::createTextArchive() {
  return createArchive(arText);
}
vsDocArchive* vsModule::createAttachArchive() {
  return createArchive(arAttach);
}
vsDocArchive* vsModule::createCardArchive() {
  return createArchive(arCard);
}
vsDocArchive* vsModule::createGalleryArchive() {
  return createArchive(arGallery);
}

// ------------------------------------------------------------ open and close

bool vsModule::takeLogin() {
  vsLoginList* logins = vsLoginList::global();
  vString bare(folder);
  bare.removeTrailingSeparator();
  if (logins == nullptr) {
    setError(erServe, "no login list");
    return false;
  }
  if (logins->getSession(bare.c_str(), true, (openFlags & vsOpenLoginKind2) != 0) != nullptr)
    return true;
  if (!logins->isError()) {
    // Another computer, or a live process of this one, holds the folder
    // for itself.
    setError(erServe,
             (vToCp1251(" Папка модуля занята другим процессом: ") + bare.c_str()).c_str());
    return false;
  }
  // A reader on a folder it may not write (a read-only disk or share) goes
  // on without a session file: it changes nothing the others must know of.
  const int32_t cause = logins->getValue();
  const bool unwritable = cause == EROFS || cause == EACCES || cause == EPERM;
  if (unwritable && !(openFlags & (vsOpenCreate | vsOpenWrite))) {
    openFlags |= vsOpenLoginKind2;
    if (logins->getSession(bare.c_str(), true, true) != nullptr) return true;
  }
  // The file (or folder) named, and the system's reason.
  vString text(logins->getText());
  if (cause > 0) text.append((std::string(" (") + std::strerror(cause) + ")").c_str());
  setError(logins->getCode(), text.c_str(), cause);
  return false;
}

bool vsModule::archiveFolderUsable(const vString& file) {
  // Every folder on the way that exists must be a folder; one still to be
  // made is fine.
  std::string path(file.c_str());
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat st;
    if (::stat(vHostPath(folder.c_str()).c_str(), &st) != 0) return true;
    if (!S_ISDIR(st.st_mode)) {
      setError(erFileOpen, folder.c_str(), ENOTDIR);
      return false;
    }
  }
  return true;
}

int32_t vsModule::openFiles() {
  if (filesOpen) return 1;
  if (damage.isError()) {
    setError(damage.getCode(), damage.getText(), damage.getValue());
    return 0;
  }

  if (!takeLogin()) return 0;

  if (vsModuleDb* closing = vsStorageSession::getCurrentDatabase()) {
    // A close that cannot bring the committed changes to the disk is
    // reported: the error stays on the module, which then does not open.
    const vString closed(closing->getPath());
    const int status = d_closedb();
    vsStorageSession::setCurrentDatabase(nullptr);
    if (status != 0) setError(erDbError, closed.c_str(), status);
  }

  if (!hasInfoShare()) {
    for (ArchiveKind kind : {arText, arAttach, arCard, arGallery}) {
      ArchiveSlot& archive = slot(kind);
      const vString file = archiveFile(kind);
      // Archives written by the original may be named in capitals.
      vString onDisk;
      const bool present = vFindPathNoCase(file.c_str(), onDisk);
      if (present) {
        auto opened = std::make_unique<vsDocArchive>();
        if (opened->reset(file.c_str())) {
          archive = std::move(opened);
        } else {
          // An archive that exists but does not open (damaged, or locked
          // past the wait) keeps its files: the error stays on the module,
          // which then does not open.
          setError(opened->getCode(), opened->getText(), opened->getValue());
        }
      }
      // A missing archive is an empty one, but only in a folder: a file or
      // anything else in the folder's place is damage, never an archive
      // without documents.
      if (!present && !archiveFolderUsable(file)) continue;
      const int32_t mayCreate = kind == arAttach ? (openFlags & vsOpenCreate)
                                                 : (openFlags & (vsOpenCreate | vsOpenWrite));
      if (!archive && !present && mayCreate) createArchive(kind);
    }
  }

  if (!(openFlags & vsOpenWrite)) {
    headerIndex = std::make_unique<vsWordIndex>((folder + "indexhdr.dct").c_str());
    const auto texts = folder + "indextxt";
    const vsTextIndexMaker maker = textIndexMaker.load();
    textIndex.reset(maker ? maker(texts.c_str()) : new vsWordIndex(texts.c_str()));
    for (vsWordIndex* index : {headerIndex.get(), textIndex.get()}) {
      vsRefuseWordIndexDamage(*index, hasInfoShare());
      index->setLatin(latin);
      index->setMinWordLen(minWordLen);
      index->exclude(exclude.c_str());
    }
  }

  filesOpen = 1;
  return isError() ? 0 : 1;
}

int32_t vsModule::closeFiles() {
  if (vsStorageSession::getCurrentDatabase() != nullptr) {
    // The close brings the committed changes to the disk; one that cannot
    // is a failed write the caller must hear of (the log still holds them).
    const int status = d_closedb();
    if (status != 0 && !isError()) setError(erDbError, folder.c_str(), status);
    vsStorageSession::setCurrentDatabase(nullptr);
  }
  if (!filesOpen) return isError() ? 0 : 1;

  headerIndex.reset();
  textIndex.reset();
  clearSortSpecs();
  sortOrders.deleteAll();
  // Archive changes a request left to its journal's checkpoint reach the
  // disk before their archives close.
  vsCloseArchiveJournal(this);

  for (ArchiveKind kind : {arText, arAttach, arCard, arGallery}) {
    ArchiveSlot& archive = slot(kind);
    if (!archive) continue;
    archive->close();
    if (!isError() && archive->isError())
      setError(archive->getCode(), archive->getText(), archive->getValue());
    archive.reset();
  }

  filesOpen = 0;
  return isError() ? 0 : 1;
}
