// Editing one document in a document window, without the window: where the
// card came from (a module document under its edit lock, a stored-document
// file, a new document from a template, or the group card of several
// documents), which panes hold unsaved changes, saving (to the module, to a
// file, or the group's field changes), the question asked on closing and the
// unlock that ends the edit.
//
// The session reaches the window and the module through vDocEditPort. The
// card editor and the text pane plug in through the port too: the card
// editor stores its rows into the card being saved, the text pane writes the
// text as the card's body.
//
// Requests and their answers:
//   23 [i32 number]                 the stored card as a chunked stream, or
//                                   one text: the refusal (someone else
//                                   holds the lock)
//   26 [i32 number, chunked card]   one binary item: u32 n, n statuses
//   55 [i32 number]                 the lock goes; the end closes the window
//   104 [the set's list..., binary] one binary item: the changed numbers
//
// A module document's save goes to its source in the module's sources
// folder; readers see it once the module's modify job has loaded the sources
// listed in "modify.vdq" into the module. The first save of a session says
// so, and offers that job where the user may run it.
//
// Saving is assembled on a copy of the card: a save that fails or is
// refused leaves the edited card, its marks and the file on disk as they
// were. A file is written to a temporary file in its folder, synced and
// renamed over the old one; only then are the marks cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "storage/vsfieldvalue.h"

class vPrm;
class vPrmList;
class vStream;
class vsCard;
class vsScheme;

// Request codes of editing.
enum : uint32_t {
  vRqGetDocSource = RQ_GETDOCSOURCE,
  vRqPutDocSource = RQ_PUTDOCSOURCE,
  vRqUnlockDocument = RQ_UNLOCKDOCUMENT,
  vRqModifyCards = RQ_MODIFYCARDS,
};

// Request 26: the number, then the stored card from the stream's current
// position as a chunked stream (i32 N, N binary items of at most 4096
// bytes). Null when the stream fails.
vPrmList* vMakePutSourceRequest(uint32_t docNo, vStream* stored);
// A copy of the card through its stored form (null when it does not read
// back).
std::unique_ptr<vsCard> vCopyCard(vsCard& card, vsScheme* scheme);

// The field changes of request 104:
//   i32 n; u32 L and L characters of the login; then n times: i32 field id,
//   i32 the value's changed flag, the value's stored form (u16 count, then
//   u32 length and the characters of each text).
// Only values of fields with an id above 5 whose date is set (neither 0 nor
// empty) travel.
bool vWriteCardChanges(vStream* out, vsFieldValueList& values, const char* login);
// Request 104: a copy of the set's parameters and the changes as one binary
// item.
vPrmList* vMakeModifyCardsRequest(const vPrmList& set, vsFieldValueList& values, const char* login);

// The text of a line of "modify.log": "%08lu %s" (number, login).
vString vModifiedLogLine(uint32_t docNo, const char* login);

class vDocEditPort {
 public:
  virtual ~vDocEditPort() = default;
  // Sends a request to the document's module; the answers come back through
  // vDocEditSession::onAnswer. Takes over list. False when it was not sent.
  virtual bool request(uint32_t code, vPrmList* list) = 0;
  // Code page 1251; the answer (vIdYes ...).
  virtual int32_t messageBox(const char* text, uint32_t flags) = 0;
  // The save dialog of a stored-document file; false on Cancel.
  virtual bool askSavePath(vString& path) { return false; }
  // The window's frame closes (it asks queryClose again).
  virtual void closeFrame() = 0;
  // The shell's close that waited for this window goes on.
  virtual void resumeClose() {}
  // The marks changed (title " *").
  virtual void marksChanged() {}
  // The number or the file path changed (title, buttons).
  virtual void sourceChanged() {}
  // Request 23 was refused (its text has been shown).
  virtual void sourceRefused() {}
  // The card arrived (23) or was made: the pane can be shown.
  virtual void cardReady() {}
  // The card object was replaced by the saved copy (same fields): whoever
  // edits its values goes on over the new ones.
  virtual void cardReplaced() {}
  // The window's title without the mark (the question names it).
  virtual vString documentTitle() { return vString(); }
  // The login name of the module's data source.
  virtual vString login() = 0;
  // The current time of the module's data source.
  virtual vDateTime now() = 0;
  virtual int32_t moduleId() = 0;
  virtual vsScheme* scheme() = 0;
  // The module's folder ("modify.vdq", "modify.log"); empty: not recorded.
  virtual vString moduleFolder() { return vString(); }
  // The module's name (1251), as the user knows it.
  virtual vString moduleName() { return vString(); }
  // The user may load the saved edits into the module now (the
  // administration's modification page is there and the module is
  // maintained by this copy); then the first save asks and, on yes,
  // loadIntoModule opens that page with its job queued once the save has
  // ended.
  virtual bool mayLoadIntoModule() { return false; }
  virtual void loadIntoModule() {}

