// The session object of the request service: one per connected client (and
// one for the service itself). It is the search session
// (search/vssearchsession.h), which is the storage session with the searches,
// plus what only the service does with a session: the request dispatcher and
// its handlers, the session's rights and document filters, module operations.
#pragma once

#include <cstdint>
#include <vector>

#include "search/vssearchsession.h"
#include "service/vssessionfilter.h"

class vArray;
class vProgressSink;
class vStream;
class vDocSet;
class vsLinkRecord;
class vsNumberList;
class vLongSet;
class vsDocInfo;
class vsModule;
class vDateTime;
class vPrmList;
class vUserRights;
class vString;
class vProgressSink;
class vsUpdateDescriptor;
class vsUpdatePackage;
struct vsRequest;
struct vsProtocolRow;

class vDataSocket : public vsSearchSession {
 public:
  // engine and kind as for vsStorageSession; kind 3 also sees composite
  // modules in the module list.
  explicit vDataSocket(void* engine = nullptr, int32_t kind = 0);
  ~vDataSocket() override;

  // ---- the request dispatcher (vsdispatch.cpp) ----

  // Serves one request of the protocol for the module: checks the session's
  // right for the code (vsrequesttable.h), refreshes the module's document
  // filters, takes the base lock, makes sure the module is open, runs the
  // code's handler, which appends its answer to output, and gives the lock
  // back. result: in, 0 or the checksum (vPrmList::checksum) of the answer the
  // caller holds; out, 1 for a new answer, 0 when it equals the held one (the
  // output is then emptied), the session's status code | 0x80000000 when the
  // request was refused or failed (the handler's items stay in output). A base
  // lock that cannot be had within vsBaseLockWait() answers the single item 0
  // with erBaseLockTimeout. Returns 1 when the session's status holds no error
  // afterwards, else 0. Any thread may call it; calls serialise on the lock.
  // Virtual so that a proxy session can answer some codes itself.
  virtual int32_t serveRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                               vPrmList* output, int32_t& result);

  // A session of a remote client (the document server's): every item that
  // names an object of this process must be 0, and the requests that answer
  // such objects are refused (erInProcessOnly).
  void setRemote(bool on) { remote = on; }
  bool isRemote() const { return remote; }
  // Handles the document server registered itself for the next requests
  // of a remote session (its own progress sink and the cards it made from a
  // client's file): those are let through; every other handle is still
  // refused. Empty: none.
  void setOwnHandles(std::vector<uint32_t> handles) { ownHandles = std::move(handles); }

  // Code 1: for each module the session may see (read right, or the
  // all-modules flag; composite modules only for kind 3) whose description
  // file opens: its id, the description's file name without extension in
  // lower case, the description as a chunked stream, then the name and
  // chunked contents of each icon, "demo.sdf", "group.sdf" and template file
  // of the module, in byte order of their paths.
  int32_t getModuleList(vPrmList* output);

  // ---- rights and document filters (vsrights.cpp) ----

  // Installs the rights list (not owned; see setRightsList) and the four
  // filter descriptions (copied; null: an empty one), for the read, edit,
  // copy and attachment rights; every module of the list is then recomputed
  // on its next request.
  void setRights(const vPrmList* rights, const vUserRights* read, const vUserRights* edit,
                 const vUserRights* copy, const vUserRights* attach, int32_t allModules);
  // Recomputes the filters of the module (0: of every module of the rights
  // list) when it is marked changed and the filters have descriptions. Runs
  // outside the base lock: the filters' searches are requests of their own.
  void refreshModule(int32_t moduleId);
  // 1 when the session holds the right in the module and the right's filter
  // lets the document pass.
  int32_t canRead(int32_t moduleId, uint32_t docNo);
  int32_t canEdit(int32_t moduleId, uint32_t docNo);
  int32_t canCopy(int32_t moduleId, uint32_t docNo);
  int32_t canAttach(int32_t moduleId, uint32_t docNo);
  const vSessionFilter& getReadFilter() const { return readFilter; }
  const vSessionFilter& getEditFilter() const { return editFilter; }
  const vSessionFilter& getCopyFilter() const { return copyFilter; }
  const vSessionFilter& getAttachFilter() const { return attachFilter; }
  // Cuts a search result to the module's documents and then to the read
  // filter's part of the module.
  void intersectDocumentFilter(vsModule* module, vLongSet& set) override;
  void intersectReadFilter(int32_t moduleId, vLongSet& numbers);

  // ---- module operations (vsmoduleops.cpp) ----

  // Codes 19, 20, 42, 70, 76, 77, 99, 100 and 105: runs the operation on a
  // module-operation list made of the request; the answer is always the
  // single integer 1, the outcome is in the session's status and the
  // caller's progress sink.
  int32_t serveModuleOperation(int32_t moduleId, int32_t code, const vPrmList* input,
                               vPrmList* output);
  // Takes the module id and the code off the list and runs the code's
  // operation with the rest; the operation's result for codes 70, 76 and
  // 77, else 0. Any other code runs nothing.
  int32_t runModuleOperation(vPrmList& list);

  // Code 99 (vsinfoarea.cpp): empties the composite module's database, key
  // lists and word indexes and fills them again with the value dictionaries
  // and index words of its member modules, field by field, under one hold
  // of the base lock taken in place of the dispatcher's. The input's last
  // item is a handle of the caller's progress sink (0: none). 0 for an
  // unknown module or when the user stopped the build (erUserBreak), else 1;
  // a failure shows in the session's status and the sink's texts. A module
  // without a member list holds documents and is refused (erServe).
  int32_t makeInfoArea(int32_t moduleId, const vPrmList* input);
  // Code 100 (vscalcfields.cpp): computes the module's first calculated
  // field for every document from its card and stores the result, each
  // document in a transaction of its own, under one hold of the base lock
  // taken in place of the dispatcher's. The input's last item is a handle
  // of the caller's progress sink (0: none). 0 for an unknown module, else
  // 1; the outcome is in the session's status and the sink's texts.
  int32_t calcModuleFields(int32_t moduleId, const vPrmList* input);

  // ---- backup, analysis and comparison of a module (vsbackup.cpp,
  //      vsmodulesummary.cpp, vsmodulecompare.cpp) ----

  // Code 70: packs the module's core, archives and indexes (bits 1, 2, 4 of
  // [1]) into the packages "law", "arxiv" and "index" of the backup folder
  // [0] (see vsbackup.cpp). 0 for an unknown module, else 1; the outcome is
  // in the sink's texts.
  int32_t backupModule(int32_t moduleId, const vPrmList* input);
  // Code 76: analyses the module (bits of [1], vsmodulestate.h: the core,
  // the text archive, the word indexes) into the state file [0] and its
  // report, and with vsStateRepair repairs what it finds. 0 for an unknown
  // module, an unusable database or files that cannot be written, else 1;
  // the outcome is in the files and the sink's texts.
  int32_t getModuleSummary(int32_t moduleId, const vPrmList* input);
  // Compares the module with a local copy described by the state file
  // (vsmodulestate.h), writing its findings to report and filling in (by
  // adding) what the copy needs: documents to add, to replace, to delete,
  // and texts to add or replace. flags receives the state file's flags.
  // False for an unknown module or database, or a stop at the first
  // question about an error the session already holds; else true (the
  // outcome is in the report and the sink's texts).
  bool compareModule(int32_t moduleId, vProgressSink* sink, vStream* state, vStream* report,
                     int32_t& flags, vLongSet& toAdd, vLongSet& toReplace, vLongSet& toDelete,
                     vLongSet& texts);
  // Code 77: compares with the state file named by [0] in the box folder's
  // "from" folder (vsIncomingStateFile); the report is written beside it.
  // Always 1.
  int32_t compareWithLocal(int32_t moduleId, const vPrmList* input);

  // ---- update export (vsupdateexport.cpp, vsmoduleexport.cpp) ----

  // Code 21: writes an update package of the module's changes (by dates, by
  // a document list) into a folder of the box folder; the answer is empty,
  // the outcome in the session's status and the caller's progress sink. 0
  // for an unknown module, a refused folder or a stopped export, else 1.
  int32_t getUpdate(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 107: packs the whole module (databases, indexes, gallery, archives)
  // as a replacement package; as code 21 for the rest.
  int32_t exportModule(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- what a client polls about updates (vsupdatepoll.cpp) ----

  // Code 58, answered without the base lock: [0] (optional) 0 acknowledges
  // the outcome of the module base's update run, non-zero asks it to stop
  // (only with the administration right in the module). Answer: one binary
  // item, the messenger's stored form (vsupmessenger.h). Always 1.
  int32_t getUpdateMessenger(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 57: [0] 0 for the box folder's "from" folder, else its "to" folder;
  // [1 ...] module ids. Answer: one binary item, the stored form of the
  // package list (vsupdatepackage.h) cut to the packages of the listed
  // modules that the session may read. Always 1.
  int32_t getUpdateFiles(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 75: [0 ...] module ids. Answer: one binary item, a parameter list of
  // int pairs (module id, latest source date of its change records, 0
  // without any) for the listed modules that exist, the session may read and
  // that open; the others are left out. Always 1.
  int32_t getModuleLastKeys(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- update reception (vsupdatereception.cpp, vsreceivedocs.cpp,
  //      vsreplacemodule.cpp) ----

  // Code 22: receives the update packages the input names, in order (item
  // 0 flags, 0x20: delete a received package's volumes; then the packages:
  // a text is a package name looked for in the box folder's "from" folder,
  // an int item before a text makes that text a full path; last the
  // caller's progress sink, required). The answer is the single integer 1;
  // the outcome reaches the caller through the sink.
  int32_t getModulePortion(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // The packages of a code 22 input; the result of the last package tried.
  int32_t receiveUpdates(const vPrmList* input);
  // Receives one package (the path of its first volume; its extension
  // becomes "fst"). 1 when it went through to its end (stages may have
  // failed; the sink and the journal say which), 0 when it stopped.
  int32_t receiveUpdate(vString& path, vProgressSink* sink);
  // The document stage of a reception: deletes, stores and records the
  // documents of the package unpacked in folder. 1 when every pass went
  // through; failed is set when a document could not be stored or erased.
  int32_t receiveDocuments(vsUpdateDescriptor& descriptor, const vString& folder,
                           vProgressSink* sink, bool& failed);
  // Replaces the module of a replacement package with the package's files:
  // they are unpacked beside the module first and moved into place only
  // once all of them are there, under the base lock, so that the module is
  // either as it was or wholly replaced. 1 on success, else 0.
  int32_t replaceModule(const vString& path, vsUpdatePackage& package, vProgressSink* sink);
  // Completes a replacement of the module cut off while its files were
  // being moved into place (its list of moves is still beside the module),
  // or drops the unpacked files of one cut off before that; nothing
  // otherwise. Takes the base lock; every reception runs it first for the
  // module it receives. 0 when a move failed or the lock was not had.
  int32_t finishReplacement(vsModule* module);

  // ---- server time and conversion (vsconvert.cpp) ----

  // Code 36: the local date and time, seconds since 1901-01-01.
  int32_t getServerTime(vPrmList* output);
  // Code 28: converts the plain text sent as a chunked stream in item 0
  // (none: an empty text) with the converter "zunConv" of the program's
  // folder, in a folder of the request's own, in the module's mode. Answer:
  // integer 1, the converter's log path (text), and the converted document
  // as a chunked stream when the converter made one. Runs without the base
  // lock; the converter gets a time limit.
  int32_t convertDocument(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- document sources (vsdocsource.cpp) ----

  // Code 23: takes document [0]'s source for editing: with the read and edit
  // rights on it, the edit lock is taken for this session and the source
  // answered as a chunked stream (a missing source answers the open error as
  // one text, and takes no lock). A source locked already answers one text:
  // the erDocumentLocked message, a line feed and the holder's lines.
  int32_t getDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 26: stores pictures ("<module id>/<bare name>" and a chunked stream
  // each, into that module's images folder) and then, for a document number
  // [0] other than 0, the source as a chunked stream, over this session's own
  // edit lock (an administrator's: any). Answer: the status array (empty on
  // success); the first failure stops the request.
  int32_t putDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 55: gives back the edit lock of document [0]'s source when this
  // session holds it (an administrator: whoever does); another session's
  // lock stays, with erDocumentLocked. Answer: integer 1.
  int32_t unlockDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 104 (administration): applies the field changes [1] to the cards of
  // the sources of the documents of the module set [0]; answers the set of
  // documents changed.
  int32_t modifyCards(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- pictures, gallery and attachments (vspictures.cpp) ----

  // Codes 38 and 53: picture [0] (a bare name; its number in the gallery
  // archive) as binary items of blockSize bytes (0: one item); nothing when
  // it does not exist.
  int32_t getImage(int32_t moduleId, int32_t code, const vPrmList* input, vPrmList* output,
                   uint32_t blockSize);
  // Code 39: the stored form of the module's gallery (empty without file).
  int32_t getGallery(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 40: stores the gallery [0]; any further item also drops the
  // documents that left the module from its pictures and packs the archive.
  int32_t putGallery(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 41: [0] checksum of the gallery the client holds (0: none), then
  // pictures (name, chunked stream), last the new gallery. Integer 1 when
  // stored; 0 when the checksum differs from the stored gallery's or a
  // picture or the gallery could not be stored (the old gallery then stays).
  int32_t putGalleryPictures(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Makes the gallery archive anew from the pictures of the images folder.
  int32_t rebuildGallery(int32_t moduleId);
  // Code 84: attachment [0] (a bare name; its number) of document [1], in
  // blocks of 4096 bytes, when the session may read the document with the
  // attachment right and the document lists the attachment; else the binary
  // text "Нет прав доступа к данному документу".
  int32_t getAttachment(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 83: pairs of an attachment name ("/<module>/<number>.<ext>", or a
  // bare name for the next free number) and its bytes as a chunked stream
  // (in process also: the path of a file inside the module's folders). One
  // integer per stored attachment: its number; the first failure stops.
  int32_t putAttachments(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- document information and names (vsdocinfo.cpp) ----

  // Fills the record of one document: the caller's value, module and
  // number, then its name, length, status, marks (edit and copy rights, the
  // module's sort orders (1, k) that hold it) and source path; a message in
  // place of the name for an unknown module, a document the session may not
  // read, or a missing document. 1 when the document was described.
  int32_t getDocInformation(int32_t moduleId, uint32_t docNo, vsDocInfo& info, int32_t callerValue);
  // getDocInformation, with the record appended as a binary item.
  int32_t appendDocInformation(int32_t moduleId, uint32_t docNo, vPrmList* output,
                               int32_t callerValue);
  // Code 10: [0] direction (2 forward), [1] count, [2] start, [3] document
  // set, [4] optional sort order; one record per document of the
  // window, in the order chosen (the sort's list, else the date order).
  int32_t getDocInformationWindow(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 35: a window of the set's first module part in number order, as
  // cache-side records. Code 34: the cache-side record of document [0].
  int32_t getDocInformationRange(int32_t moduleId, const vPrmList* input, vPrmList* output);
  int32_t getDocInformationByNumber(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 14: the record of document [0], from the module or the first of
  // its friend modules that holds it.
  int32_t getDocName(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 68: the card's change log and the owners of its field values.
  int32_t getCardLog(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- texts, hypertext and attachments (vsdoctext.cpp) ----

  // Codes 11 and 17: the stored (packed) text of document [0]: its
  // unpacked size, its version, then the packed bytes in blocks of
  // blockSize (0: one block). The no-rights text for a document the
  // session may not read. A busy archive fails with erArcTimeout.
  int32_t getDocText(int32_t moduleId, const vPrmList* input, vPrmList* output, int32_t blockSize);
  // Code 52: the unpacked text of document [0] as a stream object, answered
  // as a handle (vhandle.h) of a vStream; the receiver removes the handle
  // and deletes the stream.
  int32_t getDocTextStream(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 102: attachment [0] unpacked, as code 52 answers a text; only with
  // the attachment right.
  int32_t getAttachmentStream(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 12: the document at position [3] of set [0] (in the order of sort
  // sort order [6] or the date order) with the words of condition [1]
  // marked: the fragments (view 1) or its information record (view 0),
  // then a ranked entry with the best number of words found together.
  int32_t getDocHiperDoc(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 33: the number set [0] as read, and an empty text.
  int32_t echoNumberSet(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- cards (vscards.cpp) ----

  // Code 15: the card of document [0] in its stored form, as one text.
  int32_t getDocCardArchive(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 29: the items of the answer the cache stored as the card.
  int32_t getCachedCard(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Codes 150-249 and 251-255: the first value of field (code - 150) of
  // document [0]'s card, as a binary item (" " when there is none).
  int32_t getCardField(int32_t moduleId, int32_t code, const vPrmList* input, vPrmList* output);
  // Code 92: the annotation of document [0]: picture name, title, HTML.
  int32_t getAnnotation(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- field values and word lookup (vsfieldvalues.cpp) ----

  // Codes 88 and 89: the values of field [0] (see the field types).
  int32_t getFieldValues(int32_t moduleId, int32_t code, const vPrmList* input, vPrmList* output);
  // Code 90: for each word from [2] on, its upper-cased text and 1 when the
  // word index [0] (3 names, 4 or 0 texts) holds it, else 0.
  int32_t findWords(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- value trees (vsvaluetree.cpp) ----

  // Code 96: one level of the rubric tree of field [0] at node [1] (0: the
  // root), with the chain of its ancestors. Code 97: every node under node
  // [1] whose text holds the piece [2].
  int32_t getValueTree(int32_t moduleId, const vPrmList* input, vPrmList* output);
  int32_t findTreeValue(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- sorted lists (vssortedlist.cpp) ----

  // Code 86: makes sure a sorted list exists for the sort order [1]
  // and answers the sort order with its file name.
  int32_t getSortedList(int32_t moduleId, const vPrmList* input, vPrmList* output);
  // Code 94: the document set [0] with its ranked entries in the order of
  // relevance, then of the default sorted list.
  int32_t orderDocSet(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- link lists (vsdoclinks.cpp) ----

  // Codes 37, 93 and 98: the documents linked with document [0] of the
  // module, from the link databases of every module the session may read.
  // 37: one record per linked document (links read at either end; with the
  // anchor labels [1..] only links at one of them), in display order; 93:
  // the same with a record of the document itself, last; 98: one wide
  // record per label pair the other document's text confirms, in collection
  // order. Each target is resolved to a module that holds it and the
  // session may read (through the friend lists), and gets its name, status
  // and date; links to documents that cannot be read or no longer exist are
  // left out. Answer: one binary item, the list's stored form (empty for an
  // unknown module). Always 1.
  int32_t getDocLinks(int32_t moduleId, const vPrmList* input, vPrmList* output, int32_t code);

  // ---- module statistics and keyword neighbours (vsmodulestats.cpp) ----

  // Code 87: one text: the date of the module's last update, its documents,
  // those with a text, and the documents the last update brought new and
  // changed (each with how many have a text). 0 when the module's database
  // cannot be selected.
  int32_t getModuleStatistics(int32_t moduleId, vPrmList* output);
  // Code 250: the documents that share keywords with document [0], in the
  // module and every other module the session may read, as one ranked
  // document set cut to the session's read filter and to 20 documents
  // (more only when they rank with the first). 0, nothing answered, when
  // the module has no keyword index, no read right or cannot be opened.
  int32_t findByKeywords(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- the answer cache (vsanswercache.cpp) ----

  // Stores an answer of the remote server in the cache module (codes 11,
  // 17, 14, 15 and 150 up); 1 when stored or nothing is to be stored.
  int32_t saveRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                      const vPrmList* answer);
  // Answers a request from the cache module, for the codes it can hold;
  // serveRequest's result, or 0 when the code is not served from the cache.
  int32_t serveCachedRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                             vPrmList* answer, int32_t fullAnswer);
  // Code 65: [0] a date (seconds since 1901); answers the highest document
  // number changed after that day (or the module's highest when nothing
  // changed) and the date, moved to the newest change when flag is set.
  int32_t getModulePortionInfo(int32_t moduleId, const vPrmList* input, vPrmList* output);
  uint32_t getModuleBuffer(int32_t moduleId, vDateTime& date, int32_t flag);

 private:
  // Steps of getDocLinks (vsdoclinks.cpp).
  void collectDocLinks(vsModule* request, uint32_t docNo, vsNumberList* labels, vArray& list);
  void resolveDocLinks(vsModule* request, vArray& list, bool withSelf);
  vsModule* linkTargetModule(uint32_t moduleId, uint32_t docNo);
  bool isDuplicateLink(vsModule* current, vArray& list, int32_t k);
  bool describeLinkTarget(vsModule* request, vsModule* current, vsLinkRecord& record);

  bool admitRequest(const vsProtocolRow& row, int32_t moduleId, const vPrmList* input);
  void runHandler(const vsProtocolRow* row, const vsRequest& request, bool& locked);

  bool remote = false;
  std::vector<uint32_t> ownHandles;
  vSessionFilter readFilter;
  vSessionFilter editFilter;
  vSessionFilter copyFilter;
  vSessionFilter attachFilter;
};

// The folder of the document converter (empty: the program's folder).
void vsSetConverterFolder(const char* folder);
