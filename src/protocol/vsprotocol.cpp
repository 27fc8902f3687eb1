/*
 * Describes each request code by one constant table row and answers questions about a code from
 * it. vsFindProtocol turns a code into its row, vsCodeHas tests that row's effect bits, and
 * vsProtocolRows hands out the whole table for walking. Nothing here changes at run time, so the
 * functions can be called in any order and the pointers they return stay valid and must not be
 * freed. Rows are filled by position, so a value put in the wrong column can compile and still
 * change a request's meaning.
 */
#include "protocol/vsprotocol.h"

#include <iterator>

namespace {

// Values of the third column, which names who answers the request. The rows marked V or C all
// carry vsRightNone, so the right column asks for something only in rows marked S.
constexpr vsAnswerer S = vsAnswerer::service;
constexpr vsAnswerer V = vsAnswerer::server;
constexpr vsAnswerer C = vsAnswerer::client;
// Values of the fourth column, the right a request needs. Each row with W also has WB among its
// effects, and no row with R has it. A does not settle the matter: RQ_CLEARMODULE writes the base,
// while RQ_BACKUPMODULE and RQ_EXPORTMODULE have no effects at all.
constexpr uint32_t R = vsRightRead;
constexpr uint32_t W = vsRightEdit;
constexpr uint32_t A = vsRightAdmin;
// The usual lock mode. The rows that differ spell theirs out: released for RQ_GETMODULEPORTION and
// RQ_CONVERTDOCUMENT, own for RQ_UNLOCKDOCUMENT and none for RQ_GETUPDATEMESSENGER.
constexpr vsLockMode H = vsLockMode::held;
// Effect bits, joined with | in the last column. CM always stands together with WB here, but WB
// also stands alone, as for RQ_INDEXMODULE, so a test for one does not replace a test for the
// other.
constexpr uint8_t CM = vsChangesModule;
constexpr uint8_t WB = vsWritesBase;
// Set only on some reading requests whose eighth column is "i". The name of a request is no guide:
// RQ_GETDOCCARDCACHED does not have this bit, while RQ_GETDOCCARD does.
constexpr uint8_t CK = vsCacheKept;
// Carried by RQ_FILEGET and RQ_FILEPUT alone, both answered by V; RQ_FILEINFO and RQ_SENTFILEINFO
// go without it.
constexpr uint8_t FT = vsFileTransfer;

// The table, in code order.
const vsProtocolRow kRows[] = {
    {RQ_CONNECTONLY, "RQ_CONNECTONLY", C, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_GETMODULELIST, "RQ_GETMODULELIST", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_SEARCHDOCS, "RQ_SEARCHDOCS", S, R, H, false, 0, nullptr, 0},
    {RQ_GETDOCINFORMATION, "RQ_GETDOCINFORMATION", S, R, H, false, 0, "iiib", 0},
    {RQ_GETDOCTEXT, "RQ_GETDOCTEXT", S, R, H, false, 0, "i", CK},
    {RQ_GETDOCHIPERDOC, "RQ_GETDOCHIPERDOC", S, R, H, false, 0, "bbii", 0},
    {RQ_GETDOCNAME, "RQ_GETDOCNAME", S, R, H, false, 0, "i", CK},
    {RQ_GETDOCCARD, "RQ_GETDOCCARD", S, R, H, false, 0, "i", CK},
    {RQ_GETDOCTEXT2, "RQ_GETDOCTEXT2", S, R, H, false, 0, "i", CK},
    {RQ_MODIFYDOCUMENT, "RQ_MODIFYDOCUMENT", S, W, H, false, vsHandleLast, "iii", CM | WB},
    {RQ_CLEARMODULE, "RQ_CLEARMODULE", S, A, H, false, vsHandleLast, nullptr, CM | WB},
    {RQ_INDEXMODULE, "RQ_INDEXMODULE", S, A, H, false, vsHandleLast, nullptr, WB},
    {RQ_GETUPDATE, "RQ_GETUPDATE", S, A, H, false, vsHandleLast, "ti", 0},
    {RQ_GETMODULEPORTION, "RQ_GETMODULEPORTION", S, A, vsLockMode::released, false, vsHandleLast,
     nullptr, CM | WB},
    {RQ_GETDOCSOURCE, "RQ_GETDOCSOURCE", S, W, H, false, 0, "i", WB},
    {RQ_LOADDOCUMENT, "RQ_LOADDOCUMENT", S, W, H, false, vsHandleLast | vsHandleItem2, "iiii",
     CM | WB},
    {RQ_DELETEDOCUMENT, "RQ_DELETEDOCUMENT", S, W, H, false, vsHandleLast, "iii", CM | WB},
    {RQ_PUTDOCSOURCE, "RQ_PUTDOCSOURCE", S, W, H, false, 0, "i", WB},
    {RQ_NOP, "RQ_NOP", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_CONVERTDOCUMENT, "RQ_CONVERTDOCUMENT", S, A, vsLockMode::released, false, 0, nullptr, WB},
    {RQ_GETDOCCARDCACHED, "RQ_GETDOCCARDCACHED", S, R, H, false, 0, "i", 0},
    {RQ_FINDBYKEYS, "RQ_FINDBYKEYS", S, R, H, false, 0, "bb", 0},
    {RQ_GETDOCINFORMATIONBYNUMBER, "RQ_GETDOCINFORMATIONBYNUMBER", S, R, H, false, 0, "i", 0},
    {RQ_GETDOCINFORMATIONRANGE, "RQ_GETDOCINFORMATIONRANGE", S, R, H, false, 0, "iiib", 0},
    {RQ_GETSERVERTIME, "RQ_GETSERVERTIME", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_GETDOCLINKS, "RQ_GETDOCLINKS", S, R, H, false, 0, "i", 0},
    {RQ_GETIMAGE, "RQ_GETIMAGE", S, R, H, false, 0, "t", 0},
    {RQ_GETGALLERY, "RQ_GETGALLERY", S, R, H, false, 0, nullptr, 0},
    {RQ_PUTGALLERY, "RQ_PUTGALLERY", S, W, H, false, 0, "b", WB},
    {RQ_GALLERYPICTURES, "RQ_GALLERYPICTURES", S, W, H, false, 0, "i", WB},
    {RQ_SORTMODULE, "RQ_SORTMODULE", S, A, H, false, vsHandleLast, nullptr, WB},
    {RQ_WRITEUSERS, "RQ_WRITEUSERS", C, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_READUSERS, "RQ_READUSERS", C, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_GETDOCTEXTSTREAM, "RQ_GETDOCTEXTSTREAM", S, R, H, true, 0, "i", 0},
    {RQ_GETIMAGE2, "RQ_GETIMAGE2", S, R, H, false, 0, "t", 0},
    {RQ_UNLOCKDOCUMENT, "RQ_UNLOCKDOCUMENT", S, W, vsLockMode::own, false, 0, "i", WB},
    {RQ_SOURCELISTMODULE, "RQ_SOURCELISTMODULE", S, R, H, false, 0, nullptr, 0},
    // 57 and 75 answer only for the listed modules the session may read.
    {RQ_GETUPDATEFILES, "RQ_GETUPDATEFILES", S, vsRightNone, H, false, 0, "i", 0},
    {RQ_GETUPDATEMESSENGER, "RQ_GETUPDATEMESSENGER", S, R, vsLockMode::none, false, 0, nullptr, 0},
    {RQ_SERVERSTOP, "RQ_SERVERSTOP", V, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_SERVERUSERS, "RQ_SERVERUSERS", V, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_TRIMPARAMS, "RQ_TRIMPARAMS", S, R, H, false, 0, nullptr, 0},
    {RQ_INDEXSUMMARY, "RQ_INDEXSUMMARY", S, R, H, false, 0, nullptr, 0},
    {RQ_GETMODULEPORTIONINFO, "RQ_GETMODULEPORTIONINFO", S, R, H, false, 0, "i", 0},
    {RQ_GETCARDLOG, "RQ_GETCARDLOG", S, R, H, false, 0, "i", 0},
    {RQ_BACKUPMODULE, "RQ_BACKUPMODULE", S, A, H, false, vsHandleLast, nullptr, 0},
    {RQ_FILEINFO, "RQ_FILEINFO", V, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_SENTFILEINFO, "RQ_SENTFILEINFO", V, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_FILEGET, "RQ_FILEGET", V, vsRightNone, H, false, 0, nullptr, FT},
    {RQ_FILEPUT, "RQ_FILEPUT", V, vsRightNone, H, false, 0, nullptr, FT},
    {RQ_GETMODULELASTKEYS, "RQ_GETMODULELASTKEYS", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_GETMODULESUMMARY, "RQ_GETMODULESUMMARY", S, A, H, false, vsHandleLast, nullptr, WB},
    {RQ_COMPAREMODULE, "RQ_COMPAREMODULE", S, A, H, false, vsHandleLast, nullptr, 0},
    {RQ_NOP2, "RQ_NOP2", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_NOP3, "RQ_NOP3", S, vsRightNone, H, false, 0, nullptr, 0},
    {RQ_PUTATTACHMENTS, "RQ_PUTATTACHMENTS", S, W, H, false, 0, nullptr, CM | WB},
    {RQ_GETATTACHMENT, "RQ_GETATTACHMENT", S, R, H, false, 0, "ti", 0},
    {RQ_GETSORTEDLIST, "RQ_GETSORTEDLIST", S, R, H, false, vsHandleLast, "bbi", 0},
    {RQ_GETMODULESTATISTICS, "RQ_GETMODULESTATISTICS", S, R, H, false, 0, nullptr, 0},
    {RQ_GETFIELDVALUES, "RQ_GETFIELDVALUES", S, R, H, false, 0, "i", 0},
    {RQ_GETFIELDVALUES2, "RQ_GETFIELDVALUES2", S, R, H, false, 0, "i", 0},
    {RQ_FINDWORDS, "RQ_FINDWORDS", S, R, H, false, 0, "ii", 0},
    {RQ_SEARCHFIELDMODULES, "RQ_SEARCHFIELDMODULES", S, R, H, false, 0, nullptr, 0},
    {RQ_GETANNOTATION, "RQ_GETANNOTATION", S, R, H, false, 0, "i", 0},
    {RQ_GETDOCLINKSWITHSELF, "RQ_GETDOCLINKSWITHSELF", S, R, H, false, 0, "i", 0},
    {RQ_DOCSETOPERATION, "RQ_DOCSETOPERATION", S, R, H, false, vsHandleLast, "bi", 0},
    {RQ_SPEEDSEARCH, "RQ_SPEEDSEARCH", S, R, H, false, 0, nullptr, 0},
    {RQ_GETVALUETREE, "RQ_GETVALUETREE", S, R, H, false, 0, "ii", 0},
    {RQ_FINDTREEVALUE, "RQ_FINDTREEVALUE", S, R, H, false, 0, "ii", 0},
    {RQ_GETDOCBACKLINKS, "RQ_GETDOCBACKLINKS", S, R, H, false, 0, "i", 0},
    {RQ_MAKEINFOAREA, "RQ_MAKEINFOAREA", S, A, H, false, vsHandleLast, nullptr, WB},
    {RQ_CALCMODULEFIELDS, "RQ_CALCMODULEFIELDS", S, A, H, false, vsHandleLast, nullptr, WB},
    {RQ_SEARCHDOCSEX, "RQ_SEARCHDOCSEX", S, R, H, false, 0, nullptr, 0},
    {RQ_GETATTACHMENTHTTP, "RQ_GETATTACHMENTHTTP", S, R, H, true, 0, "i", 0},
    {RQ_MODIFYCARDS, "RQ_MODIFYCARDS", S, W, H, false, 0, "b", CM | WB},
    {RQ_APPENDMODULE, "RQ_APPENDMODULE", S, A, H, false, vsHandleLast, nullptr, CM | WB},
    {RQ_LEXEMSEARCH, "RQ_LEXEMSEARCH", S, R, H, false, 0, nullptr, 0},
    {RQ_EXPORTMODULE, "RQ_EXPORTMODULE", S, A, H, false, vsHandleLast, "ti", 0},
    {RQ_GETCARDFIELD, "RQ_GETCARDFIELD", S, R, H, false, 0, "i", CK},
    {RQ_FINDBYKEYWORDS, "RQ_FINDBYKEYWORDS", S, R, H, false, 0, "i", CK},
};

} // namespace

