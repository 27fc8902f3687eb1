/*
 * Does the work of the users dialog on a user list held in memory: loads it from the source
 * stream, sorts it for display, removes and re-sorts users, and imports, exports or reports it.
 * Changes stay in memory until write() rewinds the same stream and puts the whole list back. The
 * displayed rows are plain pointers into the list, so they must be fetched again after users are
 * removed.
 */
#include "admin/vusersdlgcore.h"

#include <algorithm>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"

// Expiry outranks the super flag: an expired super user gets uiExpired.
vUserIcon vUserIconOf(const vSecUser& user) {
  if (user.getIsExpired()) return uiExpired;
  return user.getIsSuper() ? uiSuper : uiOrdinary;
}

vString vUserUin(const vSecUser& user) {
  vString uin;
  uin.format("%s-%lu", user.getType().c_str(), static_cast<unsigned long>(user.getID()));
  return uin;
}

int vCompareUsers(const vSecUser& a, const vSecUser& b, int32_t sortValue) {
  int r = 0;
  // The low 16 bits choose the column and a value from 0x10000 up reverses the order. An unknown
  // column compares everything equal, which leaves the list's own order.
  switch (sortValue & 0xFFFF) {
    case ucLogin:
      r = a.getLogin().compareNoCase(b.getLogin().c_str());
      break;
    case ucFullName:
      r = a.getFullName().compareNoCase(b.getFullName().c_str());
      break;
    case ucComment:
      r = a.getDescription().compareNoCase(b.getDescription().c_str());
      break;
    case ucNumber:
      r = a.getType().compareNoCase(b.getType().c_str());
      // Numbers compare as numbers within one prefix, so 9 comes before 10, which a text
      // comparison would reverse.
      if (r == 0) r = a.getID() < b.getID() ? -1 : (a.getID() > b.getID() ? 1 : 0);
      break;
    default:
      return 0;
  }
  return sortValue >= 0x10000 ? -r : r;
}

vUsersButtons vUsersButtonsFor(bool hasStream, int32_t selectedCount) {
  vUsersButtons b;
  b.ok = b.add = b.importList = b.exportList = b.list = hasStream;
  b.properties = b.copy = b.remove = selectedCount > 0;
  return b;
}

namespace {

const char* editionLabel(int32_t system) {
  switch (system) {
    case 3:
      return "VX";
    case 4:
      return "VQ";
    case 5:
      return "VP";
    default:
      return "Unknown";
  }
}

bool writeLine(vStream& out, const vString& line) {
  return out.writeBlock(line.c_str(), uint32_t(line.getLength())) && out.writeBlock("\r\n", 2);
}

} // namespace

bool vWriteUsersReport(vSecUserList& list, const std::vector<vReportModule>& modules,
                       vStream& out) {
  vString line(vToCp1251("UIN\tИмя\tКомментарии\tСистема\tСтатус\tАктивен до").c_str());
  for (const vReportModule& m : modules) {
    line.appendChar('\t');
    line.append(m.quotedName);
  }
  if (!writeLine(out, line)) return false;
  const vString paused(vToCp1251("Пауза").c_str());
  const vString yes(vToCp1251("Да").c_str());
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vSecUser* u = list.user(i);
    vString until("N/A");
    if (u->hasExpiry()) {
      vDateTime d;
      d.setSeconds(u->getExpires());
      until = d.formatDate();
    }
    line.format("%s-%lu\t%s\t%s\t%s\t%s\t%s", u->getType().c_str(),
                static_cast<unsigned long>(u->getID()), u->getFullName().c_str(),
                u->getDescription().c_str(), editionLabel(u->getSystem()),
                (u->getIsExpired() ? paused : yes).c_str(), until.c_str());
    // One tab per module is written even without the read right, which keeps the cells under their
    // headings: two modules make eight columns in every line. Rights are looked up by the low 16
    // bits, so id 0x20005 is asked as 5.
    for (const vReportModule& m : modules) {
      line.appendChar('\t');
      if (u->canRead(m.id & 0xFFFF)) line.append(yes);
    }
    if (!writeLine(out, line)) return false;
  }
  return out.flush(-1) && !out.isError();
}

vString vUsersReportName(const vSecUserList& list) {
  vString name;
  name.format("%s.TXT", list.prefix().c_str());
  return name;
}

// The callbacks are optional, and the total is kept even when none is set. Codes not handled here
// still return 1.
int32_t vStatusBarProgressSink::notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg,
                                       int32_t) {
  switch (code) {
    case PROGRESS_BEGIN:
      total = int32_t(a);
      if (bar.begin) bar.begin(total);
      break;
    case PROGRESS_SET_POS:
      if (bar.position) bar.position(int32_t(a));
      break;
    case PROGRESS_END:
      if (bar.end) bar.end();
      break;
    default:
      break;
  }
  return 1;
}

