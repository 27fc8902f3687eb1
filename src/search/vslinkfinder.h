// The link finder and the link index of a module: the one object through which
// the service works with a module's link database ("nav").
//
// Module indexing pipes each text of a document through the finder, which
// finds the hyperlinks written there and writes them into the link database
// (loadLinks, scanText, saveLinks). The link requests use the same finder to
// collect the link records of a document (collectLinks, collectBackLinks).
// Every call works on the engine's current database, which the caller has
// made the module's "nav" database, with the base lock held.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "foundation/vfindstream.h"
#include "searchcore/vslncore.h"

class vArray;

// A document's key in the link database: document number, then module id
// (u32 each, little-endian), as the NAVID and NAVTOID keys hold it.
using vsNavKey = std::array<uint8_t, 8>;
vsNavKey vsMakeNavKey(uint32_t document, uint32_t module);

// Walks the DOCNAV records whose key field (navdb::NAVID or NAVTOID) equals
// the key, in key order, leaving out those whose other end equals it too (a
// link of a document to itself is no link): visit(record data, address) with
// the record current; it answers false to stop. The record is made current
// again after each visit. False when the visit or the engine failed.
bool vsWalkNavLinks(int keyField, const vsNavKey& key,
                    const std::function<bool(const uint8_t* record, uint32_t address)>& visit);

// One DOCNAV record in work: a link between two documents in one direction,
// with its label pairs (its DOCLABEL members).
//
// DOCNAV data (25 bytes, little-endian):
//   0   NAVDOC      u32   source document   } NAVID key (duplicates)
//   4   NAVMOD      u32   source module     }
//   8   NAVTODOC    u32   target document   } NAVTOID key (duplicates)
//   12  NAVTOMOD    u32   target module     }
//   16  NAVTYPE     u8    link kind, a lower-case letter
//   17  NAVLABEL    i32   anchor label in the target of the first usable pair
//   21  NAVTOLABEL  i32   anchor label in the source of that pair
// DOCLABEL data (9 bytes), members of DOCNAVLABEL in insertion order:
//   0   LABEL       i32   anchor label in the target document
//   4   TOLABEL     i32   anchor label in the source before the link; 0 none;
//                         minus the field id for a link in another field
//   8   NAVSTATUS   u8    0x01 seen in the source's text, 0x10 in the target's
// The DOCNAV whose NAVID is (0, 0) is the finder's own: its NAVLABEL keeps
// the link index's currency, every other field 0.
class vsNavLink : public vStatus {
 public:
  static constexpr size_t kRecordSize = 25;
  static constexpr size_t kLabelSize = 9;
  static constexpr uint8_t kSeenInSource = 0x01;
  static constexpr uint8_t kSeenInTarget = 0x10;

  // A new link: no pairs, both labels -1, not stored, changed.
  vsNavLink(const vsNavKey& source, const vsNavKey& target, char kind);
  // A link read from the database at that address; unchanged.
  vsNavLink(const uint8_t* record, uint32_t address);

  // The index of the pair (label, toLabel), or -1.
  int32_t findPair(int32_t label, int32_t toLabel) const;
  void addPair(int32_t label, int32_t toLabel, uint8_t status);
  int32_t pairCount() const { return labels.getCount(); }
  void clearPairs();
  // Sets bits of pair i's status.
  void markPair(int32_t i, uint8_t bits);
  // The pairs differ from the database's.
  void markChanged() { changed = 1; }

  // Drops the pairs that neither text confirms and picks the record's labels.
  void normalise();
  // Writes the link: deletes a stored link without pairs, rewrites a changed
  // record and its members, creates a new one. Runs inside the caller's
  // transaction. False on an engine error.
  bool save();
  // Reads the members of the current DOCNAV; the status bit of the given
  // document's end is cleared in `statuses`, so that only a new scan of its
  // text confirms the pair again.
  bool loadLabels(const vsNavKey& document);

  const uint8_t* getRecord() const { return record; }
  vsNavKey sourceKey() const;
  vsNavKey targetKey() const;
  void setKind(char kind) { record[16] = uint8_t(kind); }
  uint32_t getAddress() const { return address; }
  bool isChanged() const { return changed != 0; }
  int32_t labelAt(int32_t i) const { return int32_t(labels[i]); }
  int32_t toLabelAt(int32_t i) const { return int32_t(toLabels[i]); }
  uint8_t statusAt(int32_t i) const { return uint8_t(statuses[i]); }

 private:
  bool deleteLabels();
  bool writeLabels();

  vsNumberList labels;
  vsNumberList toLabels;
  vsNumberList statuses;
  vsNumberList loadedStatuses;
  uint8_t record[kRecordSize] = {};
  uint8_t loadedRecord[kRecordSize] = {};
  uint32_t address = 0;
  int32_t changed = 0;
};

class vsLinkFinder : public vFindStream {
 public:
  // Reads the link index's currency from the finder's own record; 0 when it
  // is missing.
  explicit vsLinkFinder(int32_t moduleId);
  ~vsLinkFinder() override;

  int32_t getModuleId() const { return moduleId; }
  // The currency as read, and as raised by the scans.
  uint32_t getStoredNumber() const { return storedNumber; }
  uint32_t getNumber() const { return number; }
  // Writes the raised currency into the finder's own record, in a
  // transaction of its own; nothing when it did not change. The module's
  // "nav" database must be current. False on an engine error.
  bool storeNumber();

  // ---- the link index: one document at a time ----

  // Empties the link list, makes the document current and loads every link
  // whose source or target it is. False on an engine error.
  bool loadLinks(uint32_t document);
  // Scans one text of the current document for links. field: the id of the
  // field the text comes from, 0 for the main text. number: the document's
  // change time; the finder keeps the largest as the new currency. The
  // stream stays the caller's. True when the stream reports no error.
  bool scanText(vStream* stream, uint32_t number, int32_t field);
  // Writes every link of the list in one engine transaction and empties the
  // list; on an engine error the transaction is aborted (the database keeps
  // the document's links as they were) and false comes back.
  bool saveLinks();

  // The link list of the current document, for tests: source key and
  // target key (16 bytes) to the link.
  const std::map<std::array<uint8_t, 16>, std::unique_ptr<vsNavLink>>& getLinks() const {
    return links;
  }

  // ---- the collections of the link requests ----

  // Appends one vsLinkRecord per link of the document read at either end
  // (module 0: the finder's). labels: anchor labels of this document, or
  // null; a non-empty list keeps only links with a pair at one of them (it
  // is sorted in place).
  void collectLinks(vArray& receiver, uint32_t document, uint32_t module, vsNumberList* labels);
  // Appends one vsLinkRecordEx per label pair of the document's links that
  // the other document's text confirms: label in this document, value the
  // label in the other one.
  void collectBackLinks(vArray& receiver, uint32_t document, uint32_t module);

  int onFound(const uint8_t* at, const vBMSearch& searcher) override;

 private:
  vsNavLink* findLink(const vsNavKey& source, const vsNavKey& target);
  vsNavLink* insertLink(std::unique_ptr<vsNavLink> link);
  void addLink(uint32_t targetModule, uint32_t targetDoc, int32_t label, int32_t sourceLabel,
               char kind);
  bool loadRange(int keyField);
  int32_t sourceLabelBefore(int32_t end);

  int32_t moduleId;
  vsNavKey key{};           // the current document
  int32_t defaultLabel = 0; // source label of a link with no anchor before it
  std::map<std::array<uint8_t, 16>, std::unique_ptr<vsNavLink>> links;
  uint32_t storedNumber = 0;
  uint32_t number = 0;
};
