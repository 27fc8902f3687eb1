/*
 * Turns the marked inserts into one store request and hands the numbers of its answer back to
 * them. The marks, one per insert in the same order, are the shared state: build sends the marked
 * inserts in list order and takeNumber clears the marks in that order, so the answer has to bring
 * its numbers in the order of the request. One store runs start, then answerItem for the items
 * that arrive (or failed), then end. A mark that is still set at the end means the insert got no
 * number.
 */
#include "docwindows/vdocinserts.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "view/vobject.h"

namespace {

// A bare ".BODY" is not longer than the suffix, so it stays and gives "BODY". "scan.tif.BODY"
// gives "tif", "notes.BODY" gives nothing, and a dot in a folder name ("a.b/file") does not count.
std::string extensionOf(std::string name) {
  const std::string body = ".BODY";
  if (name.size() > body.size() && name.compare(name.size() - body.size(), body.size(), body) == 0)
    name.erase(name.size() - body.size());
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return name.substr(dot + 1);
}

} // namespace

// Holds plain pointers, so the elements must outlive the store. isChanged is read once here; a
// later change of an insert does not set its mark.
vInsertsStore::vInsertsStore(std::vector<vAttachElement*> list) : inserts(std::move(list)) {
  for (vAttachElement* insert : inserts) marks.push_back(insert->isChanged());
}

// The texts are converted once and kept in statics, so the returned pointers stay valid after the
// call. Number 0 means the insert was not stored yet and picks the "Добавить" pair.
const char* vInsertsStore::choiceText(size_t i) const {
  static const std::string keep = vToCp1251("Не заменять"), keepNew = vToCp1251("Не добавлять"),
                           replace = vToCp1251("Заменить"), add = vToCp1251("Добавить");
  const bool stored = inserts[i]->number() != 0;
  if (!marks[i]) return stored ? keep.c_str() : keepNew.c_str();
  return stored ? replace.c_str() : add.c_str();
}

vString vInsertsStore::sourceOf(const vAttachElement& insert) {
  if (!insert.isTrusted() || insert.getFilePath().isEmpty()) return vString();
  char resolved[PATH_MAX];
  if (!::realpath(insert.getFilePath().c_str(), resolved)) return vString();
  struct stat st;
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return vString();
  return vString(resolved);
}

// A marked insert adds two items, its reference ("/0/0" for a new one) and then the bytes of its
// file. Unmarked ones add nothing, and with no marks the result is true with nothing added.
bool vInsertsStore::build(vPrmList& record, vString& message) const {
  for (size_t i = 0; i < inserts.size(); ++i) {
    vAttachElement* insert = inserts[i];
    if (!marks[i]) continue;
    const vString source = sourceOf(*insert);
    if (source.isEmpty()) {
      message.format(vToCp1251("Отсутствует файл для вставки %s. Сохранение не возможно. Откройте "
                               "файл вставки и повторите сохранение")
                         .c_str(),
                     insert->getTitle().c_str());
      // Earlier inserts may already be in the record; a partly filled one must not be sent.
      record.deleteAll();
      return false;
    }
    record.add(new vPrm(insert->number() == 0 ? "/0/0" : insert->getReference().c_str()));
    vFileStream file(-1, 0x10000);
    if (!file.openRead(source.c_str()) || !record.appendStream(&file)) {
      // The stream's own error text comes first, the general one with the path serves when it has
      // none.
      file.getErrorText(message);
      if (message.isEmpty())
        message.format(vToCp1251("Ошибка чтения файла %s.").c_str(), source.c_str());
      record.deleteAll();
      return false;
    }
  }
  return true;
}

// With marks {set, clear, set} the first number goes to insert 0, the second to insert 2, and a
// third finds no mark and is ignored. A replaced insert keeps its reference but loses its mark
// too, otherwise it would take the next number as well.
void vInsertsStore::takeNumber(uint32_t moduleId, int32_t number) {
  for (size_t i = 0; i < inserts.size(); ++i) {
    if (!marks[i]) continue;
    vAttachElement* insert = inserts[i];
    if (insert->number() == 0)
      insert->setReference(linkOf(moduleId, number, insert->getTitle()).c_str());
    marks[i] = false;
    return;
  }
}

bool vInsertsStore::pending() const {
  for (bool m : marks)
    if (m) return true;
  return false;
}

// Module 5, number 12 and "plan.doc" give "/5/12.doc"; a name without an extension leaves the dot,
// "/5/12.".
vString vInsertsStore::linkOf(uint32_t moduleId, int32_t number, const vString& shownName) {
  vString link;
  link.format("/%u/%d.%s", moduleId, number, extensionOf(shownName.c_str()).c_str());
  return link;
}

// After an answer that stored a part, the remaining marks alone are built again, so a retry does
// not resend what got its number.
vInsertsStore::Start vInsertsStore::start(vPrmList& record, vString& message) {
  error = false;
  record.deleteAll();
  if (!pending()) return startNothing;
  return build(record, message) ? startSend : startStopped;
}

bool vInsertsStore::answerItem(uint32_t moduleId, const vPrm& item, vString& message) {
  if (item.getType() == vPrm::typeInt) {
    takeNumber(moduleId, item.getInt());
    return false;
  }
  // The error stays set until the next start, so end reports a retry even if numbers arrive after
  // it.
  error = true;
  vStatus status;
  if (item.getType() == vPrm::typeBinary)
    if (vMemStream* s = const_cast<vPrm&>(item).openStream()) {
      if (status.get(s)) status.getErrorText(message, false);
      s->release();
    }
  if (message.isEmpty()) message.assign(vToCp1251("Вставки не сохранены.").c_str());
  return true;
}

vInsertsStore::End vInsertsStore::end(bool silent) const {
  // An answer short of a number for a marked insert stored it only in part.
  if (!error && !pending()) return endStored;
  return silent ? endCancelled : endRetry;
}
