/*
 * Keeps spelling word lists in text files, checks words against them and offers similar words. A
 * file holds a title line and then one word a line, with CR LF between lines; open reads it whole
 * into memory, and a table of 256 offsets lets find start at the right first letter. The set asks
 * its enabled dictionaries in order through suggest, which needs just find and next, so words
 * added in memory are looked up in the same way as those of a file. Added words reach the personal
 * file through merge, which relies on both lists being in byte order.
 */
#include "docwindows/vspelldict.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/vcodepage.h"
#include "foundation/vdirlock.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"

namespace {

constexpr const char* kSection = "Orpho";
constexpr const char* kCrLf = "\r\n";
// Marks the end of a list in merge. std::string compares bytes as unsigned, so this sorts after
// any word whose first byte is lower, and the list that still has words goes on being written.
const std::string kSentinel(1, '\xFF');

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(vCharUpper(uint8_t(c)));
  return out;
}
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(vCharLower(uint8_t(c)));
  return out;
}
std::string str(const vString& s) {
  return std::string(s.c_str(), size_t(s.getLength()));
}
bool beginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The endings cut off for a stem, longest first, in the order tried.
const std::vector<std::string>& endings() {
  static const std::vector<std::string> table = [] {
    const char* utf8[] = {"ТЬСЯ", "АЛИ", "АМИ", "ЕМИ", "ЕТЕ", "ЕШЬ", "ИЛА", "ИЛИ", "ИЛЕ",
                          "ИМИ",  "ИТЕ", "ИШЬ", "ЕГО", "ОГО", "ОМУ", "ТСЯ", "ЫМИ", "ЫТЕ",
                          "ЯМИ",  "АЛ",  "АЯ",  "ЕЕ",  "ИЕ",  "ИИ",  "ИЛ",  "ИЮ",  "ИЯ",
                          "ЛА",   "ОЕ",  "ОЮ",  "АМ",  "ЕМ",  "ЕТ",  "ИМ",  "ИТ",  "ОМ",
                          "ЫМ",   "ЯМ",  "СЬ",  "СЯ",  "ТЬ",  "УЮ",  "ЫЕ",  "ЫЮ",  "Ь"};
    // The dictionaries are single-byte CP1251, so the UTF-8 literals are converted once, on first
    // use. After that a byte count in vMakeSpellStem is also a letter count.
    std::vector<std::string> out;
    for (const char* e : utf8) out.push_back(vToCp1251(e));
    return out;
  }();
  return table;
}
const std::string& vowels() {
  static const std::string v = vToCp1251("УЕЫАОЭЯИЮ");
  return v;
}
const std::string& consonants() {
  static const std::string c = vToCp1251("ЙМВХКНТ");
  return c;
}

// An empty file reads successfully as an empty string. After a failure out may already be resized,
// so its content must not be used; open clears it.
bool readWhole(const char* path, std::string& out) {
  vFileStream f(-1, 0x10000);
  if (!f.openRead(path)) return false;
  const int32_t size = f.getSize();
  if (size < 0) return false;
  out.assign(size_t(size), '\0');
  const bool ok = size == 0 || f.readExact(out.data(), uint32_t(size));
  f.close();
  return ok;
}

// Keeps the final slash, so that a file name can be appended directly: a/b.voc gives a/, a bare
// name gives an empty string.
vString folderOf(const char* path) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of('/');
  return vString(slash == std::string::npos ? "" : p.substr(0, slash + 1).c_str());
}

// Writes the bytes over the file through a temporary file in its folder.
bool writeWhole(const char* path, const std::string& data) {
  vTempFileStream temp(folderOf(path).c_str(), 0x10000);
  if (!temp.writeBlock(data.data(), uint32_t(data.size()))) return false;
  return temp.commitAndClose(path);
}

} // namespace

// ------------------------------------------------------------ stems and case