// Only the low byte of the code counts, so 0x12A is looked up as 0x2A. The row found may carry
// another code than the one asked for, because high codes share a row; a caller that needs the
// original code must keep it.
const vsProtocolRow* vsFindProtocol(int32_t code) {
  code &= 0xFF;
  // Runs after the mask, so it compares the low byte. A code above RQ_GETCARDFIELD takes that
  // request's row, with its read right and its CK bit, unless it is RQ_FINDBYKEYWORDS, which has a
  // row of its own. A new code above RQ_GETCARDFIELD therefore needs an exception here too, or its
  // row would never be found.
  if (code >= RQ_GETCARDFIELD && code != RQ_FINDBYKEYWORDS) code = RQ_GETCARDFIELD;
  for (const vsProtocolRow& row : kRows)
    if (row.code == code) return &row;
  // Reached only by codes below RQ_GETCARDFIELD that have no row, since the higher ones were given
  // one above. Callers must be ready for null.
  return nullptr;
}

const vsProtocolRow* vsProtocolRows(int32_t& count) {
  // The count comes from the array itself, so it follows when rows are added or removed.
  count = int32_t(std::size(kRows));
  return kRows;
}

bool vsCodeHas(int32_t code, vsEffect effect) {
  // A code without a row has no effects and gives false. RQ_MODIFYDOCUMENT, with CM | WB, gives
  // true for vsWritesBase and false for vsCacheKept. Codes folded onto RQ_GETCARDFIELD answer with
  // its effects, so they give true for vsCacheKept.
  const vsProtocolRow* row = vsFindProtocol(code);
  return row != nullptr && (row->effects & effect) != 0;
}