bool vUsersDlgCore::read() {
  if (!source) return false;
  // Rewound first, because an earlier read or write leaves the position elsewhere. If the list
  // cannot be read, the error is put on the stream, where the caller can find it.
  source->seek(0, 0);
  if (users.get(source)) return true;
  source->setError(erClientStatus);
  return false;
}

bool vUsersDlgCore::write(vString& error) {
  error.clear();
  if (!source) return false;
  source->seek(0, 0);
  if (users.put(source) && source->flush(-1) && !source->isError()) {
    // A shorter list leaves nothing of the longer one behind it.
    if (auto* memory = dynamic_cast<vMemStream*>(source))
      memory->reserve(uint32_t(memory->getPosition()));
    return true;
  }
  // The stream's error is preferred to the list's, and the general text fills in when neither
  // gives one. Only a missing source returns false with an empty error.
  if (source->isError())
    source->getErrorText(error);
  else if (users.isError())
    users.getErrorText(error);
  if (error.isEmpty()) error.assign(vToCp1251("Список пользователей не записан.").c_str());
  return false;
}

void vUsersDlgCore::clickColumn(int32_t column) {
  // Only a repeated click flips the direction. Another column keeps the current one, so after a
  // descending login sort the next column starts descending too.
  if (column == lastSorted) inverse = inverse ? 0 : 1;
  lastSorted = column;
}

std::vector<vSecUser*> vUsersDlgCore::rows() {
  std::vector<vSecUser*> out;
  for (int32_t i = 0; i < users.getCount(); ++i) out.push_back(users.user(i));
  const int32_t value = sortValue();
  // Equal rows keep the list's order in both directions, since negating 0 changes nothing.
  std::stable_sort(out.begin(), out.end(), [value](const vSecUser* a, const vSecUser* b) {
    return vCompareUsers(*a, *b, value) < 0;
  });
  return out;
}

// Answers yes, no, all for five selected users remove four: "all" covers the current user and the
// rest unasked. Cancel or a missing callback stops the loop, but users already removed stay
// removed. Removed records are deleted, so the caller must drop those pointers.
int32_t vUsersDlgCore::removeUsers(const std::vector<vSecUser*>& selected,
                                   const std::function<int32_t(const vSecUser&)>& ask) {
  int32_t removed = 0;
  bool all = false;
  for (vSecUser* u : selected) {
    if (!all) {
      const int32_t answer = ask ? ask(*u) : int32_t(qaCancel);
      if (answer == qaNo) continue;
      if (answer == qaAll)
        all = true;
      else if (answer != qaYes)
        break;
    }
    if (vRemoveUser(users, u)) ++removed;
  }
  return removed;
}

// The list's prefix serves users added later, the loop those already there; both must change for
// the UINs to agree. Null counts as empty.
void vUsersDlgCore::changePrefix(const char* prefix) {
  users.setPrefix(prefix ? prefix : "");
  for (int32_t i = 0; i < users.getCount(); ++i) users.user(i)->setType(prefix ? prefix : "");
}

bool vUsersDlgCore::importFile(const char* path, bool ulf, vProgressSink* sink) {
  if (!ulf) return users.importText(path, false, sink);
  vIniFile ini(path);
  return users.importIni(ini, false, sink);
}

bool vUsersDlgCore::exportFile(const char* path, bool ulf, vProgressSink* sink) {
  // A fresh file: what the old one held, and its permissions, go.
  if (vFileExists(path)) vRemoveFile(path);
  if (!ulf) return users.exportText(path, sink);
  bool ok = false;
  {
    vIniFile ini(path);
    ok = users.exportIni(ini, sink);
    // save() stands first so that it runs even when the export failed; the result is true only if
    // both succeeded.
    ok = ini.save() && ok;
  }
  return ok;
}

// Matches by address, not by login, and returns false for a user who is not in the list.
bool vRemoveUser(vSecUserList& list, vSecUser* user) {
  for (int32_t i = 0; i < list.getCount(); ++i)
    if (list.user(i) == user) return list.removeAndDeleteAt(i);
  return false;
}

void vResortUser(vSecUserList& list, vSecUser* user) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    if (list.user(i) != user) continue;
    // Taken out without being deleted, because the same record goes back in. If add() still
    // refuses it, the insert at the end keeps it from being lost.
    list.removeAt(i);
    // The login is another user's no more (the dialog checked it), so the
    // sorted insert takes it.
    if (!list.add(user)) list.insert(user, list.getCount());
    return;
  }
}
