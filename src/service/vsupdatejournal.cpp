#include "service/vsupdatejournal.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/varcstream.h"
#include "foundation/vcodepage.h"
#include "foundation/vcryptstream.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vprogramdir.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"

// The journal file "<number>.ulg", from the outside in:
//
//   1. a zlib stream (deflate level 6, window bits 15: header, deflate data,
//      Adler-32 trailer), written through vDeflateStream with 4096-byte
//      buffers;
//   2. inside it, the enciphered form of vEncStream (vcryptstream.h: the
//      text, 7 - m filler bytes and the byte m = length mod 8, then three
//      DES-CBC passes from a zero chain, encrypt K1, decrypt K2, encrypt K1,
//      with K1, K2 = DES_string_to_2keys(passPhrase(bare file name)));
//   3. inside that, INI text in code page 1251 as vIniSection::write makes it:
//      per section "[name]" CR LF, its lines "key=value" CR LF in key order,
//      then an empty line CR LF.
//
// The key comes from the file's own name, which anyone can read: the coding
// only keeps the journal from being read or edited as plain text. It is
// obfuscation, not protection, and the journal holds nothing secret.
//
// Section names are "<begun>/<date>/<module id>", all unsigned decimal; begun
// is the time the section was begun, in seconds since 1901-01-01. A save
// leaves out every section begun more than keepSeconds before it.

namespace {

// Guards the list of open journals, every journal's sections while they are
// changed, loaded or saved, and the files themselves: stages may be marked
// from the reception's worker threads, and two runs must not rewrite one
// file at the same time.
std::recursive_mutex& journalLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The open journals in the order they were opened; the last is current.
std::vector<vsUpdateJournal*>& openJournals() {
  static std::vector<vsUpdateJournal*> list;
  return list;
}

uint32_t nowSeconds() {
  vDateTime now;
  now.setNow();
  return now.getSeconds();
}

// The leading decimal number of a section name; 0 when it does not start
// with a digit.
uint32_t leadingNumber(const char* name) {
  uint32_t n = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) n = n * 10 + uint32_t(*p - '0');
  return n;
}

const char* bareNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

} // namespace

vsUpdateJournal::vsUpdateJournal() : vIniFile(static_cast<vStream*>(nullptr)) {}

vsUpdateJournal::~vsUpdateJournal() {
  close();
}

const char* vsUpdateJournal::keyText(vsJournalKey key) {
  static const std::vector<std::string> texts = [] {
    const char* utf8[] = {
        "Пополнение",      "Подготовка",
        "Распаковка",      "Документы",
        "Индекс названий", "Индекс текстов",
        "Навигатор",       "Галерея",
        "Вставки",         "Полнота базы",
        "Статус",          "Имя модуля",
        "К-во документов", "Контроль документов",
        "К-во текстов",    "Контроль текстов",
        "Система",         "Версия",
        "Закончено",
    };
    std::vector<std::string> out;
    for (const char* t : utf8) out.push_back(vToCp1251(t));
    return out;
  }();
  const size_t i = size_t(key);
  return i < texts.size() ? texts[i].c_str() : "";
}

const char* vsUpdateJournal::extensionFor(const char* programName) {
  return programName != nullptr && strcasecmp(programName, "vq") == 0 ? "ulq" : "ulg";
}

namespace {

// The base's database folder; a base that names none keeps its databases
// beside the program (never the file system's root).
vString baseJournalFolder() {
  vString folder = dbsGetEnginePath();
  if (folder.isEmpty())
    if (vsModuleBase* base = vsModuleBase::instance()) folder = base->getProgramFolder();
  return folder;
}

} // namespace

uint32_t vsUpdateJournal::installationNumber() {
  const vString engine = baseJournalFolder();
  return uint32_t(
      crc32(0, reinterpret_cast<const Bytef*>(engine.c_str()), uInt(engine.getLength())));
}

vString vsUpdateJournal::passPhrase(const char* bareName) {
  vString phrase("UpdateJournal:");
  phrase.append(bareName != nullptr ? bareName : "");
  return phrase;
}

void vsUpdateJournal::open(const char* folderName, uint32_t fileNumber) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  close();
  folder.assign(folderName != nullptr ? folderName : "");
  if (!folder.isEmpty() && folder.c_str()[folder.getLength() - 1] != '/') folder.append("/");
  number = fileNumber;
  extension.assign(extensionFor(vProgramName().c_str()));
  load();
}

void vsUpdateJournal::openPath(const char* fullPath) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  close();
  const char* bare = bareNameOf(fullPath != nullptr ? fullPath : "");
  folder.assign(fullPath != nullptr ? fullPath : "", int32_t(bare - (fullPath ? fullPath : "")));
  if (folder.isEmpty() && *bare != '\0') folder.assign("./");
  number = uint32_t(std::strtoul(bare, nullptr, 10));
  const char* dot = std::strrchr(bare, '.');
  extension.assign(dot != nullptr ? dot + 1 : "");
  load();
}

