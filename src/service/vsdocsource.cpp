// Document sources of the session: taking a document's source for editing
// under an edit lock (code 23), storing the edited source and its pictures
// (code 26), giving the document back (code 55) and changing chosen card
// fields of many documents at once (code 104).
//
// Edit locks belong to the module base and name the session that took them
// (vsdoclock.h): only that session, or an administrator, gives one back or
// writes over a locked source. Every rewrite of a source or a picture goes
// through a temporary file beside it and a rename, so a failed write never
// leaves a cut file behind.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "searchcore/vdocset.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vscard.h"
#include "storage/vsdoclock.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

// The status array answered by code 26.
//
// Stored form (little-endian):
//   offset 0  u32  n, the number of statuses
//   offset 4  ...  n statuses, each in vStatus's stored form (code, value,
//                  text)
class StatusArray : public vStatus {
 public:
  void add(const vStatus& status) { items.push_back(status); }
  bool isEmpty() const { return items.empty(); }
  bool put(vStream* stream) override {
    bool ok = stream->writeInt(uint32_t(items.size()));
    for (vStatus& s : items) ok = ok && s.put(stream);
    return ok;
  }

 private:
  std::vector<vStatus> items;
};

// The source path of a document of the module.
vString sourcePathOf(vsModule* module, uint32_t docNo) {
  vsCard card(docNo);
  return card.getSourcePath(module->getSourcePath().c_str());
}

// True when no other process holds the file's edit lock: the file is missing
// or its exclusive lock can be had for a moment.
bool freeOutsideBase(const vString& path) {
  if (!vFileExists(path.c_str())) return true;
  vsDocLock probe(path.c_str());
  if (!probe.lock()) return false;
  // The probe wrote no companion worth keeping for a lock it gives back.
  probe.unlock();
  return true;
}

// Writes the next chunked stream of the items to the file through a
// temporary file beside it and a rename. The status of a failure goes to
// `failure`.
bool writeChunked(vPrmList& items, const vString& path, vStatus& failure) {
  const vString folder = path.getDirectory();
  if (!vCreateFolder(folder.c_str())) {
    failure.setError(erFileWrite, folder.c_str());
    return false;
  }
  vTempFileStream file(folder.c_str());
  if (items.getCursor() >= uint32_t(items.getCount()) ||
      items.getPrm(int32_t(items.getCursor()))->getType() != vPrm::typeInt ||
      !items.extractStream(&file)) {
    if (file.isError())
      failure.copyError(file);
    else if (items.isError())
      failure.copyError(items);
    else
      failure.setError(erBadRequest, "RQ_PUTDOCSOURCE");
    return false;
  }
  if (!file.commit(path.c_str())) {
    failure.copyError(file);
    if (!failure.isError()) failure.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}

// The images folder of the module named by a picture name of code 26
// ("<module id>/<bare file name>") and the file's path in it; false for a
// name of any other form, a module that does not exist, or a module the
// session may not edit.
bool picturePath(vDataSocket& session, const vString& name, vString& path) {
  const char* text = name.c_str();
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr || slash == text || slash - text > 9) return false;
  for (const char* p = text; p < slash; ++p)
    if (*p < '0' || *p > '9') return false;
  const int32_t id = int32_t(std::strtol(text, nullptr, 10));
  const char* file = slash + 1;
  if (id == 0 || !vIsBareName(file)) return false;
  vsModule* target = vsModuleBase::moduleById(id);
  if (target == nullptr || session.getModuleRights(id, vsRightEdit) == 0) return false;
  path = target->getImagesPath();
  path.setUnixStyle(true);
  path.addTrailingSeparator();
  path.append(file);
  return true;
}

} // namespace

// ------------------------------------------------------------------ code 23

