/*
 * Turns a request code into a call on the session. A lookup takes the code to its protocol row,
 * drops rows that other answerers serve, and then searches kRows with the row's own code for the
 * handler. Apart from the no-op, a handler is a thin adapter that unpacks vsRequest into the
 * arguments of one vDataSocket method, so the dispatcher can call them all through one pointer
 * type. The adapters keep no state; whatever lasts between requests lives in the session they are
 * given. Several codes may share an adapter, and some shared ones pass r.code on so that the
 * method can tell them apart.
 */
#include "service/vsrequesttable.h"

#include <iterator>

#include "service/vdatasocket.h"

namespace {

// ---- adapters from the uniform handler form to the session's methods ----

int32_t answerNothing(vDataSocket&, const vsRequest&) {
  // The output list is left untouched, so the caller gets an empty success. Three codes share this
  // row form; they need a handler because a null one would mean the service does not answer the
  // code.
  return 1;
}
// Concerns the whole server, so the request's module id and input are dropped here and have no
// effect on the answer.
int32_t moduleList(vDataSocket& s, const vsRequest& r) {
  return s.getModuleList(r.output);
}
int32_t serverTime(vDataSocket& s, const vsRequest& r) {
  return s.getServerTime(r.output);
}
int32_t convertDocument(vDataSocket& s, const vsRequest& r) {
  return s.convertDocument(r.moduleId, r.input, r.output);
}
int32_t unlockDocSource(vDataSocket& s, const vsRequest& r) {
  return s.unlockDocSource(r.moduleId, r.input, r.output);
}
int32_t getDocSource(vDataSocket& s, const vsRequest& r) {
  return s.getDocSource(r.moduleId, r.input, r.output);
}
int32_t putDocSource(vDataSocket& s, const vsRequest& r) {
  return s.putDocSource(r.moduleId, r.input, r.output);
}
int32_t modifyCards(vDataSocket& s, const vsRequest& r) {
  return s.modifyCards(r.moduleId, r.input, r.output);
}
// The last argument, 4096, is the whole difference from image2, which calls the same method with
// 0. Keep the two adapters apart: getImage receives r.code as well, but this value is chosen here.
int32_t image(vDataSocket& s, const vsRequest& r) {
  return s.getImage(r.moduleId, r.code, r.input, r.output, 4096);
}
int32_t image2(vDataSocket& s, const vsRequest& r) {
  return s.getImage(r.moduleId, r.code, r.input, r.output, 0);
}
int32_t gallery(vDataSocket& s, const vsRequest& r) {
  return s.getGallery(r.moduleId, r.input, r.output);
}
int32_t putGallery(vDataSocket& s, const vsRequest& r) {
  return s.putGallery(r.moduleId, r.input, r.output);
}
int32_t galleryPictures(vDataSocket& s, const vsRequest& r) {
  return s.putGalleryPictures(r.moduleId, r.input, r.output);
}
int32_t attachment(vDataSocket& s, const vsRequest& r) {
  return s.getAttachment(r.moduleId, r.input, r.output);
}
int32_t putAttachments(vDataSocket& s, const vsRequest& r) {
  return s.putAttachments(r.moduleId, r.input, r.output);
}
int32_t updateMessenger(vDataSocket& s, const vsRequest& r) {
  return s.getUpdateMessenger(r.moduleId, r.input, r.output);
}
int32_t updateFiles(vDataSocket& s, const vsRequest& r) {
  return s.getUpdateFiles(r.moduleId, r.input, r.output);
}
int32_t moduleLastKeys(vDataSocket& s, const vsRequest& r) {
  return s.getModuleLastKeys(r.moduleId, r.input, r.output);
}
// Nine codes end here, among them clearing, indexing, sorting, backup and appending. r.code has to
// go along, because it is the sole thing that tells serveModuleOperation which of them was asked
// for.
int32_t moduleOperation(vDataSocket& s, const vsRequest& r) {
  return s.serveModuleOperation(r.moduleId, r.code, r.input, r.output);
}
int32_t modifyDocument(vDataSocket& s, const vsRequest& r) {
  return s.modifyDocument(r.moduleId, r.input, r.output);
}
int32_t loadDocument(vDataSocket& s, const vsRequest& r) {
  return s.loadDocument(r.moduleId, r.input, r.output);
}
int32_t deleteDocument(vDataSocket& s, const vsRequest& r) {
  return s.deleteDocument(r.moduleId, r.input, r.output);
}
// Also reached from inside the service: vSessionFilter::compute sends RQ_SEARCHDOCS through the
// session's dispatcher and reads the document set from item 1 of the answer. A change to the
// answer's layout therefore affects the document filters too.
int32_t searchDocs(vDataSocket& s, const vsRequest& r) {
  return s.searchDocs(r.moduleId, r.input, r.output);
}
int32_t searchFieldModules(vDataSocket& s, const vsRequest& r) {
  return s.searchFieldModules(r.moduleId, r.input, r.output);
}
int32_t searchDocsEx(vDataSocket& s, const vsRequest& r) {
  return s.searchDocsEx(r.moduleId, r.input, r.output);
}
// Code 61 trims the caller's own input record, which is its whole effect.
int32_t trimParams(vDataSocket& s, const vsRequest& r) {
  // vsRequest holds input as const, and the cast lifts that for this one request. The caller's
  // list must not itself be a const object, since changing such an object is undefined behaviour
  // in C++. r.output is not passed, so nothing is added to it.
  return s.trimParams(r.moduleId, const_cast<vPrmList*>(r.input));
}
int32_t speedSearch(vDataSocket& s, const vsRequest& r) {
  return s.speedSearch(r.moduleId, r.input, r.output);
}
int32_t lexemSearch(vDataSocket& s, const vsRequest& r) {
  return s.lexemSearch(r.moduleId, r.input, r.output);
}
// Takes no input: whatever items the request carries are not handed on.
int32_t moduleStatistics(vDataSocket& s, const vsRequest& r) {
  return s.getModuleStatistics(r.moduleId, r.output);
}
int32_t findByKeywords(vDataSocket& s, const vsRequest& r) {
  return s.findByKeywords(r.moduleId, r.input, r.output);
}
int32_t indexSummary(vDataSocket& s, const vsRequest& r) {
  return s.indexSummary(r.moduleId, r.input, r.output);
}
int32_t getModulePortion(vDataSocket& s, const vsRequest& r) {
  return s.getModulePortion(r.moduleId, r.input, r.output);
}
int32_t getUpdate(vDataSocket& s, const vsRequest& r) {
  return s.getUpdate(r.moduleId, r.input, r.output);
}
int32_t exportModule(vDataSocket& s, const vsRequest& r) {
  return s.exportModule(r.moduleId, r.input, r.output);
}
int32_t sourceListModule(vDataSocket& s, const vsRequest& r) {
  return s.sourceListModule(r.moduleId, r.input, r.output);
}

// ---- the reading handlers ----

int32_t docInformation(vDataSocket& s, const vsRequest& r) {
  return s.getDocInformationWindow(r.moduleId, r.input, r.output);
}
int32_t docInformationRange(vDataSocket& s, const vsRequest& r) {
  return s.getDocInformationRange(r.moduleId, r.input, r.output);
}
int32_t docInformationByNumber(vDataSocket& s, const vsRequest& r) {
  return s.getDocInformationByNumber(r.moduleId, r.input, r.output);
}
int32_t docName(vDataSocket& s, const vsRequest& r) {
  return s.getDocName(r.moduleId, r.input, r.output);
}
// Serves both RQ_GETDOCTEXT and RQ_GETDOCTEXT2. The code is not passed on, so getDocText cannot
// distinguish them; giving the two different behaviour needs a second adapter, as image and image2
// have.
int32_t docText(vDataSocket& s, const vsRequest& r) {
  return s.getDocText(r.moduleId, r.input, r.output, 4096);
}
int32_t docTextStream(vDataSocket& s, const vsRequest& r) {
  return s.getDocTextStream(r.moduleId, r.input, r.output);
}
int32_t attachmentStream(vDataSocket& s, const vsRequest& r) {
  return s.getAttachmentStream(r.moduleId, r.input, r.output);
}
int32_t echoNumberSet(vDataSocket& s, const vsRequest& r) {
  return s.echoNumberSet(r.moduleId, r.input, r.output);
}
int32_t hiperDoc(vDataSocket& s, const vsRequest& r) {
  return s.getDocHiperDoc(r.moduleId, r.input, r.output);
}
// A malformed item makes getSortedList set erBadRequest and return 0. That 0 is lost on the way
// back, so the status is what carries the failure.
int32_t sortedList(vDataSocket& s, const vsRequest& r) {
  return s.getSortedList(r.moduleId, r.input, r.output);
}
// Bound to RQ_DOCSETOPERATION. Entries come back by falling relevance, ties by their place in the
// default sorted list: 100 at place 7 precedes 90 at place 2.
int32_t orderDocSet(vDataSocket& s, const vsRequest& r) {
  return s.orderDocSet(r.moduleId, r.input, r.output);
}
// Shared by RQ_GETFIELDVALUES and RQ_GETFIELDVALUES2, which the method can tell apart by r.code.
int32_t fieldValues(vDataSocket& s, const vsRequest& r) {
  return s.getFieldValues(r.moduleId, r.code, r.input, r.output);
}
int32_t findWords(vDataSocket& s, const vsRequest& r) {
  return s.findWords(r.moduleId, r.input, r.output);
}
int32_t valueTree(vDataSocket& s, const vsRequest& r) {
  return s.getValueTree(r.moduleId, r.input, r.output);
}
int32_t findTreeValue(vDataSocket& s, const vsRequest& r) {
  return s.findTreeValue(r.moduleId, r.input, r.output);
}
int32_t modulePortionInfo(vDataSocket& s, const vsRequest& r) {
  return s.getModulePortionInfo(r.moduleId, r.input, r.output);
}
int32_t cardLog(vDataSocket& s, const vsRequest& r) {
  return s.getCardLog(r.moduleId, r.input, r.output);
}
int32_t docCard(vDataSocket& s, const vsRequest& r) {
  return s.getDocCardArchive(r.moduleId, r.input, r.output);
}
int32_t cachedCard(vDataSocket& s, const vsRequest& r) {
  return s.getCachedCard(r.moduleId, r.input, r.output);
}
// One row stands for several codes, of which kRows lists the first. r.code is still the code that
// was sent, not the row's, so the method can see which one of the group it was.
int32_t cardField(vDataSocket& s, const vsRequest& r) {
  return s.getCardField(r.moduleId, r.code, r.input, r.output);
}
// Three codes share this adapter: plain links, links with self, and back links. Here the code is
// the last argument, after the output, unlike in the other adapters that pass it.
int32_t docLinks(vDataSocket& s, const vsRequest& r) {
  return s.getDocLinks(r.moduleId, r.input, r.output, r.code);
}
int32_t annotation(vDataSocket& s, const vsRequest& r) {
  return s.getAnnotation(r.moduleId, r.input, r.output);
}

// The handlers, in code order.
const vsHandlerRow kRows[] = {
    {RQ_GETMODULELIST, moduleList},
    {RQ_SEARCHDOCS, searchDocs},
    {RQ_GETDOCINFORMATION, docInformation},
    {RQ_GETDOCTEXT, docText},
    {RQ_GETDOCHIPERDOC, hiperDoc},
    {RQ_GETDOCNAME, docName},
    {RQ_GETDOCCARD, docCard},
    {RQ_GETDOCTEXT2, docText},
    {RQ_MODIFYDOCUMENT, modifyDocument},
    {RQ_CLEARMODULE, moduleOperation},
    {RQ_INDEXMODULE, moduleOperation},
    {RQ_GETUPDATE, getUpdate},
    {RQ_GETMODULEPORTION, getModulePortion},
    {RQ_GETDOCSOURCE, getDocSource},
    {RQ_LOADDOCUMENT, loadDocument},
    {RQ_DELETEDOCUMENT, deleteDocument},
    {RQ_PUTDOCSOURCE, putDocSource},
    {RQ_NOP, answerNothing},
    {RQ_CONVERTDOCUMENT, convertDocument},
    {RQ_GETDOCCARDCACHED, cachedCard},
    {RQ_FINDBYKEYS, echoNumberSet},
    {RQ_GETDOCINFORMATIONBYNUMBER, docInformationByNumber},
    {RQ_GETDOCINFORMATIONRANGE, docInformationRange},
    {RQ_GETSERVERTIME, serverTime},
    {RQ_GETDOCLINKS, docLinks},
    {RQ_GETIMAGE, image},
    {RQ_GETGALLERY, gallery},
    {RQ_PUTGALLERY, putGallery},
    {RQ_GALLERYPICTURES, galleryPictures},
    {RQ_SORTMODULE, moduleOperation},
    {RQ_GETDOCTEXTSTREAM, docTextStream},
    {RQ_GETIMAGE2, image2},
    {RQ_UNLOCKDOCUMENT, unlockDocSource},
    {RQ_SOURCELISTMODULE, sourceListModule},
    {RQ_GETUPDATEFILES, updateFiles},
    {RQ_GETUPDATEMESSENGER, updateMessenger},
    {RQ_TRIMPARAMS, trimParams},
    {RQ_INDEXSUMMARY, indexSummary},
    {RQ_GETMODULEPORTIONINFO, modulePortionInfo},
    {RQ_GETCARDLOG, cardLog},
    {RQ_BACKUPMODULE, moduleOperation},
    {RQ_GETMODULELASTKEYS, moduleLastKeys},
    {RQ_GETMODULESUMMARY, moduleOperation},
    {RQ_COMPAREMODULE, moduleOperation},
    {RQ_NOP2, answerNothing},
    {RQ_NOP3, answerNothing},
    {RQ_PUTATTACHMENTS, putAttachments},
    {RQ_GETATTACHMENT, attachment},
    {RQ_GETSORTEDLIST, sortedList},
    {RQ_GETMODULESTATISTICS, moduleStatistics},
    {RQ_GETFIELDVALUES, fieldValues},
    {RQ_GETFIELDVALUES2, fieldValues},
    {RQ_FINDWORDS, findWords},
    {RQ_SEARCHFIELDMODULES, searchFieldModules},
    {RQ_GETANNOTATION, annotation},
    {RQ_GETDOCLINKSWITHSELF, docLinks},
    {RQ_DOCSETOPERATION, orderDocSet},
    {RQ_SPEEDSEARCH, speedSearch},
    {RQ_GETVALUETREE, valueTree},
    {RQ_FINDTREEVALUE, findTreeValue},
    {RQ_GETDOCBACKLINKS, docLinks},
    {RQ_MAKEINFOAREA, moduleOperation},
    {RQ_CALCMODULEFIELDS, moduleOperation},
    {RQ_SEARCHDOCSEX, searchDocsEx},
    {RQ_GETATTACHMENTHTTP, attachmentStream},
    {RQ_MODIFYCARDS, modifyCards},
    {RQ_APPENDMODULE, moduleOperation},
    {RQ_LEXEMSEARCH, lexemSearch},
    {RQ_EXPORTMODULE, exportModule},
    {RQ_GETCARDFIELD, cardField},
    {RQ_FINDBYKEYWORDS, findByKeywords},
};

} // namespace

const vsProtocolRow* vsFindRequest(int32_t code) {
  const vsProtocolRow* row = vsFindProtocol(code);
  // A row alone is not enough: codes that belong to another answerer have rows too, and they must
  // look unknown to callers here.
  return row != nullptr && row->answerer == vsAnswerer::service ? row : nullptr;
}

vsRequestHandler vsFindHandler(int32_t code) {
  const vsProtocolRow* row = vsFindRequest(code);
  if (row == nullptr) return nullptr;
  // Compares with row->code, not the code passed in. For a later code of the card-field group the
  // row's code is 150, which is what kRows holds; comparing the raw code would find nothing. The
  // scan is linear and takes the first match, so the order of kRows does not affect the result,
  // but a duplicate pair would be ignored.
  for (const vsHandlerRow& handler : kRows)
    if (handler.code == row->code) return handler.handler;
  // Reached when the protocol table assigns the service a code that has no pair in kRows.
  return nullptr;
}

const vsHandlerRow* vsHandlerRows(int32_t& count) {
  // The count is taken from the array itself, so a new pair needs no other change. The returned
  // pointer refers to static data and must not be freed.
  count = int32_t(std::size(kRows));
  return kRows;
}