vString vMakeSpellStem(const vString& word) {
  // The stem is returned in upper case, and suggest relies on that when it compares it with
  // upper-cased lines. The first matching ending decides: СТОЛАМИ loses АМИ and gives СТОЛ, while
  // ДАЛИ would have one letter left without АЛИ and comes back whole.
  const std::string w = upper(str(word));
  const size_t n = w.size();
  if (n < 3) return vString(w.c_str());
  for (const std::string& e : endings()) {
    if (n > e.size() && w.compare(n - e.size(), e.size(), e) == 0) {
      // A matching ending ends the search even when it may not be cut.
      return vString((n - e.size() > 2 ? w.substr(0, n - e.size()) : w).c_str());
    }
  }
  // No ending of the table matched, so the last two letters decide. ДОМОВ has more than four
  // letters and ends in a vowel and a listed consonant, which gives ДОМ; КНИГА ends in a vowel
  // after a consonant and loses one letter, which gives КНИГ.
  const char a = w[n - 2], b = w[n - 1];
  const bool aVowel = vowels().find(a) != std::string::npos;
  const bool bVowel = vowels().find(b) != std::string::npos;
  const bool bConsonant = consonants().find(b) != std::string::npos;
  if (aVowel && (bConsonant || bVowel) && n > 4) return vString(w.substr(0, n - 2).c_str());
  if (bVowel && n > 3) return vString(w.substr(0, n - 1).c_str());
  return vString(w.c_str());
}

vString vSpellRestoreCase(const vString& word, const vString& variant) {
  const std::string w = str(word);
  // A byte that vCharUpper leaves unchanged counts as upper case, whether or not it is a capital
  // letter.
  auto isUpper = [](char c) { return vCharUpper(uint8_t(c)) == uint8_t(c); };
  vString out(variant);
  if (!w.empty() && isUpper(w[0])) {
    // The second letter tells a word in capitals from a capitalized one. A word of one capital
    // letter counts as capitalized, and a word starting in lower case gets the variant back as it
    // was given.
    if (w.size() > 1 && isUpper(w[1])) return out.toUpper();
    out.toLower();
    return out.capitalizeSentences();
  }
  return out;
}

// ------------------------------------------------------------ one dictionary

vSpellDictionary::vSpellDictionary(const char* fileName, bool shared) : file(fileName) {
  if (shared) {
    std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The lock is named after the bare file name, so the same file reached through different
    // folder paths asks for a lock of the same name. Without shared there is no lock, and the
    // other methods test for that.
    lock = std::make_unique<vDirLock>(name.c_str());
  }
}

vSpellDictionary::vSpellDictionary() = default;

// The copy gets its own lock object of the same name, but neither the loaded bytes nor the open
// state, so it must be opened itself before next can read from it.
vSpellDictionary::vSpellDictionary(const vSpellDictionary& other)
    : vStatus(), file(other.file), title(other.title), enabled(other.enabled) {
  std::memcpy(index, other.index, sizeof index);
  lockWait = other.lockWait;
  if (other.lock) lock = std::make_unique<vDirLock>(other.lock->getName().c_str());
}

vSpellDictionary::~vSpellDictionary() {
  close();
}

vString vSpellDictionary::sidecarName() const {
  std::string name = str(file);
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('/');
  // A dot counts only after the last slash: x/words.voc gives x/words.hsh, while a.b/words keeps
  // its folder and gives a.b/words.hsh.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  name += ".hsh";
  return vString(name.c_str());
}

