/*
 * Runs the editing of one document card from opening through saving to closing. The card comes
 * from the server, a file or a template, or is a blank form for a group of documents, and sits in
 * the owner's slot. A save to a file or the server builds a copy, which replaces the card in the
 * slot only once it has been written or accepted; a group save sends field changes instead. Server
 * requests are finished in onAnswer, so pending holds back overlapping work while after and
 * closeWaits carry what must follow the answer.
 */
#include "docwindows/vdocedit.h"

#include <cstdio>
#include <ctime>

#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "searchcore/vdocset.h"
#include "searchcore/vdocsetfile.h"
#include "shell/vmessagebox.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t kBodyField = 5;
constexpr int32_t kArchiveDateField = 6;
// A mark of either this kind or the next one makes buildStoredDocument write the body anew; other
// marks leave the stored body alone.
constexpr int32_t kTextKind = 11;
constexpr int32_t kFieldTextKind = 17;

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// Two values count as no date: zero seconds and the empty value of vDateTime.
bool dateIsSet(const vDateTime& d) {
  return d.getSeconds() != 0 && d.getSeconds() != vDateTime::emptyValue;
}

// The texts of all values of archive fields, in card order, joined.
vString archiveText(vsFieldValueList& values) {
  // The result serves only to be compared before and after a save, so no separators are put
  // between the values.
  vString out;
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* v = values.item(i);
    if (!v->getField() || v->getField()->getType() != ftArchive) continue;
    for (int32_t j = 0; j < v->getCount(); ++j) out.append(v->getValue(j));
  }
  return out;
}

// A copy of the card through its stored form.
} // namespace

// Writes the card to memory and loads a second card from it. The body stream is rewound before the
// write so that it is read from its start, and again afterwards, also on failure, so that the live
// card is left at a known position. Null means that the writing or the loading failed.
std::unique_ptr<vsCard> vCopyCard(vsCard& card, vsScheme* scheme) {
  vMemStream stored(0x10000, 0x10000);
  if (card.getBody()) card.getBody()->seek(0);
  const bool put = card.putHtml(&stored);
  if (card.getBody()) card.getBody()->seek(0);
  if (!put) return nullptr;
  stored.seek(0);
  auto copy = std::make_unique<vsCard>(card.getDocNo());
  if (!copy->load(scheme, &stored, false)) return nullptr;
  return copy;
}

// ------------------------------------------------------------ requests

vPrmList* vMakePutSourceRequest(uint32_t docNo, vStream* stored) {
  // The list holds the document number first and the stored text after it. The caller rewinds the
  // stream beforehand and takes over the returned list; null means that the stream could not be
  // added.
  auto list = std::make_unique<vPrmList>();
  list->add(new vPrm(int32_t(docNo)));
  if (!list->appendStream(stored)) return nullptr;
  return list.release();
}

bool vWriteCardChanges(vStream* out, vsFieldValueList& values, const char* login) {
  // The number of values is written ahead of them, so they are picked out first. A value goes in
  // only if its field's id is above the body's and its date is set: with dated values of fields 5
  // and 6 and an undated one of field 8, the count is 1 and only field 6 follows.
  std::vector<vsFieldValue*> kept;
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* v = values.item(i);
    if (v->getField() && v->getField()->getId() > kBodyField && dateIsSet(v->getDate()))
      kept.push_back(v);
  }
  bool ok = out->writeInt(int32_t(kept.size())) && out->writeString(vString(login));
  // Each value is written as field id, changed flag (1 or 0) and contents; after the first failure
  // the rest is skipped.
  for (vsFieldValue* v : kept)
    ok = ok && out->writeInt(v->getField()->getId()) && out->writeInt(v->isChanged() ? 1 : 0) &&
         v->put(out);
  return ok;
}

vPrmList* vMakeModifyCardsRequest(const vPrmList& set, vsFieldValueList& values,
                                  const char* login) {
  // Starts from a copy of the set, so the session's own groupSet stays without the changes and can
  // serve another attempt.
  auto list = std::make_unique<vPrmList>(&set);
  vMemStream changes;
  if (!vWriteCardChanges(&changes, values, login)) return nullptr;
  uint32_t size = 0;
  // The buffer is taken out of the local stream, which is gone on return, so that the parameter
  // can carry it.
  void* data = changes.detach(&size);
  list->add(new vPrm(data, size));
  return list.release();
}

