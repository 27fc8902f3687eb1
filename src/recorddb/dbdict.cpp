// Dictionary reader and loader, configuration calls, environment and sort table.
#include "recorddb/dbdict.h"

#include "foundation/vfileversion.h"
#include "foundation/vhostpath.h"

#include "recorddb/dbfile.h"
#include "recorddb/dbtask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

const char kSignature[6] = {'V', '3', '.', '0', '0', 0x1A};

int elementSize(char type) {
  switch (type) {
    case 'c':
      return 1;
    case 's':
      return 2;
    case 'i':
    case 'l':
    case 'f':
    case 'd':
      return 4;
    case 'F':
      return 8;
    default:
      return 0;
  }
}

// Wide enough for three dimensions of 32767 and the element size.
int64_t dimProduct(const DbFieldEntry& f) {
  int64_t n = 1;
  for (int d : f.dims)
    if (d > 0) n *= d;
  return n;
}

bool validType(char t) {
  return std::strchr("csilfFdgk", t) != nullptr && t != 0;
}

// Checks that the tables of a dictionary hold together, so that no later
// access through them leaves a slot, a page or a table.
bool checkTables(const DbDictionary& d) {
  const int nf = int(d.files.size()), nr = int(d.records.size()), nfl = int(d.fields.size()),
            ns = int(d.sets.size()), nm = int(d.members.size()), nso = int(d.sorts.size()),
            nk = int(d.keys.size());
  for (const DbFileEntry& f : d.files) {
    if (f.pageSize < 64 || f.pageSize > d.pageSize || f.slots < 1) return false;
    if (f.type == 'd') {
      if (f.slotSize < 6 || 4 + int64_t(f.slots) * f.slotSize > f.pageSize) return false;
    } else if (f.type == 'k') {
      if (f.slots < 3 || f.slotSize < 11 || 10 + int64_t(f.slots) * f.slotSize > f.pageSize)
        return false;
    } else {
      return false;
    }
  }
  for (const DbRecordEntry& r : d.records) {
    if (r.file < 0 || r.file >= nf || d.files[r.file].type != 'd') return false;
    int minData = 6 + ((r.flags & DBR_STAMPS) ? 8 : 0);
    if (r.length > d.files[r.file].slotSize || r.dataOffset < minData || r.dataOffset > r.length)
      return false;
    if (r.fieldCount < -1) return false;
    if (r.fieldCount > 0 && (r.firstField < 0 || r.firstField + r.fieldCount > nfl)) return false;
  }
  int keyed = 0;
  for (const DbFieldEntry& f : d.fields)
    if (f.keyKind != 'n') ++keyed;
  for (int i = 0; i < nfl; ++i) {
    const DbFieldEntry& f = d.fields[i];
    if (f.keyKind != 'n' && f.keyKind != 'd' && f.keyKind != 'u') return false;
    if (!validType(f.type) || f.length < 1) return false;
    for (int dim : f.dims)
      if (dim < 0) return false;
    if (f.record < 0 || f.record >= nr) return false;
    const DbRecordEntry& r = d.records[f.record];
    // A record type's fields follow its first field; compound keys of the
    // type may follow right after the counted fields.
    if (r.fieldCount <= 0 || i < r.firstField) return false;
    if (i >= r.firstField + r.fieldCount && (f.type != 'k' || d.fields[i - 1].record != f.record))
      return false;
    if (f.type == 'k') {
      if (f.offset < 0 || f.offset >= nk || d.keys[f.offset].field != i) return false;
    } else {
      if (f.offset < r.dataOffset || f.offset + f.length > r.length) return false;
      int es = elementSize(f.type);
      if (es && dimProduct(f) * es > f.length) return false;
    }
    if (f.keyKind != 'n') {
      if (f.keyFile < 0 || f.keyFile >= nf || d.files[f.keyFile].type != 'k') return false;
      if (f.keyNo < 0 || f.keyNo >= keyed) return false;
      if (f.length > kMaxKeyLength || 10 + f.length > d.files[f.keyFile].slotSize) return false;
    }
  }
  for (const DbSetEntry& s : d.sets) {
    if (s.owner < 0 || s.owner >= nr) return false;
    int block = 12 + ((s.flags & DBS_STAMPS) ? 4 : 0);
    if (s.ownerOffset < 6 || s.ownerOffset + block > d.records[s.owner].length) return false;
    if (s.memberCount < 0 || s.firstMember < 0 || s.firstMember + s.memberCount > nm) return false;
  }
  for (const DbMemberEntry& m : d.members) {
    if (m.record < 0 || m.record >= nr) return false;
    if (m.offset < 6 || m.offset + 12 > d.records[m.record].length) return false;
    if (m.sortCount < 0 || m.firstSort < 0 || m.firstSort + m.sortCount > nso) return false;
  }
  for (const DbSortEntry& s : d.sorts) {
    if (s.field < 0 || s.field >= nfl || s.set < 0 || s.set >= ns) return false;
    if (d.fields[s.field].type == 'k') return false;
  }
  for (const DbKeyEntry& k : d.keys) {
    if (k.field < 0 || k.field >= nfl || k.component < 0 || k.component >= nfl) return false;
    const DbFieldEntry& cf = d.fields[k.field];
    const DbFieldEntry& comp = d.fields[k.component];
    if (cf.type != 'k' || comp.type == 'k' || comp.type == 'g') return false;
    if (k.offset < 0 || k.offset + comp.length > cf.length) return false;
    if (comp.record != cf.record) return false;
  }
  return true;
}