bool vSpellDictionary::open() {
  if (opened) return true;
  clearError();
  // The shared lock is kept until close, not just for the read, so a writer using the same lock
  // waits while this dictionary is open. Each failure below must leave it released.
  if (lock) {
    if (!lock->lockShared(lockWait)) {
      setError(erFileOpen, file.c_str());
      return false;
    }
    locked = true;
  }
  if (!readWhole(file.c_str(), bytes)) {
    setError(erFileOpen, file.c_str());
    bytes.clear();
    if (locked) lock->unlock();
    locked = false;
    return false;
  }
  if (!loadIndex()) buildIndex();
  const size_t end = bytes.find(kCrLf);
  title.assign(bytes.substr(0, end == std::string::npos ? bytes.size() : end).c_str());
  // The cursor stands at the CR LF that ends the last line handed out, or at the end of the bytes.
  // Here that line is the title, so next would give the first word.
  cursor = end == std::string::npos ? bytes.size() : end;
  opened = true;
  return true;
}

// Title and index stay in place; only the text and the lock are given up. A later find opens the
// file again by itself, whereas next just returns false.
void vSpellDictionary::close() {
  if (!opened && !locked) return;
  opened = false;
  bytes.clear();
  bytes.shrink_to_fit();
  if (locked && lock) lock->unlock();
  locked = false;
}

// Leaves the dictionary closed, even if it was open before, but with its title loaded. The set
// depends on that title to look up the enabled setting.
bool vSpellDictionary::canOpen() {
  const bool ok = open();
  close();
  return ok;
}

bool vSpellDictionary::loadIndex() {
  std::string side;
  if (!readWhole(sidecarName().c_str(), side) || side.size() != sizeof index) return false;
  // The entries are gathered aside and copied when the whole table has passed, so a rejected
  // sidecar does not leave a half-filled index. They are stored low byte first, whatever the
  // machine's byte order.
  uint32_t read[256];
  for (int b = 0; b < 256; ++b) {
    const auto* p = reinterpret_cast<const uint8_t*>(side.data()) + b * 4;
    read[b] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Every entry must point at the CR LF before a line of its byte.
    if (read[b] == 0) continue;
    const size_t at = read[b];
    if (at + 2 >= bytes.size() || bytes[at] != '\r' || bytes[at + 1] != '\n' ||
        vCharUpper(uint8_t(bytes[at + 2])) != b)
      return false;
  }
  std::memcpy(index, read, sizeof index);
  return true;
}

void vSpellDictionary::buildIndex() {
  std::memset(index, 0, sizeof index);
  size_t at = bytes.find(kCrLf);
  while (at != std::string::npos && at + 2 < bytes.size()) {
    const uint8_t b = vCharUpper(uint8_t(bytes[at + 2]));
    // Only the first line of each letter is kept, under its upper-case byte, because find
    // upper-cases the word before it looks here. Empty lines have no first letter and are passed
    // over.
    if (bytes[at + 2] != '\r' && index[b] == 0) index[b] = uint32_t(at);
    at = bytes.find(kCrLf, at + 2);
  }
}

bool vSpellDictionary::readLineAt(size_t at, vString& out, size_t& after) const {
  // at: a CR LF; the line after it.
  if (at + 2 > bytes.size()) return false;
  const size_t start = at + 2;
  size_t end = bytes.find(kCrLf, start);
  if (end == std::string::npos) end = bytes.size();
  // A CR LF at the very end closes the last word and does not begin another, empty one. An empty
  // line in the middle is still returned, as an empty string.
  if (start == end && end == bytes.size()) return false;
  out.assign(bytes.substr(start, end - start).c_str());
  after = end;
  return true;
}

// Matches a prefix without regard to case, so the result may be longer than the word, and callers
// wanting the exact word must compare. An empty word matches the first line after the title, which
// is how first works. A hit leaves the cursor for next to go on from there; a miss puts it at the
// end.
bool vSpellDictionary::find(const vString& word, vString& out) {
  if (!opened && !open()) return false;
  const std::string w = upper(str(word));
  size_t at = 0;
  if (!w.empty() && index[uint8_t(w[0])] != 0) at = index[uint8_t(w[0])];
  for (at = bytes.find(kCrLf, at); at != std::string::npos; at = bytes.find(kCrLf, at + 2)) {
    const size_t start = at + 2;
    if (bytes.size() - start < w.size()) continue;
    if (upper(std::string_view(bytes).substr(start, w.size())) != w) continue;
    return readLineAt(at, out, cursor);
  }
  cursor = bytes.size();
  return false;
}

