#include "service/vsrequesttable.h"

#include <iterator>

#include "service/vdatasocket.h"

namespace {

// ---- adapters from the uniform handler form to the session's methods ----

int32_t answerNothing(vDataSocket&, const vsRequest&) {
  return 1;
}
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
  return s.trimParams(r.moduleId, const_cast<vPrmList*>(r.input));
}
int32_t speedSearch(vDataSocket& s, const vsRequest& r) {
  return s.speedSearch(r.moduleId, r.input, r.output);
}
int32_t lexemSearch(vDataSocket& s, const vsRequest& r) {
  return s.lexemSearch(r.moduleId, r.input, r.output);
}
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
int32_t sortedList(vDataSocket& s, const vsRequest& r) {
  return s.getSortedList(r.moduleId, r.input, r.output);
}
int32_t orderDocSet(vDataSocket& s, const vsRequest& r) {
  return s.orderDocSet(r.moduleId, r.input, r.output);
}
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
int32_t cardField(vDataSocket& s, const vsRequest& r) {
  return s.getCardField(r.moduleId, r.code, r.input, r.output);
}
int32_t docLinks(vDataSocket& s, const vsRequest& r) {
  return s.getDocLinks(r.moduleId, r.input, r.output, r.code);
}
int32_t annotation(vDataSocket& s, const vsRequest& r) {
  return s.getAnnotation(r.moduleId, r.input, r.output);
}

constexpr uint32_t R = vsRightRead;
constexpr uint32_t W = vsRightEdit;
constexpr uint32_t A = vsRightAdmin;
constexpr vsLockMode H = vsLockMode::held;