std::string cutAtZero(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

void addSeparator(std::string& s) {
  if (!s.empty() && !dbIsSeparator(s.back()) && s.back() != ':') s += '/';
}

// Element n (from 0) of a ";" list: a missing element repeats the last one,
// except that a list ending in ";" has none for the missing ones.
bool pathElement(const std::string& list, int n, std::string& out) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    size_t semi = list.find(';', start);
    if (semi == std::string::npos) {
      if (start < list.size()) parts.push_back(list.substr(start));
      break;
    }
    parts.push_back(list.substr(start, semi - start));
    start = semi + 1;
  }
  if (parts.empty()) return false;
  if (n < int(parts.size())) {
    out = parts[n];
  } else {
    if (!list.empty() && list.back() == ';') return false;
    out = parts.back();
  }
  return !out.empty();
}

std::string afterLastColon(const std::string& s) {
  size_t c = s.rfind(':');
  return c == std::string::npos ? s : s.substr(c + 1);
}

// A dictionary or sort table: a regular file only. A folder in its place
// would fail (or throw) on the first read, a FIFO would block the open.
// opened: the state of the file read, taken before it is read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out,
                   struct stat* opened = nullptr) {
  out.clear();
  const int fd = ::open(vHostPath(path.c_str()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (opened) *opened = st;
  while (ok) {
    uint8_t buf[65536];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    out.insert(out.end(), buf, buf + got);
  }
  ::close(fd);
  return ok;
}

void setIgnoreCase(bool on) {
  DbTask& t = dbTask();
  if (!t.sortTable) {
    if (!on) return;
    t.sortTable = std::make_unique<DbSortTable>();
    for (auto& e : *t.sortTable) e = {0, 0, 0, 0};
  }
  for (int c = 'a'; c <= 'z'; ++c) (*t.sortTable)[c][1] = on ? uint8_t(c - 'a' + 'A') : 0;
}

} // namespace

bool dbIsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool dbIsAbsolute(const std::string& path) {
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    i = 2;
  return i < path.size() && dbIsSeparator(path[i]);
}

int dbParseDictionary(const uint8_t* data, size_t size, DbDictionary& out) {
  out = DbDictionary{};
  if (size < kDbdHeaderSize || std::memcmp(data, kSignature, 6) != 0) return S_INCOMPAT;
  out.pageSize = dbGetU16(data + 6);
  for (int i = 0; i < TB_COUNT; ++i) out.count[i] = dbGetU16(data + 8 + 2 * i);
  const size_t need = kDbdHeaderSize + out.count[TB_FILE] * kDbdFileSize +
                      out.count[TB_RECORD] * kDbdRecordSize + out.count[TB_FIELD] * kDbdFieldSize +
                      out.count[TB_SET] * kDbdSetSize + out.count[TB_MEMBER] * kDbdMemberSize +
                      out.count[TB_SORT] * kDbdSortSize + out.count[TB_KEY] * kDbdKeySize;
  if (size < need) return S_INCOMPAT;
  const uint8_t* p = data + kDbdHeaderSize;
  for (int i = 0; i < out.count[TB_FILE]; ++i, p += kDbdFileSize) {
    DbFileEntry f;
    f.name = cutAtZero(p, kDbdNameSize);
    f.fd = -1;
    f.status = 'c';
    f.type = char(p[51]);
    f.slots = dbGetU16(p + 52);
    f.slotSize = dbGetU16(p + 54);
    f.pageSize = dbGetU16(p + 56);
    f.flags = dbGetU16(p + 58) & DBF_STATIC;
    out.files.push_back(f);
  }
  for (int i = 0; i < out.count[TB_RECORD]; ++i, p += kDbdRecordSize)
    out.records.push_back({dbGet16(p), dbGet16(p + 2), dbGet16(p + 4), dbGet16(p + 6),
                           dbGet16(p + 8), dbGet16(p + 10)});
  for (int i = 0; i < out.count[TB_FIELD]; ++i, p += kDbdFieldSize) {
    DbFieldEntry f;
    f.keyKind = char(p[0]);
    f.type = char(p[1]);
    f.length = dbGet16(p + 2);
    for (int k = 0; k < 3; ++k) f.dims[k] = dbGet16(p + 4 + 2 * k);
    f.keyFile = dbGet16(p + 10);
    f.keyNo = dbGet16(p + 12);
    f.offset = dbGet16(p + 14);
    f.record = dbGet16(p + 16);
    f.flags = dbGet16(p + 18);
    out.fields.push_back(f);
  }
  for (int i = 0; i < out.count[TB_SET]; ++i, p += kDbdSetSize)
    out.sets.push_back({dbGet16(p), dbGet16(p + 2), dbGet16(p + 4), dbGet16(p + 6), dbGet16(p + 8),
                        dbGet16(p + 10)});
  for (int i = 0; i < out.count[TB_MEMBER]; ++i, p += kDbdMemberSize)
    out.members.push_back({dbGet16(p), dbGet16(p + 2), dbGet16(p + 4), dbGet16(p + 6)});
  for (int i = 0; i < out.count[TB_SORT]; ++i, p += kDbdSortSize)
    out.sorts.push_back({dbGet16(p), dbGet16(p + 2)});
  for (int i = 0; i < out.count[TB_KEY]; ++i, p += kDbdKeySize)
    out.keys.push_back({dbGet16(p), dbGet16(p + 2), dbGet16(p + 4), dbGet16(p + 6)});
  if (!checkTables(out)) return S_INCOMPAT;
  return 0;
}

// ---- configuration calls ----

int d_settafpath(const char* path) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (dbIsOpen()) return d_reporterror(S_DBOPEN);
  std::string p = path ? path : "";
  if (p.size() > 254) return d_reporterror(S_NAMELEN);
  if (!p.empty() && dbIsSeparator(p.back())) {
    if (p.size() >= 246) {
      char sep = p.back();
      p.resize(244);
      p += sep;
    }
    p += "rurur.taf";
  }
  t.tafpath = p;
  t.tafpathSet = true;
  return dbSetStatus(0);
}

