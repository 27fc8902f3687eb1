// Document sets: the result of every search and the content of every document
// list. For each module a set of document numbers; a set is uniform (one
// relevance for all) or ranked (a relevance per document, enumerated in the
// order of a ranked list). Sets travel in parameter values, document-list
// files and document-set conditions.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vlongset.h"

class vStream;

// The documents of one module. Stored form: i32 moduleId, then the numbers in
// vLongSet's stored form.
class vModuleDocSet : public vLongSet {
 public:
  explicit vModuleDocSet(int32_t moduleId = 0);
  vModuleDocSet(const vModuleDocSet& other);
  vModuleDocSet(int32_t moduleId, const vLongSet* numbers);

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  void copyFrom(const vModuleDocSet& other);
  // A copy of the numbers without the module id.
  vLongSet toLongSet() const { return vLongSet(*this); }

  int32_t moduleId;
};

// One ranked entry. Stored form (12 bytes): i32 moduleId, i32 document,
// i32 relevance.
class vRankedDoc : public vStatus {
 public:
  vRankedDoc(int32_t moduleId = 0, int32_t document = 0, int32_t relevance = 0)
      : moduleId(moduleId), relevance(relevance), document(document) {}

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  int32_t getModule() const { return moduleId; }
  int32_t getDocument() const { return document; }
  int32_t getRelevance() const { return relevance; }

  int32_t moduleId;
  int32_t relevance;
  int32_t document;
  int32_t spare = 0;
};

// Ranked entries, higher relevance first, then higher module, then higher
// document; equal keys allowed.
class vRankedList : public vSortedArray {
 public:
  vRankedList() : vSortedArray(10, 10) { setAllowDuplicates(true); }
  int compare(const void* a, const void* b) override;
  vRankedDoc* entry(int32_t i) { return static_cast<vRankedDoc*>(getItem(i)); }

 protected:
  vStatus* newItem() override { return new vRankedDoc; }
};

// Current stored layout:
//   i32 tag "MDL1"; i32 first part's moduleId; i32 relevance; the first part's
//   numbers (vLongSet form); i32 E and E ranked entries; i32 P, then P times:
//   i32 moduleId, i32 relevance, numbers, i32 entry count (written 0) and that
//   many entries. A set without parts is written as one empty part of module 0.
// Legacy layout: a bare number set (module 0, relevance -1 when read). It holds
// numbers below 0xFFFF of one part only; a set that does not fit is written in
// the current layout instead, so no member is ever dropped.
class vDocSet : public vArray {
 public:
  static constexpr int32_t tag = 0x314C444D; // "MDL1"

  explicit vDocSet(int32_t relevance = -1);
  vDocSet(int32_t moduleId, const vLongSet* numbers, int32_t relevance);
  vDocSet(const vDocSet* other);
  vDocSet(const vDocSet& other) : vDocSet(&other) {}
  vDocSet& operator=(const vDocSet& other) {
    assign(other);
    return *this;
  }

  bool get(vStream* cli) override;
  bool put(vStream* cli) override;

  virtual int32_t count();
  virtual int32_t at(int32_t index, int32_t* moduleId);
  virtual int32_t relevanceAt(int32_t index);
  virtual void clear();

  void assign(const vDocSet& other);
  int32_t firstModule();
  vModuleDocSet* firstPart();
  vModuleDocSet* part(int32_t i) { return static_cast<vModuleDocSet*>(getItem(i)); }
  vModuleDocSet* findModule(int32_t moduleId);
  vRankedDoc* findRanked(int32_t moduleId, int32_t document);
  vModuleDocSet* addPart(const vModuleDocSet& part);
  bool add(int32_t moduleId, int32_t document);
  bool remove(int32_t moduleId, int32_t document);
  bool contains(int32_t moduleId, int32_t document);
  int32_t relevanceOf(int32_t moduleId, int32_t document);
  bool isRanked() { return relevance == 0 && count() != 0; }
  int32_t getRelevance() const { return relevance; }
  void setRelevance(int32_t v) { relevance = v; }
  void addRelevance(int32_t v) { relevance += v; }
  bool isLegacyLayout() const { return legacyLayout != 0; }
  void setLegacyLayout(int32_t v) { legacyLayout = v; }

  // The set operations work part by part; the ranked list follows the
  // members (see keepRankedInStep), so that at() and contains() agree.
  void unite(const vDocSet& other);
  void intersect(const vDocSet& other);
  void subtract(const vDocSet& other);
  // Appends one new uniform set per non-empty part to the receiver.
  bool splitByModule(vArray& receiver);

  vRankedList& getRanked() { return ranked; }

  // Document-set file:
  //   0  u32 L, bytes that follow       4  i32 first moduleId (informational)
  //   8  u8  9                          9  u8  flags: 1 list follows, 2 set follows
  //   10 the parameter list (save: empty), then the set.
  bool save(const char* fileName);
  bool load(const char* fileName);

  using vArray::add;
  using vArray::remove;

 protected:
  vStatus* newItem() override { return new vModuleDocSet; }
  vModuleDocSet* partFor(const vDocSet& other, int32_t moduleId) const;
  bool fitsLegacy();
  void keepRankedInStep(int32_t missingRelevance);

  int32_t spare = 0;
  int32_t legacyLayout = 0;
  int32_t relevance;
  vRankedList ranked;
};