bool vSpellDictionary::first(vString& out) {
  return find(vString(""), out);
}

bool vSpellDictionary::next(vString& out) {
  if (!opened) return false;
  return readLineAt(cursor, out, cursor);
}

bool vSpellDictionary::create(const char* newTitle) {
  title.assign(newTitle);
  // Closing first gives up this object's own shared lock before the exclusive one is requested.
  // The dictionary stays closed afterwards, and its next open reads the new file.
  close();
  clearError();
  if (lock) {
    if (!lock->lockExclusive(lockWait)) {
      setError(erFileOpen, file.c_str());
      return false;
    }
  }
  std::string data = str(title) + kCrLf;
  const bool ok = writeWhole(file.c_str(), data);
  if (ok) {
    // A sidecar would name offsets beyond the emptied file.
    vRemoveFile(sidecarName().c_str());
    std::memset(index, 0, sizeof index);
  } else {
    setError(erFileWrite, file.c_str());
  }
  if (lock) lock->unlock();
  return ok;
}

// Walks both sorted lists side by side and builds the new file in memory, writing a word found in
// both once. The file is replaced only after the whole walk, so cancelling leaves it as it was.
// Once the new file is being written the dictionary is closed.
bool vSpellDictionary::merge(vSpellDictionary& source, vProgressSink* sink) {
  if (!opened) open();
  if (isError()) return false;
  uint32_t fresh[256] = {};
  if (sink) sink->begin(this, int32_t(bytes.size()));
  vString text;
  // A source without words leaves nothing to write, and the file is not touched. The target stays
  // open on this path, unlike after a completed merge.
  if (!source.first(text)) return !isError();
  std::string s = str(text);
  std::string t = first(text) ? str(text) : kSentinel;
  bool targetEnded = t == kSentinel;
  std::string out = str(title) + kCrLf;
  auto record = [&](const std::string& w) {
    const uint8_t b = uint8_t(w[0]);
    // The text built so far ends with a CR LF, and the index must point at it. After the title Abc
    // the text is 5 bytes long, so the first word is recorded at 3.
    if (fresh[b] == 0) fresh[b] = uint32_t(out.size() - 2);
  };
  auto write = [&](const std::string& w) {
    if (w.empty()) return;
    record(w);
    out += w;
    out += kCrLf;
  };
  bool cancelled = false;
  auto advanceTarget = [&] {
    t = next(text) ? str(text) : kSentinel;
    if (t == kSentinel) targetEnded = true;
    // The cursor is a byte offset, in the same units as the size given to begin. A zero answer
    // from the sink asks to stop.
    if (sink && sink->setPos(this, int32_t(cursor)) == 0) cancelled = true;
  };
  while (!cancelled && !(t == kSentinel && s == kSentinel)) {
    if (t == s) {
      write(s);
      s = source.next(text) ? str(text) : kSentinel;
      advanceTarget();
    } else if (t > s) {
      write(s);
      s = source.next(text) ? str(text) : kSentinel;
    } else {
      if (!targetEnded) write(t);
      advanceTarget();
    }
  }
  if (cancelled) {
    setError(erUserBreak);
    return false;
  }
  // Everything needed is in out by now, so the text can go, and the shared lock must go before the
  // exclusive one is requested.
  close();
  if (lock) {
    if (!lock->lockExclusive(lockWait, sink)) {
      setError(erFileOpen, file.c_str());
      return false;
    }
  }
  bool ok = writeWhole(file.c_str(), out);
  if (!ok) {
    setError(erFileWrite, file.c_str());
  } else {
    std::memcpy(index, fresh, sizeof index);
    std::string side(sizeof index, '\0');
    // Low byte first, as loadIndex reads it: the offset 0x0102 is stored as 02 01 00 00.
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 4; ++k) side[size_t(b * 4 + k)] = char((fresh[b] >> (8 * k)) & 0xFF);
    // Without its sidecar the index is built at every open: still right.
    if (!writeWhole(sidecarName().c_str(), side)) vRemoveFile(sidecarName().c_str());
  }
  if (lock) lock->unlock();
  return ok;
}