void vsUpdateJournal::openBase() {
  open(baseJournalFolder().c_str(), installationNumber());
}

void vsUpdateJournal::load() {
  openJournals().push_back(this);
  opened = true;
  // Without a folder (no module base) the run is recorded in memory only:
  // never into the process's current folder, nor the root.
  if (folder.isEmpty()) {
    path.clear();
    return;
  }
  path.format("%s%u.%s", folder.c_str(), number, extension.c_str());
  auto* file = new vFileStream(-1, 4096);
  if (!file->openRead(path.c_str())) {
    delete file;
    return;
  }
  // The decoding streams own what lies under them.
  auto* inflate = new vInflateStream(file, 4096, 15);
  vDecStream decoded(inflate, passPhrase(bareNameOf(path.c_str())).c_str());
  // The reader stops at the end of the data or at the first damaged part;
  // what it read before stays, and sections without a name are dropped.
  vIniFile loaded(&decoded);
  while (loaded.getCount() > 0) {
    vIniSection* section = loaded.item(0);
    loaded.removeAt(0);
    add(section);
  }
}

bool vsUpdateJournal::save() {
  const uint32_t now = nowSeconds();
  setNumber(vsJournalKey::finished, now);
  if (path.isEmpty()) return false;
  auto temp = std::make_unique<vTempFileStream>(folder.c_str(), 4096);
  if (!temp->isOpen()) return false;
  bool ok;
  {
    // Each stream owns the one under it until getPipe gives it back finished.
    auto* deflate = new vDeflateStream(temp.get(), 6, 4096, 15);
    vEncStream coded(deflate, passPhrase(bareNameOf(path.c_str())).c_str());
    ok = true;
    for (int32_t i = 0; ok && i < getCount(); ++i) {
      vIniSection* section = item(i);
      if (uint64_t(now) > uint64_t(leadingNumber(section->name().c_str())) + keepSeconds &&
          section->name() != currentSection)
        continue;
      ok = section->write(&coded) && !coded.isError();
    }
    vStream* under = coded.getPipe(); // ends the enciphered text
    ok = ok && under == deflate && !coded.isError() && !deflate->isError();
    if (deflate->getPipe() == nullptr) ok = false; // ends the zlib stream
    ok = ok && !deflate->isError();
    delete deflate;
  }
  ok = ok && !temp->isError() && temp->commit(path.c_str());
  return ok;
}

bool vsUpdateJournal::close() {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  if (!opened) return true;
  bool ok = true;
  if (isModified()) {
    // A file that cannot be written loses this run's changes: the journal is
    // a record of the run, never a reason for it to fail.
    ok = save();
    setModified(false);
  }
  auto& list = openJournals();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == this) {
      list.erase(it);
      break;
    }
  }
  deleteAll();
  currentSection.clear();
  opened = false;
  return ok;
}

void vsUpdateJournal::beginSection(int32_t moduleId, uint32_t date) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  currentSection.format("%u/%u/%u", nowSeconds(), date, uint32_t(moduleId));
  setText(vsJournalKey::system, vProgramName().c_str());
  vString version;
  vString special;
  uint32_t privateBuild = 0;
  vGetVersionInfo(version, special, privateBuild);
  version.append(" ");
  version.append(special);
  setText(vsJournalKey::version, version.c_str());
}

void vsUpdateJournal::setValue(vsJournalKey key, const char* value) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  setString(currentSection.c_str(), keyText(key), value);
}

void vsUpdateJournal::setStage(vsJournalKey key, bool done) {
  setValue(key, done ? "OK" : "Missed");
}

void vsUpdateJournal::setNumber(vsJournalKey key, uint32_t value) {
  vString text;
  text.format("%u", value);
  setValue(key, text.c_str());
}

void vsUpdateJournal::setText(vsJournalKey key, const char* text) {
  setValue(key, text != nullptr ? text : "");
}

bool vsUpdateJournal::isUnset(vsJournalKey key) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  return getString(currentSection.c_str(), keyText(key), "").isEmpty();
}

vsUpdateJournal* vsUpdateJournal::current() {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  return openJournals().empty() ? nullptr : openJournals().back();
}

void vsUpdateJournal::markStage(vsJournalKey key, bool done) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  if (vsUpdateJournal* j = current()) j->setStage(key, done);
}

void vsUpdateJournal::markNumber(vsJournalKey key, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  if (vsUpdateJournal* j = current()) j->setNumber(key, value);
}

void vsUpdateJournal::markText(vsJournalKey key, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  if (vsUpdateJournal* j = current()) j->setText(key, text);
}

bool vsUpdateJournal::isMarked(vsJournalKey key) {
  std::lock_guard<std::recursive_mutex> guard(journalLock());
  vsUpdateJournal* j = current();
  return j != nullptr && !j->isUnset(key);
}
