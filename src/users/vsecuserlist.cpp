/*
 * Moves the sorted user list between memory and three outside forms: the binary stream, the INI
 * exchange file and the tab-separated text. Each of these operations first takes the list's lock
 * through ListLock, shared when it only reads the list and exclusive when it changes it, and
 * returns false if the wait fails. Both imports build one new vSecUser per section or line and
 * pass it to merge, which decides between updating and adding. The lookups take no lock
 * themselves. A standard exception is logged and becomes a false result.
 */
#include "users/vsecuserlist.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"

namespace {

// Holds the list's lock, exclusive or shared, for one operation.
class ListLock {
 public:
  // Inside this body the name lock means the parameter, not the member, though both refer to the
  // same object. A failed wait does not throw, so the caller must test ok() before it touches the
  // list.
  ListLock(vRWLock& lock, bool exclusive) : lock(lock), exclusive(exclusive) {
    held = exclusive ? lock.lockExclusive(vSecUserList::lockWaitMs)
                     : lock.enterShared(vSecUserList::lockWaitMs);
  }
  // Releases in the same mode that was taken, and does nothing after a failed wait, since the lock
  // was never held.
  ~ListLock() {
    if (!held) return;
    if (exclusive)
      lock.unlockExclusive();
    else
      lock.leaveShared();
  }
  bool ok() const { return held; }

 private:
  vRWLock& lock;
  bool exclusive;
  bool held;
};

// Both exports pass "export" and both imports pass "import", so the log line does not tell the INI
// form from the text form.
void logException(const char* what) {
  vLogFormat(5, "Exception at vSecUserList::%s. Continue...", what);
}

vString dateText(uint32_t seconds) {
  vDateTime d;
  d.setSeconds(seconds);
  return d.formatDate();
}

// The letters come in a fixed order: read plus copy gives "RC", and a word with no rights gives an
// empty string.
vString rightLetters(uint32_t word) {
  vString s;
  if (word & vRightRead) s.appendChar('R');
  if (word & vRightWrite) s.appendChar('W');
  if (word & vRightAdmin) s.appendChar('X');
  if (word & vRightCopy) s.appendChar('C');
  if (word & vRightAttach) s.appendChar('A');
  return s;
}

// Fields of a text line: split at tabs, runs of tabs one separator, each
// field trimmed.
std::vector<vString> splitFields(const vString& line) {
  std::vector<vString> out;
  const char* p = line.c_str();
  while (*p) {
    const char* tab = strchr(p, '\t');
    size_t n = tab ? size_t(tab - p) : strlen(p);
    // Only a field of no characters at all is skipped. A lone blank is trimmed to an empty field
    // that keeps its place: "a \t \tb" gives "a", "" and "b", while "a\t\tb" gives only "a" and
    // "b".
    if (n) {
      vString f(p, int32_t(n));
      f.trim();
      out.push_back(f);
    }
    if (!tab) break;
    p = tab + 1;
  }
  return out;
}

} // namespace

vSecUserList::vSecUserList() : vSortedArray(10, 10) {}

vSecUserList::~vSecUserList() = default;

// Compares byte by byte in upper case. The closing zero takes part in the comparison, so "ann"
// sorts before "ANNA", and "Ann" equals "ANN".
int vSecUserList::compare(const void* a, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char p = vCharUpper(*x), q = vCharUpper(*y);
    if (p != q) return p < q ? -1 : 1;
    if (!p) return 0;
  }
}

// Since the order rests on this text, a user's login must not change to a different key while the
// user is in the list, or searches may miss it.
const void* vSecUserList::getKey(vStatus* item) {
  return static_cast<vSecUser*>(item)->getLogin().c_str();
}

// A null login is searched for as the empty string.
vSecUser* vSecUserList::findByLogin(const char* login) {
  return static_cast<vSecUser*>(findItem(login ? login : ""));
}

// Walks the whole list, because it is ordered by login and not by number. Passing a user as
// excluded tests whether somebody else has the id; null excludes nobody.
vSecUser* vSecUserList::findById(uint32_t id, const vSecUser* excluded) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (user(i) != excluded && user(i)->getID() == id) return user(i);
  return nullptr;
}

bool vSecUserList::get(vStream* stream) {
  nextUserId = 1;
  ListLock held(guard, true);
  if (!held.ok()) return false;
  try {
    // Runs only once the lock is held, so a failed wait leaves the old users in place. From here
    // on a failure ends with an empty list.
    deleteAll();
    maxUserId = 0;
    vSecUser::setReferenceTime(vUserNow());
    uint32_t magic = 0, count = 0;
    if (!stream->readLong(magic) || (magic != vUserListMagic && magic != vUserListMagicOld) ||
        !stream->readString(listPrefix, 1u << 20) || !stream->readLong(count)) {
      // A wrong magic is no error of the stream, so there may be nothing to copy; erFileRead then
      // makes sure the list reports one.
      if (!copyError(*stream) || !isError()) setError(erFileRead);
      vSecUser::setReferenceTime(0);
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      auto* u = new vSecUser;
      if (!u->get(stream)) {
        copyError(*u);
        delete u;
        deleteAll();
        vSecUser::setReferenceTime(0);
        return false;
      }
      if (magic == vUserListMagicOld) u->grantAttachToAll();
      // Noted before add, so even a record dropped for its duplicate login counts toward the
      // largest number.
      noteId(u->getID());
      if (!add(u)) delete u;
    }
    vSecUser::setReferenceTime(0);
    return true;
  } catch (const std::exception&) {
    logException("get");
    deleteAll();
    return false;
  }
}

