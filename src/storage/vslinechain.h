// Line chains and packed sets: how the document store keeps variable-length
// data in the fixed-size records of a module's "law" database.
//
// A text longer than one field is a chain of line records (LINE or MAILLINE,
// 94-byte field: up to 93 characters and a zero) in a set of its owner, in
// write order. A set of document numbers is stored as a zlib stream of its
// stored form: the first L bytes in a field of the owner, the rest in 60-byte
// chunks in member records of a set of the owner. The document store, the
// value dictionaries, the masks and the key lists use these calls.
//
// Every call works on the engine's current database and currency: the caller
// makes the owning record current; the call makes it the owner of the set it
// uses and, when it ends normally, the current record again, so calls can be
// chained on one owner. The calls never begin or end a transaction: after a
// failure the chain may be partly written and the caller aborts its
// transaction. Results: 1 success, 0 failure (engine status left set).
#pragma once

#include <cstdint>

class vLongSet;
class vString;

// ---- line chains ----

// Characters of one line record: the field is 94 bytes, zero-terminated.
constexpr int32_t vsLineChars = 93;
constexpr int32_t vsLineFieldSize = 94;

// Appends the characters of text from position start on to the set of the
// current record, 93 per new line record of type lineRecord. A text written in
// one piece always ends with a line shorter than 93 characters (an empty one
// when the length past start is a multiple of 93); start at or past the end
// writes nothing and succeeds.
int32_t putLineToSet(const char* text, int set, int lineRecord, int32_t start);

// result = startText followed by the text of every line of the set, in set
// order.
int32_t readLineChain(vString& result, int set, const char* startText);

// The chain read as two texts written one after the other (the DOCNAME chain:
// name, then attachment list): part 1 ends with the first line shorter than 93
// characters, part 2 is everything after it; any other part number gives the
// whole chain. The part is compared as a 16-bit value.
int32_t readLineChainPart(vString& result, int set, int32_t part);

// Deletes every member record of the set of the current record.
int32_t clearSet(int set);

// ---- packed sets ----

// Where the packed sets of the "law" schema live: the owner's field (L bytes
// at ownerOffset in the owner's record buffer) and the member records of the
// set (N = 60 bytes, at offset 0 of the member's record buffer).
struct vsPackedSetPlace {
  int ownerField;      // field number of the owner's packed field
  int32_t ownerOffset; // offset of that field in the owner's record buffer
  int32_t fieldSize;   // L
  int set;             // the set of the overflow members
  int memberRecord;    // BIT or LAWBIT
};
constexpr int32_t vsPackedChunkSize = 60; // N: the field of BIT and LAWBIT

extern const vsPackedSetPlace vsMailParamSet;    // MAILPARAM: MAILPARAMBIT (4070) + MAILBIT
extern const vsPackedSetPlace vsParamSet;        // PARAM: PARAMBIT (4000) + PBIT
extern const vsPackedSetPlace vsChangeGetSet;    // DBCHANGE: DBCBITGET (1002) + DBCGETBIT
extern const vsPackedSetPlace vsChangeChangeSet; // DBCHANGE: DBCBITCHANGE (1002) + DBCHANGEBIT
extern const vsPackedSetPlace vsStrValSet;       // PSTRVAL: PSTRVALBIT (483) + PSTRBIT
extern const vsPackedSetPlace vsTopValSet;       // PTOPVAL: PTOPVALBIT (458) + PTOPBIT

// Fills the set from ownerField (the L bytes of the owner's field, as read
// with the current record) and the N-byte field at memberFieldPos of every
// member of the set, read in set order into memberBuffer. A field whose first
// byte is zero is the empty set. Returns the result of the set's get; a zlib
// stream that is damaged or does not end fails (erDearchive on the set) and
// leaves the set as the get left it.
int32_t loadSetFromChain(vLongSet& numbers, const uint8_t* ownerField, int set,
                         uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L, int32_t N);

// Writes the set packed into field ownerField of the current record (through
// the L-byte ownerFieldBuffer) and into new members of type memberRecord
// (through memberBuffer, N bytes at memberFieldPos); the set's old members are
// deleted first.
int32_t storeSetToChain(vLongSet& numbers, uint8_t* ownerFieldBuffer, int ownerField, int set,
                        int memberRecord, uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L,
                        int32_t N);

// The two calls above for one of the places listed; ownerRecord is the
// owner's record buffer as read (its packed field is updated by the store).
int32_t loadSetFromChain(vLongSet& numbers, const vsPackedSetPlace& place,
                         const uint8_t* ownerRecord);
int32_t storeSetToChain(vLongSet& numbers, const vsPackedSetPlace& place, uint8_t* ownerRecord);
// Adds the number to the set of the place (or removes it, add false): the
// set loaded, changed and stored as by the two calls above. While the set
// cache is on, the kept set is changed where it is, without a copy.
int32_t changeSetInChain(uint32_t number, bool add, const vsPackedSetPlace& place,
                         uint8_t* ownerRecord);
// The number of members of the set of the place, and whether number is one
// of them, as a load would tell; a set the transaction keeps is not copied.
int32_t countSetInChain(uint32_t number, const vsPackedSetPlace& place, const uint8_t* ownerRecord,
                        int32_t& count, bool& holds);

// ---- the set cache of a transaction ----

// A write-back cache of the packed sets of one engine transaction, for work
// that changes the same sets many times before its commit (a group of
// documents stored in one transaction: every document joins the sets of its
// values, its masks and the day's change records).
//
// While the cache is on, a set loaded or stored through the calls above is
// kept in memory as a set, keyed by its owner record and its set: a load
// answers from memory; a store only replaces the kept set, and adding or
// removing one number (changeSetInChain) changes it in place (the owner's
// field and the members are left as they were, and so is the field in the
// caller's buffer). At the commit (d_transend) every changed set is packed
// (on helper threads when there is much to pack) and written once, through
// the same store as without the cache, in the order the sets were first
// changed; the stored bytes are those a store of the final set writes. An
// abort, or the commit, forgets everything and turns the cache off. clearSet
// forgets the set it empties, so an owner deleted within the transaction is
// never written.
//
// Code that reads a packed field or its members other than through
// loadSetFromChain inside such a transaction calls writeOut first. Like the
// engine, the cache is one per process, and its callers serialise.
class vsSetCache {
 public:
  // Turns the cache on for the active engine transaction; false (and off)
  // when no transaction is active.
  static bool begin();
  // Whether the cache is on.
  static bool isActive();
  // Writes every changed set and keeps them all as unchanged; the engine's
  // current record is the same afterwards. False when a write failed (engine
  // status left set): the sets may be partly written and the caller aborts
  // its transaction.
  static bool writeOut();
  // Forgets every set and turns the cache off (changes not written out are
  // lost: for an abort).
  static void drop();
};

// ---- document-set files ----

// Writes the set as a document-set file with one module part for moduleId
// (a vDocSet file); on failure the set holds the error. 1 when written.
int32_t saveDocSetFile(const char* fileName, int32_t moduleId, vLongSet& numbers);
// Empties the set; a missing file is success with the empty set. Otherwise
// reads the file, and when it has a first module part stores that part's
// module number into moduleId and its numbers into the set. 1 when read.
int32_t loadDocSetFile(const char* fileName, int32_t& moduleId, vLongSet& numbers);