vString vModifiedLogLine(uint32_t docNo, const char* login) {
  vString line;
  // Zeros fill the number up to eight digits: 42 and ivan give "00000042 ivan".
  line.format("%08lu %s", static_cast<unsigned long>(docNo), login);
  return line;
}

// ------------------------------------------------------------ the session

vDocEditSession::vDocEditSession(vDocEditPort& p, std::unique_ptr<vsCard>& cardSlot)
    : port(p), slot(cardSlot), original(std::make_unique<vsFieldValueList>()) {}

// Defined here, where the types held by the smart pointers are complete.
vDocEditSession::~vDocEditSession() = default;

// The common end of every way of opening. The snapshot of the values is what later saves are
// compared with in stampChanges, so it is taken before the user can edit; the slot is filled
// before cardReady because the port may look at the card there.
bool vDocEditSession::takeCard(std::unique_ptr<vsCard> c) {
  if (!c) return false;
  slot = std::move(c);
  original = std::make_unique<vsFieldValueList>(slot->getValues());
  port.cardReady();
  return true;
}

bool vDocEditSession::beginServer(uint32_t number) {
  kind = Source::server;
  docNo = number;
  // The parts of the answer gather here until sourceAnswerEnd puts them together, so the list must
  // exist before the request goes out.
  sourceItems = std::make_unique<vPrmList>();
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(number)));
  // Set before the request because an answer may come at once and clears it; setting it afterwards
  // would leave the session waiting for good. True from this method means only that the request
  // was sent, the card comes later.
  pending = vRqGetDocSource;
  if (!port.request(vRqGetDocSource, list)) {
    pending = 0;
    return false;
  }
  return true;
}

bool vDocEditSession::beginFile(const vString& file) {
  kind = Source::file;
  docNo = 0;
  path = file;
  vsScheme* scheme = port.scheme();
  auto c = std::make_unique<vsCard>(0);
  vFileStream in(-1, 0x10000);
  if (!in.openRead(path.c_str())) {
    vString text;
    in.getErrorText(text, true);
    showError(text.c_str());
    return false;
  }
  if (!c->load(scheme, &in, true)) {
    // Not a card: the whole file becomes the text of a new card.
    c = std::make_unique<vsCard>(0);
    c->loadTemplate(scheme, 0);
    const vDateTime now = port.now();
    c->startBody(0, &now);
    // The failed load has already read from the stream, so it goes back to the start; the new card
    // above likewise replaces one that may be half filled.
    in.seek(0);
    in.copyTo(c->getBody());
    c->getBody()->seek(0);
  }
  return takeCard(std::move(c));
}

bool vDocEditSession::beginNew(int32_t templateNo) {
  kind = Source::fresh;
  docNo = 0;
  path.clear();
  auto c = std::make_unique<vsCard>(0);
  if (!c->loadTemplate(port.scheme(), templateNo)) return false;
  return takeCard(std::move(c));
}

bool vDocEditSession::beginGroup(const vPrmList& set) {
  kind = Source::group;
  docNo = 0;
  // The set is copied, so the caller's list need not outlive the call. The card taken below is a
  // blank form whose values are later sent for the whole set.
  groupSet = std::make_unique<vPrmList>(&set);
  auto c = std::make_unique<vsCard>(0);
  if (!c->loadTemplate(port.scheme(), 0)) return false;
  return takeCard(std::move(c));
}

// ------------------------------------------------------------ marks

void vDocEditSession::markModified(int32_t k, bool on) {
  // Kind 0 stands for all kinds: it clears every mark, whatever the value of on.
  if (k == 0) {
    clearMarks();
    return;
  }
  auto it = std::find(kinds.begin(), kinds.end(), k);
  if (on && it == kinds.end())
    kinds.push_back(k);
  else if (!on && it != kinds.end())
    kinds.erase(it);
  else
    return;
  // Reached only when the set of marks really changed, so repeated marking does not disturb the
  // port.
  port.marksChanged();
}