// The table, in code order. Rows whose handler is null answer "not yet".
const vsRequestRow kRows[] = {
    {RQ_GETMODULELIST, "RQ_GETMODULELIST", moduleList, vsRightNone, H, false, 0, nullptr},
    {RQ_SEARCHDOCS, "RQ_SEARCHDOCS", searchDocs, R, H, false, 0, nullptr},
    {RQ_GETDOCINFORMATION, "RQ_GETDOCINFORMATION", docInformation, R, H, false, 0, "iiib"},
    {RQ_GETDOCTEXT, "RQ_GETDOCTEXT", docText, R, H, false, 0, "i"},
    {RQ_GETDOCHIPERDOC, "RQ_GETDOCHIPERDOC", hiperDoc, R, H, false, 0, "bbii"},
    {RQ_GETDOCNAME, "RQ_GETDOCNAME", docName, R, H, false, 0, "i"},
    {RQ_GETDOCCARD, "RQ_GETDOCCARD", docCard, R, H, false, 0, "i"},
    {RQ_GETDOCTEXT2, "RQ_GETDOCTEXT2", docText, R, H, false, 0, "i"},
    {RQ_MODIFYDOCUMENT, "RQ_MODIFYDOCUMENT", modifyDocument, W, H, false, vsHandleLast, "iii"},
    {RQ_CLEARMODULE, "RQ_CLEARMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_INDEXMODULE, "RQ_INDEXMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_GETUPDATE, "RQ_GETUPDATE", getUpdate, A, H, false, vsHandleLast, "ti"},
    {RQ_GETMODULEPORTION, "RQ_GETMODULEPORTION", getModulePortion, A, vsLockMode::released, false,
     vsHandleLast, nullptr},
    {RQ_GETDOCSOURCE, "RQ_GETDOCSOURCE", getDocSource, W, H, false, 0, "i"},
    {RQ_LOADDOCUMENT, "RQ_LOADDOCUMENT", loadDocument, W, H, false, vsHandleLast | vsHandleItem2,
     "iiii"},
    {RQ_DELETEDOCUMENT, "RQ_DELETEDOCUMENT", deleteDocument, W, H, false, vsHandleLast, "iii"},
    {RQ_PUTDOCSOURCE, "RQ_PUTDOCSOURCE", putDocSource, W, H, false, 0, "i"},
    {RQ_NOP, "RQ_NOP", answerNothing, vsRightNone, H, false, 0, nullptr},
    {RQ_CONVERTDOCUMENT, "RQ_CONVERTDOCUMENT", convertDocument, A, vsLockMode::released, false, 0,
     nullptr},
    {RQ_GETDOCCARDCACHED, "RQ_GETDOCCARDCACHED", cachedCard, R, H, false, 0, "i"},
    {RQ_FINDBYKEYS, "RQ_FINDBYKEYS", echoNumberSet, R, H, false, 0, "bb"},
    {RQ_GETDOCINFORMATIONBYNUMBER, "RQ_GETDOCINFORMATIONBYNUMBER", docInformationByNumber, R, H,
     false, 0, "i"},
    {RQ_GETDOCINFORMATIONRANGE, "RQ_GETDOCINFORMATIONRANGE", docInformationRange, R, H, false, 0,
     "iiib"},
    {RQ_GETSERVERTIME, "RQ_GETSERVERTIME", serverTime, vsRightNone, H, false, 0, nullptr},
    {RQ_GETDOCLINKS, "RQ_GETDOCLINKS", docLinks, R, H, false, 0, "i"},
    {RQ_GETIMAGE, "RQ_GETIMAGE", image, R, H, false, 0, "t"},
    {RQ_GETGALLERY, "RQ_GETGALLERY", gallery, R, H, false, 0, nullptr},
    {RQ_PUTGALLERY, "RQ_PUTGALLERY", putGallery, W, H, false, 0, "b"},
    {RQ_GALLERYPICTURES, "RQ_GALLERYPICTURES", galleryPictures, W, H, false, 0, "i"},
    {RQ_SORTMODULE, "RQ_SORTMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_GETDOCTEXTSTREAM, "RQ_GETDOCTEXTSTREAM", docTextStream, R, H, true, 0, "i"},
    {RQ_GETIMAGE2, "RQ_GETIMAGE2", image2, R, H, false, 0, "t"},
    {RQ_UNLOCKDOCUMENT, "RQ_UNLOCKDOCUMENT", unlockDocSource, W, vsLockMode::own, false, 0, "i"},
    {RQ_SOURCELISTMODULE, "RQ_SOURCELISTMODULE", sourceListModule, R, H, false, 0, nullptr},
    // 57 and 75 answer only for the listed modules the session may read.
    {RQ_GETUPDATEFILES, "RQ_GETUPDATEFILES", updateFiles, vsRightNone, H, false, 0, "i"},
    {RQ_GETUPDATEMESSENGER, "RQ_GETUPDATEMESSENGER", updateMessenger, R, vsLockMode::none, false, 0,
     nullptr},
    {RQ_TRIMPARAMS, "RQ_TRIMPARAMS", trimParams, R, H, false, 0, nullptr},
    {RQ_INDEXSUMMARY, "RQ_INDEXSUMMARY", indexSummary, R, H, false, 0, nullptr},
    {RQ_GETMODULEPORTIONINFO, "RQ_GETMODULEPORTIONINFO", modulePortionInfo, R, H, false, 0, "i"},
    {RQ_GETCARDLOG, "RQ_GETCARDLOG", cardLog, R, H, false, 0, "i"},
    {RQ_BACKUPMODULE, "RQ_BACKUPMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_GETMODULELASTKEYS, "RQ_GETMODULELASTKEYS", moduleLastKeys, vsRightNone, H, false, 0,
     nullptr},
    {RQ_GETMODULESUMMARY, "RQ_GETMODULESUMMARY", moduleOperation, A, H, false, vsHandleLast,
     nullptr},
    {RQ_COMPAREMODULE, "RQ_COMPAREMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_NOP2, "RQ_NOP2", answerNothing, vsRightNone, H, false, 0, nullptr},
    {RQ_NOP3, "RQ_NOP3", answerNothing, vsRightNone, H, false, 0, nullptr},
    {RQ_PUTATTACHMENTS, "RQ_PUTATTACHMENTS", putAttachments, W, H, false, 0, nullptr},
    {RQ_GETATTACHMENT, "RQ_GETATTACHMENT", attachment, R, H, false, 0, "ti"},
    {RQ_GETSORTEDLIST, "RQ_GETSORTEDLIST", sortedList, R, H, false, vsHandleLast, "bbi"},
    {RQ_GETMODULESTATISTICS, "RQ_GETMODULESTATISTICS", moduleStatistics, R, H, false, 0, nullptr},
    {RQ_GETFIELDVALUES, "RQ_GETFIELDVALUES", fieldValues, R, H, false, 0, "i"},
    {RQ_GETFIELDVALUES2, "RQ_GETFIELDVALUES2", fieldValues, R, H, false, 0, "i"},
    {RQ_FINDWORDS, "RQ_FINDWORDS", findWords, R, H, false, 0, "ii"},
    {RQ_SEARCHFIELDMODULES, "RQ_SEARCHFIELDMODULES", searchFieldModules, R, H, false, 0, nullptr},
    {RQ_GETANNOTATION, "RQ_GETANNOTATION", annotation, R, H, false, 0, "i"},
    {RQ_GETDOCLINKSWITHSELF, "RQ_GETDOCLINKSWITHSELF", docLinks, R, H, false, 0, "i"},
    {RQ_DOCSETOPERATION, "RQ_DOCSETOPERATION", orderDocSet, R, H, false, vsHandleLast, "bi"},
    {RQ_SPEEDSEARCH, "RQ_SPEEDSEARCH", speedSearch, R, H, false, 0, nullptr},
    {RQ_GETVALUETREE, "RQ_GETVALUETREE", valueTree, R, H, false, 0, "ii"},
    {RQ_FINDTREEVALUE, "RQ_FINDTREEVALUE", findTreeValue, R, H, false, 0, "ii"},
    {RQ_GETDOCBACKLINKS, "RQ_GETDOCBACKLINKS", docLinks, R, H, false, 0, "i"},
    {RQ_MAKEINFOAREA, "RQ_MAKEINFOAREA", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_CALCMODULEFIELDS, "RQ_CALCMODULEFIELDS", moduleOperation, A, H, false, vsHandleLast,
     nullptr},
    {RQ_SEARCHDOCSEX, "RQ_SEARCHDOCSEX", searchDocsEx, R, H, false, 0, nullptr},
    {RQ_GETATTACHMENTHTTP, "RQ_GETATTACHMENTHTTP", attachmentStream, R, H, true, 0, "i"},
    {RQ_MODIFYCARDS, "RQ_MODIFYCARDS", modifyCards, W, H, false, 0, "b"},
    {RQ_APPENDMODULE, "RQ_APPENDMODULE", moduleOperation, A, H, false, vsHandleLast, nullptr},
    {RQ_LEXEMSEARCH, "RQ_LEXEMSEARCH", lexemSearch, R, H, false, 0, nullptr},
    {RQ_EXPORTMODULE, "RQ_EXPORTMODULE", exportModule, A, H, false, vsHandleLast, "ti"},
    {RQ_GETCARDFIELD, "RQ_GETCARDFIELD", cardField, R, H, false, 0, "i"},
    {RQ_FINDBYKEYWORDS, "RQ_FINDBYKEYWORDS", findByKeywords, R, H, false, 0, "i"},
};

} // namespace

const vsRequestRow* vsFindRequest(int32_t code) {
  code &= 0xFF;
  if (code >= RQ_GETCARDFIELD && code != RQ_FINDBYKEYWORDS) code = RQ_GETCARDFIELD;
  for (const vsRequestRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

const vsRequestRow* vsRequestRows(int32_t& count) {
  count = int32_t(std::size(kRows));
  return kRows;
}
