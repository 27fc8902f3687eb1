// The two dictionaries built into the program: "law" (the document database
// of a module) and "nav" (its link database), and the numbers of their record
// types, fields and sets.
//
// Module storage writes them out as "law.dbd" and "nav.dbd" into a module
// folder when they are missing; the search engine and the request service
// address records, fields and sets by the numbers below.
#pragma once

#include <cstdint>
#include <vector>

// The dictionary bytes (3112 bytes for "law", 612 for "nav").
const std::vector<uint8_t>& dbLawDictionary();
const std::vector<uint8_t>& dbNavDictionary();

namespace lawdb {
// Record types.
enum : int {
  DOC = 10000,
  BIT = 10001,
  LAWBIT = 10002,
  MAILPARAM = 10003,
  PARAM = 10004,
  DBCHANGE = 10005,
  PTOPVAL = 10006,
  PSTRVAL = 10007,
  PVALUE = 10008,
  PSHVALUE = 10009,
  PDTVALUE = 10010,
  PFIELD = 10011,
  LINE = 10012,
  MAILLINE = 10013,
};
// Fields.
enum : int {
  DOCID = 0,
  DOCLEN = 1,
  DOCDTG = 2,
  DOCDLCNAME = 3,
  DOCDLCTEXT = 4,
  DOCSTATUS = 5,
  BITBIT = 1000,
  LAWBITBIT = 2000,
  MAILPARAMKEY = 3000,
  MAILPARAMBIT = 3001,
  PARAMKEY = 4000,
  PARAMBIT = 4001,
  DBC = 5000,
  DBCDATE = 5001,
  DBCDLC = 5002,
  DBCBITGET = 5003,
  DBCBITCHANGE = 5004,
  PTOPVALID = 6000,
  PTOPVALKEY = 6001,
  PTOPVALFIELDID = 6002,
  PTOPVALNAME = 6003,
  PTOPVALBIT = 6004,
  PSTRVALID = 7000,
  PSTRVALKEY = 7001,
  PSTRVALFIELDID = 7002,
  PSTRVALNAME = 7003,
  PSTRVALBIT = 7004,
  PVALUEID = 8000,
  PSHVALUEKEY = 9000,
  PSHVALUEFIELDID = 9001,
  PSHVALUENAME = 9002,
  PDTVALUEKEY = 10000,
  PDTVALUEFIELDID = 10001,
  PDTVALUEDT = 10002,
  PFIELDID = 11000,
  PFIELDTYPE = 11001,
  PFIELDDLC = 11002,
  LINSTR = 12000,
  MAILLINSTR = 13000,
};
// Sets.
enum : int {
  PSTRBIT = 20000,
  PSTRLINE = 20001,
  PTOPBIT = 20002,
  PTOPLINE = 20003,
  PTOPTOP = 20004,
  DOCFLD = 20005,
  FLDVAL = 20006,
  FLDSHVAL = 20007,
  PSHVALUELINE = 20008,
  FLDDTVAL = 20009,
  DOCNAME = 20010,
  MAILBIT = 20011,
  PBIT = 20012,
  DBCGETBIT = 20013,
  DBCHANGEBIT = 20014,
};
} // namespace lawdb

namespace navdb {
enum : int { DOCNAV = 10000, DOCLABEL = 10001 };
enum : int {
  NAVID = 0,
  NAVDOC = 1,
  NAVMOD = 2,
  NAVTOID = 3,
  NAVTODOC = 4,
  NAVTOMOD = 5,
  NAVTYPE = 6,
  NAVLABEL = 7,
  NAVTOLABEL = 8,
  LABEL = 1000,
  TOLABEL = 1001,
  NAVSTATUS = 1002,
};
enum : int { DOCNAVLABEL = 20000 };
} // namespace navdb