int32_t vDataSocket::getDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* module = base ? base->findModule(moduleId) : nullptr;
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  const vString path = sourcePathOf(module, docNo);

  // Taking a document for editing needs both rights on it: with the read
  // right alone a reader could take edit locks and keep the editors out
  // (the table asks the edit right of the module as well).
  if (!canRead(moduleId, docNo) || !canEdit(moduleId, docNo)) {
    output->add(new vPrm(vToCp1251("Нет прав доступа к данному документу").c_str()));
    return 1;
  }
  const bool exists = vFileExists(path.c_str());
  if (!exists || base->lockDocument(path.c_str(), getSessionKey(), getLockHolder())) {
    // The lock is advisory: the file reads while it is held.
    vFileStream file(-1, 0x10000);
    if (!file.openRead(path.c_str())) {
      if (exists) base->unlockDocument(path.c_str(), getSessionKey());
      vString text;
      file.getErrorText(text, true);
      output->add(new vPrm(text));
      return 1;
    }
    if (!output->appendStream(&file)) {
      base->unlockDocument(path.c_str(), getSessionKey());
      copyError(*output);
      if (!isError()) setError(erFileRead, path.c_str());
    }
    return 1;
  }
  // Held by this base (whichever session) or by another program.
  output->add(new vPrm(vsDocLockRefusal(path.c_str())));
  return 1;
}

// ------------------------------------------------------------------ code 26

int32_t vDataSocket::putDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* module = base ? base->findModule(moduleId) : nullptr;
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  const uint32_t docNo = uint32_t(vsIntItem(input, 0));
  StatusArray statuses;
  const bool allowed =
      docNo == 0 ? getModuleRights(moduleId, vsRightEdit) != 0 : canEdit(moduleId, docNo) != 0;
  if (allowed) {
    vPrmList items(input);
    items.seek(1);
    // Pictures: a name, then its chunked stream, while a text comes next.
    while (items.getCursor() < uint32_t(items.getCount()) &&
           items.getPrm(int32_t(items.getCursor()))->getType() == vPrm::typeText) {
      vString name, path;
      const int32_t at = int32_t(items.getCursor());
      vStatus failure;
      if (!vsTextItem(&items, at, name) || !vsWholeText(items.getPrm(at)) ||
          !picturePath(*this, name, path)) {
        failure.setError(erFileOpen, name.c_str());
      } else {
        items.seek(1, 1);
        writeChunked(items, path, failure);
      }
      if (failure.isError()) {
        statuses.add(failure);
        break;
      }
    }
    // The source itself, over the lock of this session (or as administrator).
    if (docNo != 0 && statuses.isEmpty()) {
      const vString path = sourcePathOf(module, docNo);
      vsDocLock* lock = base->getDocLocks().findLock(path.c_str());
      const bool administrator = getModuleRights(moduleId, vsRightAdmin) != 0;
      vStatus failure;
      if (lock != nullptr && lock->getSessionKey() != getSessionKey() && !administrator) {
        failure.setError(erDocumentLocked, path.c_str());
      } else {
        const bool held = lock != nullptr;
        vsEditLockPause pause(path);
        if (!freeOutsideBase(path))
          failure.setError(erDocumentLocked, path.c_str());
        else
          writeChunked(items, path, failure);
        pause.resume();
        if (held && base->getDocLocks().findLock(path.c_str()) == nullptr && !failure.isError())
          failure.setError(erDocumentLocked, path.c_str());
      }
      if (failure.isError()) statuses.add(failure);
    }
  }
  output->add(new vPrm(statuses));
  return 1;
}

// ------------------------------------------------------------------ code 55

int32_t vDataSocket::unlockDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* module = base ? base->findModule(moduleId) : nullptr;
  if (module == nullptr) return 0;
  const vString path = sourcePathOf(module, uint32_t(input->getInt(0)));
  // Only the session that took the lock gives it back, or an administrator.
  // Another session's request leaves the lock with its holder and is still
  // answered 1, as is a request for a document that holds no lock.
  const bool administrator = getModuleRights(moduleId, vsRightAdmin) != 0;
  vsDocLockList& locks = base->getDocLocks();
  locks.clearError();
  if (!locks.unlockDocument(path.c_str(), getSessionKey(), administrator) && locks.isError()) {
    vLogFormat(0,
               "RQ_UNLOCKDOCUMENT: the edit lock of %.300s belongs to another session and is kept.",
               path.c_str());
    locks.clearError();
  }
  output->add(new vPrm(int32_t(1)));
  return 1;
}