void vDocEditSession::clearMarks() {
  if (kinds.empty()) return;
  kinds.clear();
  port.marksChanged();
}

bool vDocEditSession::isKindModified(int32_t k) const {
  return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
}

// ------------------------------------------------------------ saving

bool vDocEditSession::save() {
  // The order of the tests decides the target. A group comes first because its docNo is 0 and it
  // would otherwise be taken for a file; then a number means the server, even if a path is set; a
  // card with neither, such as a new one, asks for a file name.
  if (!slot) return false;
  if (kind == Source::group) return saveGroup();
  if (docNo != 0) return saveToServer();
  if (path.isEmpty()) return saveAsFile();
  return saveToFile();
}

bool vDocEditSession::buildStoredDocument(vStream* out) {
  // A copy left from an earlier attempt must not be adopted by this one. On success the new copy
  // waits in assembled until the caller knows that the save went through, then adoptAssembled puts
  // it in the slot; on failure the caller drops it.
  assembled.reset();
  if (!slot) return false;
  const bool textChanged = isKindModified(kTextKind) || isKindModified(kFieldTextKind);
  // Stored into the module before the text that names them is written.
  vString attachments;
  bool listed = false;
  if (textChanged && docNo != 0 && !port.storePicturesAndInserts(attachments, listed)) return false;
  // Everything below works on a copy: a save that stops leaves the card
  // being edited as it was.
  std::unique_ptr<vsCard> copy = vCopyCard(*slot, port.scheme());
  if (!copy) {
    showError(cp("Не удалось подготовить карту документа к сохранению.").c_str());
    return false;
  }
  vsFieldValueList& values = copy->getValues();
  // Taken before the editor's fields go into the copy, since afterwards the old archive text could
  // not be told from the new.
  const vString before = archiveText(values);
  // One time serves the body, the changed values and the archive date, so all stamps of a save
  // agree.
  const vDateTime saveTime = port.now();
  const vString login = port.login();
  if (!port.storeCardEdits(*copy)) return false;
  if (textChanged) {
    bool hasContents = false;
    vMemStream body(0x10000, 0x10000);
    // When the port writes no body, the copy keeps the one it was made with. The first argument of
    // startBody below is 1 with contents and 0 without.
    if (port.writeBody(&body, hasContents)) {
      copy->startBody(hasContents ? 1 : 0, &saveTime);
      body.seek(0);
      body.copyTo(copy->getBody());
      if (vsFieldValue* v = copy->getValue(kBodyField)) v->setOwner(login.c_str());
    }
    // Set apart from the body, as the list of attachments may be there even when no body was
    // written.
    if (listed)
      if (vsFieldValue* v = copy->getValue(kBodyField)) v->setAttachment(attachments.c_str());
  }
  if (!port.writeArchiveFields(*copy)) {
    showError(cp("Ошибка записи документа.").c_str());
    return false;
  }
  // Comes after the card edits, the body and the archive fields, because the comparison with the
  // original has to see the final values.
  values.stampChanges(original.get(), saveTime, login.c_str());
  // The archive date moves only if the joined archive text differs: a save that changes just the
  // body leaves it alone.
  if (archiveText(values).compare(before.c_str()) != 0)
    if (vsFieldValue* v = copy->getValue(kArchiveDateField)) v->setDate(saveTime);
  // The body was read or written above, so it is rewound for putHtml, and once more after it for
  // whoever reads the card next.
  if (copy->getBody()) copy->getBody()->seek(0);
  if (!copy->putHtml(out)) {
    vString text;
    out->getErrorText(text, false);
    if (text.isEmpty()) text.assign(cp("Ошибка записи документа.").c_str());
    showError(text.c_str());
    return false;
  }
  if (copy->getBody()) copy->getBody()->seek(0);
  assembled = std::move(copy);
  return true;
}

void vDocEditSession::adoptAssembled() {
  // Without a waiting copy nothing happens. The move empties assembled, so a second call does not
  // replace the card again.
  if (!assembled) return;
  slot = std::move(assembled);
  port.cardReplaced();
}