bool vSpellDictionary::suggest(const vString& word, vSpellVariants& variants) {
  vString entry;
  // In a sorted list a word comes before its longer forms, so if it is present it is the first
  // prefix match, and one comparison settles it.
  if (find(word, entry) && entry.compareNoCase(word.c_str()) == 0) return true;
  const vString stem = vMakeSpellStem(word);
  if (!find(stem, entry)) return false;
  const std::string prefix = str(stem);
  for (;;) {
    variants.insert(lower(str(entry)));
    // The count includes what earlier dictionaries put in, since check hands the same variants on.
    // It is tested after the insert, so a dictionary that knows the stem adds at least its first
    // match.
    if (variants.size() >= 10) break;
    if (!next(entry) || !beginsWith(upper(str(entry)), prefix)) break;
  }
  return false;
}

// ------------------------------------------------------------ words of a run

vSpellMemoryDictionary::vSpellMemoryDictionary() {
  setEnabled(true);
}

void vSpellMemoryDictionary::addWord(const vString& word) {
  const std::string w = upper(str(word));
  auto it = std::lower_bound(words.begin(), words.end(), w);
  // Inserting at the lower bound keeps the words sorted and free of duplicates. The binary search
  // in find and the walk in merge both depend on that order.
  if (it == words.end() || *it != w) words.insert(it, w);
}

bool vSpellMemoryDictionary::find(const vString& word, vString& out) {
  const std::string w = upper(str(word));
  auto it = std::lower_bound(words.begin(), words.end(), w);
  // The lower bound is the first word not less than w, so if any word has this prefix, it is this
  // one. The position then moves past it, so that next continues with the following word.
  at = size_t(it - words.begin());
  if (it == words.end() || !beginsWith(*it, w)) return false;
  out.assign(it->c_str());
  ++at;
  return true;
}

bool vSpellMemoryDictionary::first(vString& out) {
  at = 0;
  return next(out);
}

bool vSpellMemoryDictionary::next(vString& out) {
  if (at >= words.size()) return false;
  out.assign(words[at++].c_str());
  return true;
}

// ------------------------------------------------------------ the set

vSpellDictionaries::vSpellDictionaries(const char* settingsFile, const char* defaultFolder) {
  // The order is fixed: the added words at 0, the personal dictionary at 1, the general ones from
  // 2. The loop in save and setGeneralDictionaries count on it.
  items.push_back(std::make_unique<vSpellMemoryDictionary>());
  vString personalName = folderOf(settingsFile);
  personalName.append("private.voc");
  auto personal = std::make_unique<vSpellDictionary>(personalName.c_str(), false);
  if (!personal->canOpen()) {
    // An existing file that does not read is kept aside, never overwritten.
    if (vFileExists(personalName.c_str())) {
      // Tries .bad, then .bad1 up to .bad999, and remembers the name that worked. If no move
      // succeeds the file is still there, and the test below then keeps create from replacing it.
      for (int i = 0; i < 1000; ++i) {
        std::string to = str(personalName) + ".bad" + (i ? std::to_string(i) : "");
        if (!vFileExists(to.c_str()) && vMoveFile(personalName.c_str(), to.c_str())) {
          aside.assign(to.c_str());
          break;
        }
      }
    }
    if (!vFileExists(personalName.c_str())) personal->create(vToCp1251("Личный словарь").c_str());
  }
  personal->setEnabled(true);
  items.push_back(std::move(personal));

  vIniFile ini(settingsFile);
  folder = ini.getString(kSection, "Path", defaultFolder ? defaultFolder : "");
  if (!folder.isEmpty()) folder = vFolderWithSeparator(folder.c_str());
  for (auto& d : scanFolder(folder.c_str())) {
    // The personal file may lie inside the scanned folder; without this test it would be in the
    // set twice.
    if (d->fileName().compare(personalName.c_str()) == 0) continue;
    d->setEnabled(ini.getBool(kSection, d->getTitle().c_str(), true));
    items.push_back(std::move(d));
  }
}