int d_setlogpath(const char* path) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (dbIsOpen()) return d_reporterror(S_DBOPEN);
  std::string p = path ? path : "";
  if (p.size() >= 244) return d_reporterror(S_NAMELEN);
  t.logpath = p;
  t.logpathSet = true;
  return dbSetStatus(0);
}

int d_setctbpath(const char* path) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (dbIsOpen()) return d_reporterror(S_DBOPEN);
  std::string p = path ? path : "";
  if (p.size() >= 255) return d_reporterror(S_NAMELEN);
  addSeparator(p);
  t.ctbpath = p;
  t.ctbpathSet = true;
  return dbSetStatus(0);
}

int d_setoption(int bits) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (bits < 0) {
    t.options2 |= uint32_t(bits) & 0x7FFFFFFFu;
  } else {
    t.options |= uint32_t(bits);
    if (bits & DBO_IGNORECASE) setIgnoreCase(true);
  }
  return dbSetStatus(0);
}

uint32_t dbOptions() {
  return dbTask().options;
}

int dbFileCount(int dbn) {
  if (dbEnter(dbn) != 0) return 0;
  return dbTask().dbs[size_t(dbTask().currDb)].count[TB_FILE];
}

int dbCurrentDatabase() {
  const DbTask& t = dbTask();
  return t.dbs.empty() ? -1 : t.currDb;
}