// ------------------------------------------------------------------ code 104

namespace {

// Reads the field changes of code 104 into values of the template's fields.
//
// Stream form (little-endian):
//   offset 0  u32  n, the number of changes
//   offset 4  u32 L and L characters: the text common to all changes (the
//             name of who made them)
//   then n times: i32 field id; i32 extra word; the value in its stored form
//             (vsFieldValue: u16 count, then the strings)
// A change of a field the template lacks is read and skipped, so the changes
// after it stay in step.
bool readFieldChanges(vStream* stream, vsTemplate* main, const vDateTime& date,
                      vsFieldValueList& values) {
  uint32_t n = 0;
  vString owner;
  if (!stream->readLong(n) || !stream->readString(owner)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t fieldId = 0, extra = 0;
    if (!stream->readInt(fieldId) || !stream->readInt(extra)) return false;
    vsField* field = main->findField(fieldId);
    auto value = std::make_unique<vsFieldValue>(field);
    if (!value->get(stream)) return false;
    if (field == nullptr) continue;
    value->setOwner(owner.c_str());
    value->setDate(date);
    value->setChanged(true);
    if (values.add(value.get())) value.release();
  }
  return true;
}

// Rewrites one document's source with the changes applied; false when the
// source cannot be read as a card or cannot be written.
bool changeSource(vsModule* module, uint32_t docNo, vsFieldValueList& changes,
                  const vDateTime& date) {
  vString path = sourcePathOf(module, docNo);
  vsEditLockPause pause(path);
  vsCard card(docNo);
  {
    vFileStream file(-1, 0x10000);
    if (!file.openRead(path.c_str()) || !card.load(module->getScheme(), &file, true)) return false;
  }
  vsApplyValues(card, changes, date);
  card.refreshFieldAnchors(date, nullptr);
  if (!freeOutsideBase(path)) return false;
  vTempFileStream rewrite(path.getDirectory().c_str());
  return card.putHtml(&rewrite) && rewrite.commit(path.c_str());
}

} // namespace

int32_t vDataSocket::modifyCards(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* module = base ? base->findModule(moduleId) : nullptr;
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsTemplate* main = module->getMainTemplate();
  if (main == nullptr) return 0;

  // A set or a change list that does not read fails the request: nothing
  // is changed.
  vModuleDocSet documents;
  if (!vsReadItem(input, 0, documents)) {
    setError(erBadRequest, "RQ_MODIFYCARDS");
    return 0;
  }
  vLongSet changed(documents.getCount() > 0 ? int32_t(documents.getCount()) : 10, 10);

  vsFieldValueList changes;
  vDateTime now;
  now.setNow();
  if (getModuleRights(moduleId, vsRightAdmin) != 0) {
    vPrm* item = input->getCount() > 1 ? input->getPrm(1) : nullptr;
    vMemStream* stream = item && item->getType() == vPrm::typeBinary ? item->openStream() : nullptr;
    const bool read = stream != nullptr && readFieldChanges(stream, main, now, changes);
    if (stream != nullptr) stream->release();
    if (!read) {
      setError(erBadRequest, "RQ_MODIFYCARDS");
      return 0;
    }
    // A document whose source cannot be read or written is left out of the
    // answer (and the set's own status says so in process).
    for (uint32_t docNo = documents.first(); changes.getCount() > 0 && docNo != vLongSet::none;
         docNo = documents.next()) {
      if (changeSource(module, docNo, changes, now))
        changed.add(docNo);
      else
        changed.setError(erDocumentLocked);
    }
  }
  output->add(new vPrm(changed));
  return 1;
}