vSpellDictionaries::~vSpellDictionaries() {
  flushAddedWords();
}

// Returns closed dictionaries with their titles read, leaving out files that cannot be opened.
// Errors while walking the folder raise no exception and end the walk with what was found so far.
std::vector<std::unique_ptr<vSpellDictionary>> vSpellDictionaries::scanFolder(const char* folder) {
  std::vector<std::unique_ptr<vSpellDictionary>> found;
  if (!folder || !*folder) return found;
  std::vector<std::string> paths;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = lower(it->path().extension().string());
    if (ext == ".voc") paths.push_back(it->path().string());
  }
  // Directory iteration has no defined order. Sorting keeps the order of the dictionaries, and so
  // of the lookups in check, the same from run to run.
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    auto d = std::make_unique<vSpellDictionary>(p.c_str(), true);
    if (d->canOpen()) found.push_back(std::move(d));
  }
  return found;
}

void vSpellDictionaries::save(vIniFile& ini) const {
  ini.setString(kSection, "Path", folder.c_str());
  for (size_t i = 2; i < items.size(); ++i)
    ini.setString(kSection, items[i]->getTitle().c_str(), items[i]->isEnabled() ? "True" : "False");
}

bool vSpellDictionaries::save(const char* settingsFile) const {
  vIniFile ini(settingsFile);
  save(ini);
  return ini.save();
}

void vSpellDictionaries::openAll() {
  // A dictionary that fails to open is switched off, so that check passes over it instead of
  // trying the file again for every word.
  for (auto& d : items)
    if (d->isEnabled() && !d->open()) d->setEnabled(false);
}

void vSpellDictionaries::closeAll() {
  for (auto& d : items)
    if (d->isEnabled()) d->close();
  flushAddedWords();
}

bool vSpellDictionaries::flushAddedWords() {
  if (items.size() < 2 || added()->count() == 0) return true;
  const bool ok = personal()->merge(*added(), nullptr);
  // merge can return with the personal dictionary still open, for instance when it stops early, so
  // it is closed here in either case. The added words are dropped only after a successful merge
  // and otherwise wait for the next attempt.
  personal()->close();
  if (ok) added()->clear();
  return ok;
}

bool vSpellDictionaries::check(const vString& word, vSpellVariants& variants) {
  for (auto& d : items) {
    if (!d->isEnabled()) continue;
    if (d->suggest(word, variants)) {
      // One dictionary knowing the word is enough, so suggestions collected from earlier ones are
      // thrown away. If none knows it, the variants from all enabled dictionaries remain for the
      // caller.
      variants.clear();
      return true;
    }
  }
  return false;
}

// The word is held in memory until flushAddedWords, but check finds it at once, because the added
// words are asked first.
void vSpellDictionaries::addWord(const vString& word) {
  added()->addWord(word);
}

void vSpellDictionaries::setGeneralDictionaries(
    std::vector<std::unique_ptr<vSpellDictionary>>& list, const char* newFolder) {
  folder.assign(newFolder ? newFolder : "");
  // Destroys the previous general dictionaries and keeps the first two entries. The minimum stops
  // resize from growing a shorter list with null pointers. Ownership of the new ones passes to the
  // set, and they are not opened here.
  items.resize(std::min<size_t>(items.size(), 2));
  for (auto& d : list) items.push_back(std::move(d));
  list.clear();
}
