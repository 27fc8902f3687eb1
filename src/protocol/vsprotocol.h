// The request protocol: every request code a workstation sends to a data
// source, with what each needs and does. This is the one place that numbers
// a code or a rights bit; the request service's dispatcher and rights check,
// the client road, the answer cache, the document server and the tests all
// read the table below.
//
// Who answers a code:
//   - the request service (service/vsrequesttable.h holds its handlers);
//   - the document server itself (its file exchange and administration);
//   - the client end itself (the in-process client, the request channel).
#pragma once

#include <cstdint>

// The low byte of the code word with which a client asks a data source.
enum RequestCode : int32_t {
  RQ_CONNECTONLY = 0, // no request: the channel only connects
  RQ_GETMODULELIST = 1,
  RQ_SEARCHDOCS = 9,
  RQ_GETDOCINFORMATION = 10,
  RQ_GETDOCTEXT = 11,
  RQ_GETDOCHIPERDOC = 12,
  RQ_GETDOCNAME = 14,
  RQ_GETDOCCARD = 15,
  RQ_GETDOCTEXT2 = 17,
  RQ_MODIFYDOCUMENT = 18,
  RQ_CLEARMODULE = 19,
  RQ_INDEXMODULE = 20,
  RQ_GETUPDATE = 21,
  RQ_GETMODULEPORTION = 22,
  RQ_GETDOCSOURCE = 23,
  RQ_LOADDOCUMENT = 24,
  RQ_DELETEDOCUMENT = 25,
  RQ_PUTDOCSOURCE = 26,
  RQ_NOP = 27,
  RQ_CONVERTDOCUMENT = 28,
  RQ_GETDOCCARDCACHED = 29,
  RQ_FINDBYKEYS = 33,
  RQ_GETDOCINFORMATIONBYNUMBER = 34,
  RQ_GETDOCINFORMATIONRANGE = 35,
  RQ_GETSERVERTIME = 36,
  RQ_GETDOCLINKS = 37,
  RQ_GETIMAGE = 38,
  RQ_GETGALLERY = 39,
  RQ_PUTGALLERY = 40,
  RQ_GALLERYPICTURES = 41,
  RQ_SORTMODULE = 42,
  RQ_WRITEUSERS = 44,
  RQ_READUSERS = 45,
  RQ_GETDOCTEXTSTREAM = 52,
  RQ_GETIMAGE2 = 53,
  RQ_GENERATEPAGES = 54,
  RQ_UNLOCKDOCUMENT = 55,
  RQ_SOURCELISTMODULE = 56,
  RQ_GETUPDATEFILES = 57,
  RQ_GETUPDATEMESSENGER = 58,
  RQ_SERVERSTOP = 59,
  RQ_SERVERUSERS = 60,
  RQ_TRIMPARAMS = 61,
  RQ_INDEXSUMMARY = 62,
  RQ_GETMODULEPORTIONINFO = 65,
  RQ_GETCARDLOG = 68,
  RQ_BACKUPMODULE = 70,
  RQ_FILEINFO = 71,
  RQ_SENTFILEINFO = 72,
  RQ_FILEGET = 73,
  RQ_FILEPUT = 74,
  RQ_GETMODULELASTKEYS = 75,
  RQ_GETMODULESUMMARY = 76,
  RQ_COMPAREMODULE = 77,
  RQ_NOP2 = 78,
  RQ_NOP3 = 79,
  RQ_PUTATTACHMENTS = 83,
  RQ_GETATTACHMENT = 84,
  RQ_GETSORTEDLIST = 86,
  RQ_GETMODULESTATISTICS = 87,
  RQ_GETFIELDVALUES = 88,
  RQ_GETFIELDVALUES2 = 89,
  RQ_FINDWORDS = 90,
  RQ_SEARCHFIELDMODULES = 91,
  RQ_GETANNOTATION = 92,
  RQ_GETDOCLINKSWITHSELF = 93,
  RQ_DOCSETOPERATION = 94,
  RQ_SPEEDSEARCH = 95,
  RQ_GETVALUETREE = 96,
  RQ_FINDTREEVALUE = 97,
  RQ_GETDOCBACKLINKS = 98,
  RQ_MAKEINFOAREA = 99,
  RQ_CALCMODULEFIELDS = 100,
  RQ_SEARCHDOCSEX = 101,
  RQ_GETATTACHMENTHTTP = 102,
  RQ_MODIFYCARDS = 104,
  RQ_APPENDMODULE = 105,
  RQ_LEXEMSEARCH = 106,
  RQ_EXPORTMODULE = 107,
  RQ_GETCARDFIELD = 150, // 150-249 and 251-255: field number code - 150
  RQ_FINDBYKEYWORDS = 250,
};