bool vDocEditSession::saveToServer() {
  // One request at a time: a second save would overwrite the copy that the first one is waiting to
  // adopt.
  if (pending != 0) return false;
  vTempFileStream stored;
  if (!buildStoredDocument(&stored)) return false;
  // Writing left the position at the end; the request has to take the document from its start.
  stored.seek(0);
  vPrmList* list = vMakePutSourceRequest(docNo, &stored);
  if (!list) {
    assembled.reset();
    showError(cp("Ошибка записи документа.").c_str());
    return false;
  }
  pending = vRqPutDocSource;
  if (!port.request(vRqPutDocSource, list)) {
    pending = 0;
    assembled.reset();
    return false;
  }
  // Sent, not yet saved: the marks and the old card stay until putSourceAnswer finds no errors.
  return true;
}

// Saves to path and finishes within the call, unlike the server save. The temporary file lies in
// the target's folder because a rename cannot cross file systems.
bool vDocEditSession::saveToFile() {
  // A temporary file in the same folder, synced and renamed over the old
  // one: a failure at any step keeps the old file and the marks.
  vTempFileStream out(path.getDirectory().c_str());
  bool ok = buildStoredDocument(&out);
  if (!ok) return false;
  if (!out.commitAndClose(path.c_str(), false)) {
    assembled.reset();
    vString text;
    out.getErrorText(text, true);
    vString message;
    message.format(cp("Не удалось сохранить файл %s.\n%s").c_str(), path.c_str(), text.c_str());
    showError(message.c_str());
    return false;
  }
  // Only now is the new text in place, so the copy becomes the edited card and the marks go.
  adoptAssembled();
  clearMarks();
  return true;
}

bool vDocEditSession::saveAsFile() {
  if (kind == Source::group || pending != 0 || !slot) return false;
  vString chosen = path;
  if (!port.askSavePath(chosen) || chosen.isEmpty()) return false;
  // saveToFile writes to path, so the chosen name is put there for the attempt and the old one
  // kept for a failure.
  const vString oldPath = path;
  path = chosen;
  if (!saveToFile()) {
    // The window goes on editing what it edited before.
    path = oldPath;
    return false;
  }
  // Written: a module document now is a local copy, and its lock goes.
  if (docNo != 0) {
    auto* list = new vPrmList;
    list->add(new vPrm(int32_t(docNo)));
    port.request(vRqUnlockDocument, list);
    docNo = 0;
    slot->setDocNo(0);
  }
  // With the number gone and the path set, the next save goes straight to this file.
  kind = Source::file;
  port.sourceChanged();
  return true;
}

bool vDocEditSession::saveGroup() {
  if (after < 0 || pending != 0) return false;
  // The edits go into the card itself, not into a copy, since only its values are sent and no
  // stored document is built.
  if (!port.storeCardEdits(*slot)) return false;
  const vString login = port.login();
  vPrmList* list = vMakeModifyCardsRequest(*groupSet, slot->getValues(), login.c_str());
  if (!list) return false;
  // This replaces an asClose set by queryClose; the wish to close survives in closeWaits, which
  // the end of the answer reads.
  after = asGroupSent;
  pending = vRqModifyCards;
  if (!port.request(vRqModifyCards, list)) {
    // Both are put back, so that a request that was not sent does not block the next attempt.
    after = asNothing;
    pending = 0;
    return false;
  }
  return true;
}

// ------------------------------------------------------------ closing

