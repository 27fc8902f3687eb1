// The lexem table of the lexem search: for every lexem (a word or value of
// the query) the documents found for it as a word of texts, as a keyword, as
// a word of names and as another field's value, combined into a short list
// of document sets of falling relevance: documents holding every lexem
// first, then documents holding several lexems in the stronger ways, and so
// on, every relevance rescaled so that the best reaches 100.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "searchcore/vdocset.h"

// The ways a lexem is found, weakest first.
enum vsLexemKind : int32_t {
  lexemText = 0,    // a word of the texts
  lexemKeyword = 1, // a keyword of the texts
  lexemName = 2,    // a word of the names
  lexemField = 3,   // the value of another field
};
constexpr int32_t vsLexemKinds = 4;

// The documents of one lexem, a set per kind (null: none of that kind).
class vLexemPosition : public vStatus {
 public:
  // The highest kind with a set; -1 when there is none.
  int32_t highestKind() const;
  bool isEmpty() const { return highestKind() < 0; }
  vDocSet* variant(int32_t kind);
  // The set of the kind, else the set of the highest kind (null when empty).
  vDocSet* variantOrHighest(int32_t kind);
  // Each kind from the highest down takes in the documents of the kind above
  // it (missing sets made empty first), so that a lower kind holds every
  // document of the higher ones; kind k gets the relevance base + k.
  void cascade(int32_t base);

  std::unique_ptr<vDocSet> sets[vsLexemKinds];
};

// Document sets ordered by relevance, the highest first; equal relevances
// are kept in insertion order.
class vRankedDocSetList : public vSortedArray {
 public:
  vRankedDocSetList() : vSortedArray(10, 10) { setAllowDuplicates(true); }
  int compare(const void* a, const void* b) override;
  vDocSet* set(int32_t i) { return static_cast<vDocSet*>(getItem(i)); }
  // The set of that relevance, or null.
  vDocSet* findRelevance(int32_t relevance);
  // Each set loses the documents of the sets above it; sets left empty go.
  void makeDisjoint();
};

class vLexemTable : public vStatus {
 public:
  // Takes the part. An empty part, a kind outside 0-3 or a negative lexem
  // number is dropped; otherwise the part joins the lexem's set of the kind
  // (united with a part of the same module already there).
  void addModuleSet(vModuleDocSet* part, int32_t kind, int32_t lexem);
  // Fills out with the ranked sets; a table without lexems leaves it as it
  // is.
  void combine(vRankedDocSetList& out);

  int32_t getPositionCount() const { return positions.getCount(); }
  int32_t getHigh() const { return high; }
  int32_t getLow() const { return low; }

  int32_t high = 0;
  int32_t low = 0;

 private:
  vLexemPosition* position(int32_t i) { return positions.item(i); }
  // Bounds of the relevance, empty lexems dropped, each lexem cascaded;
  // the highest kind over all lexems (0 when none is higher).
  int32_t prepare(int32_t& base);
  // The set of the level (and of the previous level, when given) and the
  // sets of documents several lexems share at the level; the last set put
  // into out (a copy the caller owns), or null when the level is empty.
  std::unique_ptr<vDocSet> rankLevel(int32_t level, const vDocSet* previous);
  // Puts a copy of the set into out, or unites it into a set of the same
  // relevance there.
  void emit(const vDocSet& set);
  void rescale();

  vArrayOf<vLexemPosition> positions{10, 10};
  vRankedDocSetList* out = nullptr;
};

class vSearchCondition;
class vsField;

// The lexem kind of a group A condition on its field (null: not a field):
// lexemField unless the field is a word index; then lexemKeyword for a
// keyword search, lexemName on field 3, else lexemText.
int32_t lexemKind(vSearchCondition& condition, vsField* field);
// Logs "Lexem <number> <text> as <kind>" at level 0; the kind is the
// condition's weight.
void logLexem(vSearchCondition& condition, vsField* field, int32_t lexem);

// Relevance rescaled onto 1..100 for a table of `lexems` lexems with the
// bounds high and low (see vLexemTable); 0 lexems or equal bounds give the
// relevance unchanged.
int32_t vsRescaleRelevance(int32_t relevance, int32_t lexems, int32_t high, int32_t low);
