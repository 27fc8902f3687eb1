// The Russian morphology: the dictionary morph.dat, its loader and the word
// analysis over it.
//
// Word search, speed search and the keyword index widen a word to all its
// forms and normalise words through the free functions below. They work on one
// process-wide dictionary that the module base loads at start (morphLoad) and
// deletes at stop (morphUnload); without it every word simply has no analysis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "searchcore/vmorphtables.h"

class vSortedStringArray;
class vStream;

// morph.dat, after zlib decoding (window bits 15), is eleven sections back to
// back, with no header or tag:
//   0  grammar codes   u32 count, then 11-byte records: u16 code, u8 part of
//                      speech, u64 grammem set (read and dropped)
//   1  endingModels    packed table of u16: per ending index, ascending model numbers
//   2  stemModels      packed table of u32: per stem index, model items (low 16
//                      bits the model number, ascending)
//   3  modelForms      packed table of u32: per model, its paradigm as ending
//                      indexes (low 16 bits); the first is the normal form's
//   4  byteTable       packed table of u8 (kept, unused)
//   5  lengthTable     stored array of u16 (its count - 1 bounds the ending length)
//   6  byteArray       stored array of u8 (kept, unused)
//   7  endings         ending table (index 0 is the empty ending)
//   8  secondStrings   ending table (kept, unused)
//   9  stems           stem pool
//   10 guesses         guess records (14 bytes each)
// All numbers little-endian; texts in code page 1251, upper case.

// One reading of a word: the stem text (the string itself), where it came
// from, the model and the ending cut off.
class vMorphAnalysis : public vString {
 public:
  using vString::vString;
  uint32_t fromDictionary = 0; // 1 found in the dictionary, 0 guessed
  uint32_t modelItem = 0;      // low 16 bits: model number; high: second value
  uint32_t stemIndex = 0;
  uint16_t endingIndex = 0;

  uint16_t model() const { return uint16_t(modelItem & 0xFFFF); }
};

// Model number that stands for "no model": such an analysis has no forms.
constexpr uint16_t vMorphNoModel = 0xFFFF;

// The dictionary: sections 1 to 10 of morph.dat. Creating one makes it the
// global dictionary; destroying the global one leaves none.
class vMorphDictionary : public vStatus {
 public:
  vMorphDictionary();
  ~vMorphDictionary() override;
  vMorphDictionary(const vMorphDictionary&) = delete;
  vMorphDictionary& operator=(const vMorphDictionary&) = delete;

  // Sections 1-10 in order. Also checks what the analysis relies on (rows
  // and indexes inside their tables, classes below 32, the stem pool's
  // entries whole and ascending); a file that breaks it fails with
  // erFileRead and the number of the section as value.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // The word's analyses (appended). True when there is at least one.
  bool analyse(const char* word, bool allowGuess, std::vector<vMorphAnalysis>& analyses) const;
  // Adds stem + ending for each ending of the analysis' model to forms, in
  // paradigm order; strings forms refuses are dropped.
  void expand(const vMorphAnalysis& analysis, vSortedStringArray& forms) const;
  // The same into a plain list (paradigm order, repeats kept).
  void expand(const vMorphAnalysis& analysis, std::vector<std::string>& forms) const;

  // Steps of analyse, open for tests.
  void findEndings(const std::string& upperWord, std::vector<uint16_t>& endingIndexes) const;
  bool findStem(const std::string& upperWord, uint16_t endingIndex, int32_t& stemIndex) const;
  bool matchDictionary(const std::string& upperWord, const std::vector<uint16_t>& endingIndexes,
                       std::vector<vMorphAnalysis>& analyses) const;
  int32_t guess(const char* word, const std::vector<uint16_t>& endingIndexes,
                std::vector<vMorphAnalysis>& analyses) const;

  vPackedTable<uint16_t> endingModels;
  vPackedTable<uint32_t> stemModels;
  vPackedTable<uint32_t> modelForms;
  vPackedTable<uint8_t> byteTable;
  vStoredArray<uint16_t> lengthTable;
  vStoredArray<uint8_t> byteArray;
  vEndingTable endings;
  vEndingTable secondStrings;
  vStemPool stems;
  vGuessTable guesses;

 private:
  bool checkInvariants();
};

// The global dictionary, or null.
vMorphDictionary* morphDictionary();

// Loads the dictionary. With a stream: reads sections 0-10 from it as it is
// (decoded content; the caller keeps the stream). Without one: the first
// morph.dat found among morphDictionaryPaths(), through zlib. 1 when loaded;
// 0 when one is already loaded (it stays), when no file opens, or when a
// section fails to read or breaks the dictionary's invariants (then no
// dictionary remains). status, when given, receives the reason of a 0.
int morphLoad(vStream* stream, vStatus* status = nullptr);
// The same from a named morph.dat file (zlib-compressed).
int morphLoadFile(const char* path, vStatus* status = nullptr);
// Deletes the global dictionary, if any.
void morphUnload();
// Where morph.dat is looked for, in order: the program's folder, then the
// project's data folder of the installation, then the build's own folder.
std::vector<std::string> morphDictionaryPaths();

// All forms of every analysis of the word added to forms. 1 when the word has
// an analysis, 0 when none (or no dictionary).
int morphWordForms(const char* word, vSortedStringArray& forms, int allowGuess);
// The first form (normal form) of each analysis added to normals.
int morphNormalForms(const char* word, vSortedStringArray& normals, int allowGuess);
// The first normal form into out (out may be the word's own string); 0 and
// out unchanged when there is none.
int morphNormalForm(const char* word, vString& out, int allowGuess);
// Leading characters two texts share.
int morphCommonPrefix(const char* a, const char* b);
// The longest common prefix of all forms of the word; the word itself when it
// has none.
vString morphStem(const char* word, int allowGuess);