// Rights of a session in a module: the bits above the module id (bits 0-15)
// of a rights word, as user records, session lists and module objects hold
// them.
enum vsRight : uint32_t {
  vsRightNone = 0,
  vsRightRead = 0x10000,
  vsRightEdit = 0x20000,
  vsRightAdmin = 0x40000,
  vsRightShip = 0x80000,    // the user ships the module to others
  vsRightMaster = 0x100000, // the user keeps the module's master copy
  vsRightCopy = 0x200000,
  vsRightAttach = 0x400000,
  // What a session granted everything holds (shipping and the master copy
  // are the module's, not a session's).
  vsRightAll = vsRightRead | vsRightEdit | vsRightAdmin | vsRightCopy | vsRightAttach,
};

// How a request holds the base lock.
enum class vsLockMode : uint8_t {
  held,     // taken as "serveRequest=%d" around the module check and the handler
  none,     // answered at once, without the lock and without the module check
  own,      // taken under the request's own name, without the module check
  released, // taken for the module check, given up while the handler runs and
            // taken again as "Endof <name>" afterwards
};

// Items of the input record that carry handles of in-process objects
// (vhandle.h); a remote session may send only 0 there.
enum vsHandleItems : uint8_t {
  vsHandlesNone = 0,
  vsHandleLast = 1,  // the last item: the caller's progress sink
  vsHandleItem2 = 2, // items 2 up to the one before the last: cards (document loading)
};

// Who answers a code.
enum class vsAnswerer : uint8_t {
  service, // the request service of the data source
  server,  // the document server itself
  client,  // the client end itself
};

// What a code does beyond answering.
enum vsEffect : uint8_t {
  vsEffectNone = 0,
  // Changes the module's documents: every session of the process that
  // serves the module learns of it after an in-process request.
  vsChangesModule = 1,
  // Writes into the module base: a document server whose base is open for
  // reading only refuses it.
  vsWritesBase = 2,
  // The workstation's answer cache keeps its answers (texts, names, cards
  // and card fields).
  vsCacheKept = 4,
  // A file transfer of the file exchange: the window sees its progress.
  vsFileTransfer = 8,
  // Reads nothing of the module's database: the module check opens the
  // module when it is not open, but the engine's current database stays
  // whichever it is (a switch closes one database and opens another).
  vsNoDatabase = 16,
};

struct vsProtocolRow {
  int32_t code; // for the card-field row: its first code, 150
  const char* name;
  vsAnswerer answerer;
  uint32_t right;     // vsRight bits every one of which the session needs
  vsLockMode lock;    // the service's codes only
  bool inProcessOnly; // answers objects of the process (streams)
  uint8_t handles;    // vsHandleItems
  const char* input;  // the leading items the service's handler reads: 'i'
                      // integer, 't' text, 'b' binary; null when the handler
                      // checks itself
  uint8_t effects;    // vsEffect bits
};

// The row of a request code (its low byte): codes 150-249 and 251-255 share
// the card-field row; null for a code without a row.
const vsProtocolRow* vsFindProtocol(int32_t code);

// Every row, in code order, for walking the whole table.
const vsProtocolRow* vsProtocolRows(int32_t& count);

// The row's effect bit, false for a code without a row.
bool vsCodeHas(int32_t code, vsEffect effect);