int dbFileName(int fileNo, std::string& name, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  const DbTask& t = dbTask();
  const DbEntry& db = t.dbs[size_t(t.currDb)];
  if (fileNo < 0 || fileNo >= db.count[TB_FILE]) return d_reporterror(S_NOFILE);
  name = t.files[size_t(db.first[TB_FILE] + fileNo)].name;
  return 0;
}

int d_clearoption(int bits) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (bits < 0) {
    t.options2 &= ~(uint32_t(bits) & 0x7FFFFFFFu);
  } else {
    t.options &= ~uint32_t(bits);
    if (bits & DBO_IGNORECASE) setIgnoreCase(false);
  }
  return dbSetStatus(0);
}

int d_setfiles(int count) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (dbIsOpen()) dbCloseAllFiles();
  if (count >= 1 && count <= 255) t.maxOpen = count;
  return dbSetStatus(0);
}

int d_setpages(int dataPages, int indexPages) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (t.poolsExist) return d_reporterror(S_SETPAGES);
  t.dataPages = dataPages < 8 ? 8 : dataPages;
  t.indexPages = indexPages < 2 ? 2 : indexPages;
  t.leastDataPages = 0;
  return dbSetStatus(0);
}

int d_setfilepages(int leastPages, int indexPages) {
  if (int s = d_setpages(leastPages, indexPages)) return s;
  DbTask& t = dbTask();
  t.leastDataPages = t.dataPages;
  return 0;
}

int d_renfile(const char* dbName, int fileNo, const char* newName) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  std::string db = dbName ? dbName : "";
  for (const DbEntry& e : t.dbs)
    if (e.name == db) return -1; // the database is open: nothing changes, the status stays 0
  for (DbRename& r : t.renames) {
    if (r.db == db && r.file == fileNo) {
      r.name = newName ? newName : "";
      return dbSetStatus(0);
    }
  }
  t.renames.push_back({db, fileNo, newName ? newName : ""});
  return dbSetStatus(0);
}

int d_freerenames() {
  if (int s = dbEnter(NO_DB)) return s;
  dbTask().renames.clear();
  return dbSetStatus(0);
}

int d_setsortentry(int ch, int companion, const char* pair, int weight) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  size_t n = pair ? std::strlen(pair) : 0;
  if (n > 2) return d_reporterror(S_BADCTB);
  if (!t.sortTable) {
    t.sortTable = std::make_unique<DbSortTable>();
    for (auto& e : *t.sortTable) e = {0, 0, 0, 0};
  }
  auto& e = (*t.sortTable)[uint8_t(ch)];
  e[0] = uint8_t(companion);
  e[1] = n > 0 ? uint8_t(pair[0]) : 0;
  e[2] = n > 1 ? uint8_t(pair[1]) : 0;
  e[3] = uint8_t(weight);
  return dbSetStatus(0);
}