bool vSecUserList::put(vStream* stream) {
  ListLock held(guard, false);
  if (!held.ok()) return false;
  try {
    // The current magic is written whatever was read, so a list loaded in the old form, with its
    // attachments right already granted, is saved in the new one. Count and records are written
    // under one lock and therefore agree.
    if (!stream->writeInt(vUserListMagic) || !listPrefix.put(stream) ||
        !stream->writeInt(uint32_t(getCount())))
      return copyError(*stream), false;
    for (int32_t i = 0; i < getCount(); ++i)
      if (!user(i)->put(stream)) {
        // The user's own error is the more precise one; without it the failure is taken to be the
        // stream's.
        vStatus& from = user(i)->isError() ? static_cast<vStatus&>(*user(i)) : *stream;
        copyError(from);
        return false;
      }
    return true;
  } catch (const std::exception&) {
    logException("put");
    return false;
  }
}

// Takes ownership of incoming on every path: it ends up in the list or is deleted, so callers must
// not use it afterwards. An existing user is updated in place, which keeps pointers to it valid.
void vSecUserList::merge(vSecUser* incoming) {
  vSecUser* existing = findByLogin(incoming->getLogin().c_str());
  if (existing) {
    // The login text may differ in letter case; the key is the same.
    existing->assign(*incoming, true);
    delete incoming;
  } else if (!add(incoming)) {
    delete incoming;
  }
}

bool vSecUserList::exportIni(vIniFile& ini, vProgressSink* sink) {
  ListLock held(guard, false);
  if (!held.ok()) return false;
  try {
    if (sink) sink->begin(this, getCount());
    for (int32_t i = 0; i < getCount(); ++i) {
      vSecUser* u = user(i);
      const char* s = u->getLogin().c_str();
      ini.setString(s, "fullName", u->getFullName().c_str());
      ini.setString(s, "type", u->getType().c_str());
      ini.setInt(s, "ID", int32_t(u->getID()));
      ini.setInt(s, "system", u->getSystem());
      ini.setString(s, "description", u->getDescription().c_str());
      ini.setString(s, "decPassword", hexEncode(u->getDigest()).c_str());
      ini.setBool(s, "isSuper", u->getIsSuper() != 0);
      ini.setBool(s, "isExpired", u->getIsExpired() != 0);
      ini.setString(s, "Expires", dateText(u->getExpires()).c_str());
      for (int32_t m = 0; m < u->moduleCount(); ++m) {
        vString key;
        // The low 16 bits of a rights word are the module id, so a word ending in 0x000A gets the
        // key "10".
        key.format("%d", int32_t(u->moduleAt(m) & 0xFFFF));
        ini.setString(s, key.c_str(), rightLetters(u->moduleAt(m)).c_str());
      }
      vProgressSetPos(sink, this, i);
    }
    if (sink) sink->end(this);
    return true;
  } catch (const std::exception&) {
    logException("export");
    return false;
  }
}

// An exception part-way keeps the users merged so far, and with replace the earlier ones are
// already gone.
bool vSecUserList::importIni(vIniFile& ini, bool replace, vProgressSink* sink) {
  ListLock held(guard, true);
  if (!held.ok()) return false;
  try {
    if (replace) deleteAll();
    if (sink) sink->begin(this, ini.getCount());
    for (int32_t i = 0; i < ini.getCount(); ++i) {
      auto* u = new vSecUser(*ini.item(i));
      noteId(u->getID());
      merge(u);
      vProgressSetPos(sink, this, i);
    }
    if (sink) sink->end(this);
    return true;
  } catch (const std::exception&) {
    logException("import");
    return false;
  }
}