  // ---- the panes' part of a save ----
  // The card editor stores its rows into the card being saved; false stops
  // the save (nothing is sent, the marks stay).
  virtual bool storeCardEdits(vsCard& card) { return true; }
  // The text writes the whole document into the body in the stored HTML
  // dialect; hasContents: the text has table-of-contents items.
  virtual bool writeBody(vStream* body, bool& hasContents) { return false; }
  // The archive fields' panes write their texts into the card being saved
  // (each field's value becomes its pane's text in the stored HTML
  // dialect). False stops the save.
  virtual bool writeArchiveFields(vsCard& card) { return true; }
  // A module document's changed text, before it is written: its pictures
  // from outside the module go into the module's gallery and its new or
  // changed inserts into the module's archive (vdocmedia.h). listed: the
  // text's inserts are in attachments ("link|name|" pairs), the body
  // value's list. False: cancelled or not stored; the save stops.
  virtual bool storePicturesAndInserts(vString& attachments, bool& listed) {
    listed = false;
    return true;
  }
};

class vDocEditSession {
 public:
  enum class Source { none, server, file, fresh, group };
  // After a save: nothing, unlock and close, the administration sheet, a
  // group save sent.
  enum AfterSave : int32_t { asNothing = 0, asClose = 1, asAdminister = 2, asGroupSent = -1 };

  // The card lives in `cardSlot` (the history entry's), which must outlive
  // the session.
  vDocEditSession(vDocEditPort& port, std::unique_ptr<vsCard>& cardSlot);
  ~vDocEditSession();
  vDocEditSession(const vDocEditSession&) = delete;
  vDocEditSession& operator=(const vDocEditSession&) = delete;

  // ---- beginning ----
  // A module document: sends 23 with the number.
  bool beginServer(uint32_t docNo);
  // A stored-document file; a file that is not a card becomes the text of a
  // new card of template 0.
  bool beginFile(const vString& path);
  // A new document: the empty card of the template.
  bool beginNew(int32_t templateNo);
  // The group card of the documents the set's parameters name.
  bool beginGroup(const vPrmList& set);

  // ---- state ----
  Source source() const { return kind; }
  uint32_t documentNumber() const { return docNo; }
  const vString& filePath() const { return path; }
  vsCard* card() const { return slot.get(); }
  vsFieldValueList& originalValues() { return *original; }
  int32_t afterSave() const { return after; }
  // A save or an unlock waits for its answer (0: none).
  uint32_t inFlight() const { return pending; }

  // ---- marks ----
  void markModified(int32_t kind, bool on);
  void clearMarks();
  bool isModified() const { return !kinds.empty(); }
  bool isKindModified(int32_t kind) const;
  const std::vector<int32_t>& modifiedKinds() const { return kinds; }

  // ---- saving ----
  // The group save, the module, the file, or "save as" for a new document.
  // False when nothing was saved or sent.
  bool save();
  bool saveAsFile();
  // The stored card into the stream (on a copy of the card); on success the
  // copy waits in `assembled` to take the card's place once stored.
  bool buildStoredDocument(vStream* out);

  // ---- duplicating ----
  // The module document becomes a new, unsaved document: its lock goes
  // (55, whose end then closes nothing), its number is 0, and every field
  // with an automatic value gets a fresh one. The fields changed; false
  // (nothing done) without a module document or while a request waits.
  bool duplicate(std::vector<int32_t>* changedFields = nullptr);

  // ---- closing ----
  // 1: the window may close now; 0: it stays (cancelled, or it closes when
  // the save or the unlock has been answered). ask: the document is marked
  // modified.
  int32_t queryClose(bool ask);

  // ---- answers ----
  // One answer item of a request, then a null item at its end.
  void onAnswer(uint32_t code, const vPrm* item);

 private:
  bool saveToServer();
  bool saveToFile();
  bool saveGroup();
  void sourceAnswerEnd();
  void putSourceAnswer(const vPrm* item);
  void putSourceEnd();
  void modifyCardsAnswer(const vPrm* item);
  void unlockEnd();
  void adoptAssembled();
  void recordModified(uint32_t number);
  void tellWhereSaved();
  void recordModifiedSet(const class vLongSet& numbers);
  void showError(const char* text);
  bool takeCard(std::unique_ptr<vsCard> card);

  vDocEditPort& port;
  std::unique_ptr<vsCard>& slot;
  std::unique_ptr<vsFieldValueList> original;
  std::unique_ptr<vsCard> assembled;
  std::unique_ptr<vPrmList> groupSet;
  std::unique_ptr<vPrmList> sourceItems;
  Source kind = Source::none;
  uint32_t docNo = 0;
  vString path;
  std::vector<int32_t> kinds;
  int32_t after = asNothing;
  uint32_t pending = 0;
  // The close that waits for the save and the unlock.
  bool closeWaits = false;
  // The user was told where a saved edit goes (once per session).
  bool toldWhereSaved = false;
  // The modification page opens when the save has ended.
  bool administerAfter = false;
};