int32_t vDocEditSession::queryClose(bool ask) {
  // Nothing closes under a save or an unlock on its way.
  if (pending != 0 && pending != vRqGetDocSource) return 0;
  // The result is 1 when the window may close now and 0 when it stays, either because the user
  // cancelled or a save failed, or because an answer is awaited and resumeClose will follow.
  if (ask) {
    // File names are UTF-8; the question is in code page 1251.
    vString name = path.isEmpty() ? port.documentTitle() : vString(vToCp1251(path.c_str()).c_str());
    vString question;
    question.format(cp("Сохранить изменения в %s?").c_str(), name.c_str());
    const int32_t answer = port.messageBox(question.c_str(), vMbYesNoCancel | vMbIconQuestion);
    if (answer == vIdCancel) return 0;
    if (answer == vIdYes) {
      after = asClose;
      const bool async = kind == Source::group || docNo != 0;
      if (async) {
        // Set before save, as the answer that looks at it may come during the call. Even after a
        // successful start the result is 0: the window has to live until the server has answered.
        closeWaits = true;
        if (!save()) {
          after = asNothing;
          closeWaits = false;
        }
        return 0;
      }
      // A file written in place: the window closes only when it was.
      if (!save()) {
        after = asNothing;
        return 0;
      }
      after = asNothing;
    } else if (answer == vIdNo) {
      // The changes are given up, yet a locked document still goes through the unlock below.
      clearMarks();
    } else {
      return 1;
    }
  }
  // Without a document number there is no lock to give back, so files, new cards and groups close
  // at once.
  if (docNo == 0 || kind == Source::none) return 1;
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(docNo)));
  closeWaits = true;
  pending = vRqUnlockDocument;
  if (!port.request(vRqUnlockDocument, list)) {
    // An unlock that cannot be sent does not hold the window; no answer would ever come to close
    // it.
    pending = 0;
    closeWaits = false;
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------ answers

void vDocEditSession::onAnswer(uint32_t code, const vPrm* item) {
  // An answer comes as a row of items followed by a null item that marks its end. Items are
  // handled as they arrive, and pending is cleared only at the end.
  switch (code) {
    case vRqGetDocSource:
      if (item) {
        if (sourceItems) sourceItems->add(new vPrm(*item));
      } else {
        sourceAnswerEnd();
      }
      break;
    case vRqPutDocSource:
      if (item)
        putSourceAnswer(item);
      else
        putSourceEnd();
      break;
    case vRqModifyCards:
      if (item) {
        modifyCardsAnswer(item);
      } else {
        pending = 0;
        after = asNothing;
        // Read and cleared before the port is called, so that a call back into the session does
        // not find the old wish to close.
        const bool resume = closeWaits;
        closeWaits = false;
        port.closeFrame();
        if (resume) port.resumeClose();
      }
      break;
    case vRqUnlockDocument:
      if (!item) unlockEnd();
      break;
    default:
      break;
  }
}

void vDocEditSession::sourceAnswerEnd() {
  pending = 0;
  // Moved out of the session, so the parts are freed on every return below.
  std::unique_ptr<vPrmList> items = std::move(sourceItems);
  if (!items || items->getCount() == 0) {
    // No answer at all: the lock was not taken.
    docNo = 0;
    showError(cp("Не удалось получить документ для редактирования.").c_str());
    port.sourceRefused();
    return;
  }
  // A lone text item is the server's refusal in words, shown as it is. The number is dropped
  // because no lock is held, and closing then sends no unlock.
  if (items->getCount() == 1 && items->getPrm(0)->getType() == vPrm::typeText) {
    docNo = 0;
    showError(items->getText(0));
    port.sourceRefused();
    return;
  }
  vTempFileStream stored;
  items->seek(0);
  auto c = std::make_unique<vsCard>(docNo);
  if (!items->extractStream(&stored) || stored.seek(0) < 0 ||
      !c->load(port.scheme(), &stored, false)) {
    // A source that does not read: the lock is given back at once.
    auto* list = new vPrmList;
    // The number goes into the request before it is cleared below; with docNo at 0 the end of this
    // unlock closes no frame.
    list->add(new vPrm(int32_t(docNo)));
    port.request(vRqUnlockDocument, list);
    docNo = 0;
    showError(cp("Исходный текст документа не читается.").c_str());
    port.sourceRefused();
    return;
  }
  takeCard(std::move(c));
}

void vDocEditSession::putSourceAnswer(const vPrm* item) {
  auto* p = const_cast<vPrm*>(item);
  std::vector<vString> errors;
  bool read = false;
  if (p->getType() == vPrm::typeBinary) {
    if (vMemStream* s = p->openStream()) {
      uint32_t n = 0;
      if (s->readLong(n)) {
        read = true;
        // The item holds a count and then that many statuses. The loop stops at 1000 or at the
        // first status that does not read, so a huge count cannot keep it running.
        for (uint32_t i = 0; i < n && i < 1000; ++i) {
          vStatus status;
          if (!status.get(s)) break;
          vString text;
          status.getErrorText(text, false);
          errors.push_back(text);
        }
      }
      s->release();
    }
  }
  (void)read;
  if (!errors.empty()) {
    // A refused save also calls off the closing: putSourceEnd then finds asNothing and sends no
    // unlock, the marks stay, and the user can correct the text and save again.
    after = asNothing;
    closeWaits = false;
    assembled.reset();
    for (const vString& e : errors) showError(e.c_str());
    return;
  }
  // The accepted copy becomes the edited card before the lists on disk are written, so trouble
  // with those lists is reported but does not undo the save.
  adoptAssembled();
  clearMarks();
  recordModified(docNo);
  tellWhereSaved();
}

void vDocEditSession::tellWhereSaved() {
  // The explanation is given after the first successful save of the session and not again.
  if (toldWhereSaved) return;
  toldWhereSaved = true;
  vString text;
  text.format(cp("Изменения сохранены в исходный текст документа модуля \"%s\" и "
                 "внесены в список модификации модуля.\n"
                 "Читатели увидят их, когда исходные тексты из этого списка будут загружены "
                 "в модуль: это делает администратор основной копии модуля на странице "
                 "\"Модификация\" окна \"Администратор\".")
                  .c_str(),
              port.moduleName().c_str());
  if (!port.mayLoadIntoModule()) {
    port.messageBox(text.c_str(), vMbOk | vMbIconAsterisk);
    return;
  }
  text.append(cp("\n\nЗагрузить изменения в модуль сейчас?").c_str());
  // Yes: the administration opens on its modification page once the save
  // has ended (its job then reads the list this save has just written).
  if (port.messageBox(text.c_str(), vMbYesNo | vMbIconQuestion) == vIdYes) administerAfter = true;
}

void vDocEditSession::putSourceEnd() {
  pending = 0;
  // Drops a copy that no answer has adopted, for example when the end came without any item.
  assembled.reset();
  if (after == asClose) {
    after = asNothing;
    auto* list = new vPrmList;
    list->add(new vPrm(int32_t(docNo)));
    // The second step of closing with a save: the lock goes only after the text was stored.
    // closeWaits is still set from queryClose, and unlockEnd uses it to resume the closing.
    pending = vRqUnlockDocument;
    if (!port.request(vRqUnlockDocument, list)) pending = 0;
  } else if (after == asAdminister) {
    after = asNothing;
    administerAfter = true;
  }
  if (administerAfter) {
    // Cleared first, so that one consent leads to one loading.
    administerAfter = false;
    port.loadIntoModule();
  }
}

void vDocEditSession::modifyCardsAnswer(const vPrm* item) {
  auto* p = const_cast<vPrm*>(item);
  vLongSet numbers;
  bool read = false;
  if (p->getType() == vPrm::typeBinary) {
    if (vMemStream* s = p->openStream()) {
      read = numbers.get(s);
      s->release();
    }
  }
  // The numbers are recorded even if the set also carries an error, so cards changed before the
  // trouble still get into the list.
  if (read && numbers.getCount() > 0) recordModifiedSet(numbers);
  // After an error the marks stay, which keeps the changes known as unsaved.
  if (!read || numbers.isError()) {
    vString text;
    numbers.getErrorText(text, false);
    if (text.isEmpty()) text.assign(cp("Изменения карт не применены.").c_str());
    showError(text.c_str());
  } else {
    clearMarks();
  }
}

void vDocEditSession::unlockEnd() {
  pending = 0;
  // The number is kept aside because docNo must be 0 before the port is called: a resumed closing
  // that asks queryClose again then gets 1 and not a second unlock.
  const uint32_t number = docNo;
  docNo = 0;
  if (slot) slot->setDocNo(0);
  const bool resume = closeWaits;
  closeWaits = false;
  // Zero means that duplicate or a save under a new name has already let the document go; the
  // window then stays open with its local card.
  if (number != 0) port.closeFrame();
  if (resume) port.resumeClose();
}

// ------------------------------------------------------------ records

namespace {

// The stamp of a log line, as the program's log writes it.
vString logStamp() {
  // The format yields 18 characters with its closing space, well within the buffer.
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%d.%m.%y %H:%M:%S ", &local);
  return vString(stamp);
}

bool appendLine(const vString& file, const vString& text) {
  const int fd = vIo().open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  vString line = logStamp();
  line.append(text);
  line.append("\r\n");
  // Stamp, text and line end go out in one write on a file opened for appending, so lines from
  // several writers do not mix. A short write or a failed sync counts as failure, and the file is
  // closed either way.
  const ssize_t n = vIo().write(fd, line.c_str(), line.getLength());
  const bool ok = n == ssize_t(line.getLength()) && vIo().sync(fd, true) == 0;
  vIo().close(fd);
  return ok;
}

} // namespace

void vDocEditSession::recordModified(uint32_t number) {
  vString folder = port.moduleFolder();
  if (folder.isEmpty() || number == 0) return;
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  vString setFile = folder;
  setFile.append("modify.vdq");
  vDocSet set;
  // A list that exists but does not load is reported and not written over, which would lose the
  // numbers in it. A missing file simply starts an empty set.
  if (vFileExists(setFile.c_str()) && !set.load(setFile.c_str())) {
    vString text;
    set.getErrorText(text, true);
    showError(text.isEmpty() ? setFile.c_str() : text.c_str());
  } else {
    set.add(port.moduleId(), int32_t(number));
    if (!vSaveDocSetDurably(set, setFile.c_str())) {
      vString text;
      set.getErrorText(text, true);
      showError(text.isEmpty() ? setFile.c_str() : text.c_str());
    }
  }
  // The log is written even if the set could not be updated, so a trace of the save remains.
  vString logFile = folder;
  logFile.append("modify.log");
  if (!appendLine(logFile, vModifiedLogLine(number, port.login().c_str())))
    showError(logFile.c_str());
}

void vDocEditSession::recordModifiedSet(const vLongSet& numbers) {
  vString folder = port.moduleFolder();
  if (folder.isEmpty()) return;
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  folder.append("modify.vdq");
  vDocSet set;
  if (vFileExists(folder.c_str()) && !set.load(folder.c_str())) {
    vString text;
    set.getErrorText(text, true);
    showError(text.isEmpty() ? folder.c_str() : text.c_str());
    // Here folder already holds the full name of the list file. Leaving now keeps an unreadable
    // list from being replaced by the new numbers alone.
    return;
  }
  vDocSet add(port.moduleId(), &numbers, -1);
  // Uniting keeps the numbers of earlier saves; one that is already there is not doubled.
  set.unite(add);
  if (!vSaveDocSetDurably(set, folder.c_str())) {
    vString text;
    set.getErrorText(text, true);
    showError(text.isEmpty() ? folder.c_str() : text.c_str());
  }
}

void vDocEditSession::showError(const char* text) {
  port.messageBox(text, vMbIconHand);
}

// ------------------------------------------------------------ duplicating

bool vDocEditSession::duplicate(std::vector<int32_t>* changedFields) {
  // Only a document held from the server can become a new one, and not while a request is under
  // way, whose answer would still count on the number.
  if (kind != Source::server || docNo == 0 || pending != 0 || !slot) return false;
  // The number goes before the unlock is sent: its end (which may come at
  // once) then closes nothing.
  const uint32_t number = docNo;
  docNo = 0;
  slot->setDocNo(0);
  // From here on the card has no number, so save no longer goes to the server.
  kind = Source::fresh;
  auto* list = new vPrmList;
  list->add(new vPrm(int32_t(number)));
  port.request(vRqUnlockDocument, list);
  vsFieldValueList& values = slot->getValues();
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* v = values.item(i);
    vsField* field = v ? v->getField() : nullptr;
    // Fields that number themselves must not repeat the original's value: all their values are
    // replaced by one fresh default, and the id is reported if the caller passed a list. Other
    // fields keep the copied values.
    if (!field || !field->isAutoNumber()) continue;
    vString fresh;
    field->makeDefaultValue(fresh);
    v->clearValues();
    v->addValue(fresh.c_str());
    if (changedFields) changedFields->push_back(field->getId());
  }
  port.sourceChanged();
  return true;
}