bool vSecUserList::exportText(const char* path, vProgressSink* sink) {
  vFileStream file;
  if (!file.open(path, vFileStream::modeWrite | vFileStream::flagPrivate))
    return copyError(file), false;
  ListLock held(guard, false);
  if (!held.ok()) return false;
  try {
    // A first pass collects the module ids of all users, so that every line carries the same
    // groups in ascending order. If one user has module 3 and another module 7, both lines list 3
    // and 7.
    std::set<uint32_t> modules;
    for (int32_t i = 0; i < getCount(); ++i)
      for (int32_t m = 0; m < user(i)->moduleCount(); ++m)
        modules.insert(user(i)->moduleAt(m) & 0xFFFF);
    const char* header =
        "Login\tName\tDescription\tSystem\tIsAdmin\tIsExpired\tExpiresDate\tType\tID\tPassword\t"
        "hashPassword\tmodID\tR\tW\tX\tC\r\n";
    bool ok = file.writeBlock(header, uint32_t(strlen(header)));
    if (sink) sink->begin(this, getCount());
    for (int32_t i = 0; ok && i < getCount(); ++i) {
      vSecUser* u = user(i);
      vString line;
      // The blank before each tab keeps an empty field from vanishing in splitFields. The password
      // column is always just a blank, which makes importLine fall through to the digest.
      line.format("%s \t%s \t%s \t%u \t%u \t%u \t%s \t%s \t%u \t \t%s ", u->getLogin().c_str(),
                  u->getFullName().c_str(), u->getDescription().c_str(), unsigned(u->getSystem()),
                  unsigned(u->getIsSuper()), unsigned(u->getIsExpired()),
                  dateText(u->getExpires()).c_str(), u->getType().c_str(), unsigned(u->getID()),
                  hexEncode(u->getDigest()).c_str());
      for (uint32_t id : modules) {
        auto m = int32_t(id);
        vString group;
        group.format("\t%d\t%s\t%s\t%s\t%s\t%s", m, u->canRead(m) ? "R" : "-",
                     u->canWrite(m) ? "W" : "-", u->canAdminister(m) ? "X" : "-",
                     u->canCopy(m) ? "C" : "-", u->canAttach(m) ? "A" : "-");
        line += group;
      }
      line += "\r\n";
      ok = file.writeBlock(line.c_str(), uint32_t(line.getLength()));
      vProgressSetPos(sink, this, i);
    }
    if (sink) sink->end(this);
    // The file is closed here only if every write succeeded, and a failing close fails the export
    // as well.
    ok = ok && file.close();
    if (!ok) copyError(file);
    return ok;
  } catch (const std::exception&) {
    logException("export");
    return false;
  }
}

void vSecUserList::importLine(const vString& line) {
  std::vector<vString> f = splitFields(line);
  if (f.empty()) return;
  // A short line is accepted: missing fields read as an empty text or as 0.
  auto text = [&](size_t i) { return i < f.size() ? f[i].c_str() : ""; };
  auto number = [&](size_t i) { return uint32_t(strtoul(text(i), nullptr, 10)); };
  auto* u = new vSecUser;
  u->setFields(text(0), text(1), text(2), int32_t(number(3)), number(4), text(7), number(8));
  uint32_t expires = vUserNoExpiry;
  // The value is set again because a date that cannot be parsed must end as no expiry, whatever
  // the parser left in it.
  if (!vUserParseDate(text(6), expires)) expires = vUserNoExpiry;
  u->setExpires(expires);
  u->setExpired(number(5));
  // Password (a lone blank when none), then the digest in hexadecimal.
  if (f.size() > 9 && !f[9].isEmpty())
    u->setPassword(f[9].c_str());
  else
    u->setDigest(hexDecode(text(10)));
  // Fields 0 to 10 describe the user; the module groups start at 11.
  size_t at = 11;
  while (at < f.size()) {
    auto id = int32_t(strtol(f[at].c_str(), nullptr, 10));
    auto is = [&](size_t k, const char* letter) {
      return at + k < f.size() && strcmp(f[at + k].c_str(), letter) == 0;
    };
    bool attach = at + 5 >= f.size() || is(5, "A");
    u->setModuleRights(id, is(1, "R"), is(2, "W"), is(3, "X"), is(4, "C"), attach);
    // A group has six fields if the sixth is "A" or "-", otherwise five. In "7 R - - C 9" the
    // sixth is the next module id, so the step is 5. Each round moves on by at least five, so the
    // loop ends.
    at += (at + 5 < f.size() && (is(5, "A") || strcmp(f[at + 5].c_str(), "-") == 0)) ? 6 : 5;
  }
  merge(u);
}

bool vSecUserList::importText(const char* path, bool replace, vProgressSink* sink) {
  vFileStream file;
  if (!file.openRead(path)) return copyError(file), false;
  ListLock held(guard, true);
  if (!held.ok()) return false;
  try {
    if (replace) deleteAll();
    // Progress counts bytes of the file here, as the number of users is not known beforehand.
    if (sink) sink->begin(this, file.getSize());
    vString line;
    for (;;) {
      // The last line may end without a line break.
      bool more = file.readLine(line, 1u << 16);
      if (!more && file.isError() && !file.isEndOfFile()) break;
      line.trim();
      // The first 22 characters identify the header line, so a file without one is read from its
      // first line.
      if (!line.isEmpty() && strncmp(line.c_str(), "Login\tName\tDescription", 22) != 0)
        importLine(line);
      vProgressSetPos(sink, this, file.getPosition());
      if (!more) break;
    }
    if (sink) sink->end(this);
    return true;
  } catch (const std::exception&) {
    logException("import");
    return false;
  }
}