// ---- open-time steps ----

int dbReadEnvironment() {
  DbTask& t = dbTask();
  auto env = [](const char* name, std::string& out) {
    const char* v = std::getenv(name);
    if (!v) return false;
    out = v;
    return true;
  };
  std::string v;
  if (!t.dbdpathSet) {
    t.dbdpath.clear();
    if (env("DBDPATH", v)) {
      if (v.size() > 505) return d_reporterror(S_NAMELEN);
      t.dbdpath = v;
    }
  }
  if (!t.dbfpathSet) {
    t.dbfpath.clear();
    if (env("DBFPATH", v)) {
      if (v.size() > 508) return d_reporterror(S_NAMELEN);
      t.dbfpath = v;
    }
  }
  if (!t.ctbpathSet) {
    t.ctbpath.clear();
    if (env("CTBPATH", v)) {
      addSeparator(v);
      if (v.size() > 253) return d_reporterror(S_NAMELEN);
      t.ctbpath = v;
    }
  }
  if (env("DBUSERID", v)) {
    for (char c : v) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80 || !(std::isalnum(u) || c == '_')) return d_reporterror(S_BADUSERID);
    }
    t.userId = v;
  } else {
    if (t.lockMgrInUse) return d_reporterror(S_USERID);
    t.userId = "rurur";
  }
  if (!t.logpathSet) {
    t.logpath.clear();
    if (env("DBLOG", v)) {
      if (v.size() > 243) return d_reporterror(S_NAMELEN);
      t.logpath = v;
    }
  }
  if (!t.tafpathSet) {
    t.tafpath = "rurur.taf";
    if (env("DBTAF", v)) {
      if (v.size() > 254) return d_reporterror(S_NAMELEN);
      if (!v.empty() && dbIsSeparator(v.back())) {
        if (v.size() >= 246) {
          char sep = v.back();
          v.resize(244);
          v += sep;
        }
        v += "rurur.taf";
      }
      t.tafpath = v;
    }
  }
  if (!t.lockmgrSet) {
    t.lockmgr = "lockmgr";
    if (env("LOCKMGR", v)) {
      if (v.size() > 253) return d_reporterror(S_NAMELEN);
      t.lockmgr = v;
    }
  }
  return 0;
}

int dbReadSortTable() {
  DbTask& t = dbTask();
  std::vector<uint8_t> bytes;
  if (!readWholeFile(t.ctbpath + "rurur.ctb", bytes)) {
    if (t.options & DBO_IGNORECASE) setIgnoreCase(true);
    return 0;
  }
  // Lines of at most 19 characters; a zero byte ends a line as "\n" does,
  // carriage returns are dropped, and a longer line goes on as the next one.
  size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    while (i < bytes.size() && line.size() < 19) {
      uint8_t c = bytes[i];
      if (c == '\n' || c == 0) break;
      ++i;
      if (c != '\r') line += char(c);
    }
    if (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == 0)) ++i;
    if (line.empty()) break;
    if (line == "ignorecase") {
      t.options |= DBO_IGNORECASE;
      setIgnoreCase(true);
      continue;
    }
    char ch = 0, companion = 0;
    int weight = 0;
    char pair[3] = {0, 0, 0};
    // A line that does not give all four items is passed over.
    if (std::sscanf(line.c_str(), "%c,%c,%d,%2s", &ch, &companion, &weight, pair) != 4) continue;
    if (int s = d_setsortentry(static_cast<unsigned char>(ch),
                               static_cast<unsigned char>(companion), pair, weight))
      return s;
  }
  if (t.options & DBO_IGNORECASE) setIgnoreCase(true);
  return 0;
}

namespace {

// A database named to the open call, with its dictionary once read.
struct NewDb {
  std::string name, path;
  DbDictionary dict;
};

// Splits the ";"-separated names into folder and database name, each
// checked for length (-35; no name at all -4).
int splitNames(const char* names, std::vector<NewDb>& added) {
  const std::string all = names ? names : "";
  size_t start = 0;
  while (true) {
    size_t semi = all.find(';', start);
    std::string one =
        all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    if (one.size() > 255) return dbSetStatus(S_NAMELEN);
    if (!one.empty()) {
      size_t sep = std::string::npos;
      for (size_t i = 0; i < one.size(); ++i)
        if (dbIsSeparator(one[i])) sep = i;
      if (sep == std::string::npos) sep = one.rfind(':');
      NewDb nd;
      nd.path = sep == std::string::npos ? "" : one.substr(0, sep + 1);
      nd.name = sep == std::string::npos ? one : one.substr(sep + 1);
      if (nd.path.size() > 243 || nd.name.size() > 8 || nd.name.empty())
        return d_reporterror(S_NAMELEN);
      added.push_back(std::move(nd));
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return added.empty() ? d_reporterror(S_INVDB) : 0;
}

// Reads and checks the dictionary of the n-th database opened (relative
// names through the dictionary path's n-th element).
int readDictionary(const DbTask& t, int n, NewDb& nd) {
  std::string p = nd.path + nd.name;
  if (p.size() > 258) return d_reporterror(S_NAMELEN);
  std::string elem;
  if (!dbIsAbsolute(p) && !t.dbdpath.empty() && pathElement(t.dbdpath, n, elem)) {
    addSeparator(elem);
    p = elem + afterLastColon(p);
    if (p.size() > 250) return d_reporterror(S_NAMELEN);
  }
  p += ".dbd";
  // A service that switches between the databases of its modules opens
  // each again and again; its dictionary changes only when the database is
  // made anew (or by hand), which shows in the file's state.
  static std::mutex parsedLock;
  static auto* parsed = new std::map<std::string, std::pair<struct stat, DbDictionary>>;
  struct stat st {};
  if (::stat(vHostPath(p.c_str()).c_str(), &st) == 0) {
    std::lock_guard<std::mutex> guard(parsedLock);
    auto it = parsed->find(p);
    if (it != parsed->end() && vSameFileVersion(it->second.first, st)) {
      nd.dict = it->second.second;
      return 0;
    }
  }
  std::vector<uint8_t> bytes;
  if (!readWholeFile(p, bytes, &st)) return d_reporterror(S_INVDB);
  if (int s = dbParseDictionary(bytes.data(), bytes.size(), nd.dict)) return d_reporterror(s);
  std::lock_guard<std::mutex> guard(parsedLock);
  if (vFileVersionSettled(st))
    (*parsed)[p] = {st, nd.dict};
  else
    parsed->erase(p);
  return 0;
}

// Keyed fields of the databases already open: the first key number of the
// next one.
int keysOpen(const DbTask& t) {
  int keyBase = 0;
  for (const DbEntry& e : t.dbs) {
    int k = 0;
    for (int i = 0; i < e.count[TB_FIELD]; ++i)
      if (t.fields[e.first[TB_FIELD] + i].keyKind != 'n') ++k;
    keyBase = e.keyBase + k;
  }
  return keyBase;
}

// Appends a database's files with their full names: the folder it was
// named with, else the data file path's n-th element.
int appendFiles(DbTask& t, int n, const NewDb& nd) {
  std::string elem;
  const bool haveElem = !t.dbfpath.empty() && pathElement(t.dbfpath, n, elem);
  if (haveElem) addSeparator(elem);
  int status = 0;
  for (DbFileEntry f : nd.dict.files) {
    if (!nd.path.empty() || !t.dbfpath.empty()) {
      std::string full = f.name;
      if (!dbIsAbsolute(full)) full = nd.path + full;
      if (!dbIsAbsolute(full) && haveElem) full = elem + afterLastColon(full);
      if (full.size() > 254) status = d_reporterror(S_NAMELEN);
      f.name = full;
    }
    t.files.push_back(f);
  }
  return status;
}

// Appends a database's record, field, set, member, sort and key tables,
// each index relocated by where the tables of its kind start in e.
void appendTables(DbTask& t, const DbDictionary& d, const DbEntry& e) {
  for (DbRecordEntry r : d.records) {
    r.file += e.first[TB_FILE];
    r.firstField += e.first[TB_FIELD];
    if (r.flags & DBR_STAMPS) t.anyStamps = true;
    t.records.push_back(r);
  }
  for (DbFieldEntry f : d.fields) {
    f.record += e.first[TB_RECORD];
    if (f.keyKind != 'n') {
      f.keyNo += e.keyBase;
      f.keyFile += e.first[TB_FILE];
    }
    if (f.type == 'k') f.offset += e.first[TB_KEY];
    t.fields.push_back(f);
  }
  for (DbSetEntry s : d.sets) {
    s.owner += e.first[TB_RECORD];
    s.firstMember += e.first[TB_MEMBER];
    if (s.flags & DBS_STAMPS) t.anyStamps = true;
    t.sets.push_back(s);
  }
  for (DbMemberEntry m : d.members) {
    m.record += e.first[TB_RECORD];
    m.firstSort += e.first[TB_SORT];
    t.members.push_back(m);
  }
  for (DbSortEntry s : d.sorts) {
    s.field += e.first[TB_FIELD];
    s.set += e.first[TB_SET];
    t.sorts.push_back(s);
  }
  for (DbKeyEntry k : d.keys) {
    k.field += e.first[TB_FIELD];
    k.component += e.first[TB_FIELD];
    t.keys.push_back(k);
  }
}

// Appends the n-th database opened to the combined tables; keyBase is its
// first key number and moves past its keys.
int appendDatabase(DbTask& t, int n, const NewDb& nd, int& keyBase) {
  const DbDictionary& d = nd.dict;
  DbEntry e;
  e.name = nd.name;
  e.path = nd.path;
  e.pageSize = d.pageSize;
  e.first[TB_FILE] = int(t.files.size());
  e.first[TB_RECORD] = int(t.records.size());
  e.first[TB_FIELD] = int(t.fields.size());
  e.first[TB_SET] = int(t.sets.size());
  e.first[TB_MEMBER] = int(t.members.size());
  e.first[TB_SORT] = int(t.sorts.size());
  e.first[TB_KEY] = int(t.keys.size());
  for (int i = 0; i < TB_COUNT; ++i) e.count[i] = d.count[i];
  e.keyBase = keyBase;
  for (const DbFieldEntry& f : d.fields)
    if (f.keyKind != 'n') ++keyBase;
  const int status = appendFiles(t, n, nd);
  appendTables(t, d, e);
  t.dbs.push_back(e);
  return status;
}

// Gives the files of the databases from `first` on the names d_renfile set.
int applyRenames(DbTask& t, int first) {
  for (const DbRename& r : t.renames) {
    for (int i = first; i < int(t.dbs.size()); ++i) {
      const DbEntry& e = t.dbs[i];
      if (e.name != r.db) continue;
      if (r.file < 0 || r.file >= e.count[TB_FILE]) return d_reporterror(S_RENAME);
      if (r.name.size() > 254) return d_reporterror(S_NAMELEN);
      t.files[e.first[TB_FILE] + r.file].name = r.name;
    }
  }
  return 0;
}

DbFileEntry newLogEntry() {
  DbFileEntry log;
  log.type = 'o';
  log.slots = 1;
  log.slotSize = 1024;
  log.pageSize = 1024;
  return log;
}

} // namespace

int dbLoadDictionaries(const char* names) {
  DbTask& t = dbTask();
  std::vector<NewDb> added;
  if (int s = splitNames(names, added)) return s;
  // Every dictionary is read and checked before any table changes.
  const int base = int(t.dbs.size());
  for (size_t n = 0; n < added.size(); ++n)
    if (int s = readDictionary(t, base + int(n), added[n])) return s;

  // The transaction log's file entry stays the last entry of the file table.
  const bool hadLog = !t.files.empty() && t.files.back().type == 'o';
  const DbFileEntry logEntry = hadLog ? t.files.back() : newLogEntry();
  if (hadLog) t.files.pop_back();
  int keyBase = keysOpen(t);
  int status = 0;
  for (size_t n = 0; n < added.size() && status == 0; ++n)
    status = appendDatabase(t, base + int(n), added[n], keyBase);
  if (status == 0) status = applyRenames(t, base);
  t.files.push_back(logEntry);
  t.pz.resize(t.files.size());
  if (status == 0) {
    for (const DbFileEntry& f : t.files) t.largestPage = std::max<int>(t.largestPage, f.pageSize);
    for (const DbEntry& e : t.dbs) t.largestPage = std::max(t.largestPage, e.pageSize);
  }
  return status;
}

void dbRemoveDatabases(int from) {
  DbTask& t = dbTask();
  if (from >= int(t.dbs.size())) return;
  const DbEntry& e = t.dbs[from];
  bool hadLog = !t.files.empty() && t.files.back().type == 'o';
  DbFileEntry logEntry;
  if (hadLog) logEntry = t.files.back();
  t.files.resize(e.first[TB_FILE]);
  t.records.resize(e.first[TB_RECORD]);
  t.fields.resize(e.first[TB_FIELD]);
  t.sets.resize(e.first[TB_SET]);
  t.members.resize(e.first[TB_MEMBER]);
  t.sorts.resize(e.first[TB_SORT]);
  t.keys.resize(e.first[TB_KEY]);
  int keyBase = e.keyBase;
  t.dbs.resize(from);
  if (t.dbs.empty()) {
    t.files.clear();
    t.pz.clear();
  } else {
    if (hadLog) t.files.push_back(logEntry);
    t.pz.resize(t.files.size());
  }
  if (int(t.keyStacks.size()) > keyBase) t.keyStacks.resize(keyBase);
  t.currOwner.resize(t.sets.size());
  t.currMember.resize(t.sets.size());
  // Stamps are kept while a database still open keeps them.
  t.anyStamps = std::any_of(t.records.begin(), t.records.end(),
                            [](const DbRecordEntry& r) { return (r.flags & DBR_STAMPS) != 0; }) ||
                std::any_of(t.sets.begin(), t.sets.end(),
                            [](const DbSetEntry& s) { return (s.flags & DBS_STAMPS) != 0; });
}

int dbSortCompare(const uint8_t* a, const uint8_t* b, int n) {
  if (n == 0) return 0;
  const DbSortTable& T = *dbTask().sortTable;
  auto P = [&](uint8_t c) { return int(T[c][1] ? T[c][1] : c); };
  int count = 0;
  while (*a && *b) {
    int d = P(*a) - P(*b);
    if (d) return d;
    uint8_t ea = T[*a][2], eb = T[*b][2];
    int sa = T[*a][3], sb = T[*b][3];
    if (ea && eb) {
      d = int(ea) - int(eb);
      if (d) return d;
      ++a;
      ++b;
      if (++count == n) return 0;
      continue;
    }
    if (ea) {
      ++b;
      d = int(ea) - P(*b);
      if (d) return d;
      sb = T[*b][3];
    } else if (eb) {
      ++a;
      d = P(*a) - int(eb);
      if (d) return d;
      sa = T[*a][3];
    }
    d = sa - sb;
    if (d) return d;
    if (*a) ++a;
    if (*b) ++b;
    if (++count == n) return 0;
  }
  if (count == n) return 0;
  if (*a) return 1;
  if (*b) return -1;
  return 0;
}
