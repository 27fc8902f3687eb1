/*
 * Finds the readings of a Russian word and builds its forms, normal forms and stem from morph.dat.
 * Loading reads the grammar codes, then the tables, and checks their cross references; queries
 * then work on one process-wide dictionary. A query collects the endings the word could carry,
 * looks up the stem left by each and keeps the models that stem and ending share; a guess by the
 * last three characters steps in when nothing matches. Expanding a reading joins its stem to the
 * endings of its model.
 */
#include "searchcore/vmorph.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "foundation/varcstream.h"
#include "foundation/varray.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "foundation/vstream.h"

namespace {

vMorphDictionary* g_dictionary = nullptr;

// Section 0, the grammar codes: u32 count, then 11-byte records
//   0 u16 code   2 u8 part of speech   3 u64 grammem set
// Nothing looks a code up; the records are read to reach section 1, and a
// second record of a code already seen is dropped as the table would.
bool readGrammarCodes(vStream* stream) {
  uint32_t n = 0;
  if (!stream->readLong(n)) return false;
  std::set<uint16_t> codes;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t record[11];
    if (!stream->readExact(record, sizeof record)) return false;
    codes.insert(uint16_t(record[0] | (record[1] << 8)));
  }
  return true;
}

std::string upperCopy(const char* word) {
  std::string s(word);
  for (char& c : s) c = char(vCharUpper((unsigned char)c));
  return s;
}

} // namespace

// ---- the dictionary object

vMorphDictionary::vMorphDictionary() {
  // Takes the global place at once, even from a dictionary already there and before any table is
  // read; the load functions therefore test the pointer first.
  g_dictionary = this;
}

vMorphDictionary::~vMorphDictionary() {
  // A dictionary replaced by a newer one must not clear the newer one's pointer.
  if (g_dictionary == this) g_dictionary = nullptr;
}

bool vMorphDictionary::get(vStream* stream) {
  if (!endingModels.get(stream) || !stemModels.get(stream) || !modelForms.get(stream) ||
      !byteTable.get(stream) || !lengthTable.get(stream) || !byteArray.get(stream) ||
      !endings.get(stream) || !secondStrings.get(stream) || !stems.get(stream) ||
      !guesses.get(stream)) {
    copyError(*stream);
    if (!isError()) setError(erFileRead, "morph.dat", 0);
    return false;
  }
  return checkInvariants();
}

// What the analysis relies on, so that a damaged file cannot make it read
// outside a table: every index that is followed into another table lies
// inside it. Rows a lookup may not find (an ending or stem beyond a packed
// table's rows, a model beyond modelForms) are allowed: they yield nothing.
bool vMorphDictionary::checkInvariants() {
  auto fail = [this](int32_t section) {
    setError(erFileRead, "morph.dat", section);
    return false;
  };
  if (!endingModels.isConsistent()) return fail(1);
  if (!stemModels.isConsistent()) return fail(2);
  if (!modelForms.isConsistent()) return fail(3);
  if (!byteTable.isConsistent()) return fail(4);
  // findEndings narrows an ending's index to 16 bits, so 0xFFFF is the last usable index.
  if (endings.size() > 0x10000) return fail(7);
  // expand follows these indexes into endings without testing them again.
  for (uint32_t item : modelForms.items)
    if ((item & 0xFFFF) >= endings.size()) return fail(3);
  if (!stems.isConsistent()) return fail(9);
  for (const vMorphGuess& g : guesses.records)
    if (g.ending >= endings.size() || g.cls >= 32) return fail(10);
  return true;
}

// Writes sections 1 to 10 as get reads them. The grammar codes are not kept and not written, so
// morphLoad needs a section 0 put in front of this output.
bool vMorphDictionary::put(vStream* stream) {
  endingModels.put(stream);
  stemModels.put(stream);
  modelForms.put(stream);
  byteTable.put(stream);
  lengthTable.put(stream);
  byteArray.put(stream);
  endings.put(stream);
  secondStrings.put(stream);
  stems.put(stream);
  guesses.put(stream);
  return !stream->isError();
}

// Collects the endings the word could carry: the empty one first, then matches from the longest
// suffix to the shortest. This order carries through to the analyses, and morphNormalForm takes
// the first normal form. With a length table of 4 items the limit is 3, so a word of 5 characters
// is tried with suffixes of 3, 2 and 1.
void vMorphDictionary::findEndings(const std::string& upperWord,
                                   std::vector<uint16_t>& endingIndexes) const {
  endingIndexes.clear();
  endingIndexes.push_back(0);
  // An empty length table allows every length (count - 1 wraps round).
  uint32_t limit = uint32_t(lengthTable.items.size()) - 1u;
  uint32_t n = std::min<uint32_t>(uint32_t(upperWord.size()), limit);
  for (uint32_t k = n; k >= 1; --k) {
    int32_t e = endings.find(std::string_view(upperWord).substr(upperWord.size() - k));
    if (e >= 0) endingIndexes.push_back(uint16_t(e));
  }
}

// Cuts the ending's length off the word and looks up the rest. It does not test that the word
// really ends so; findEndings has done that.
bool vMorphDictionary::findStem(const std::string& upperWord, uint16_t endingIndex,
                                int32_t& stemIndex) const {
  stemIndex = -1;
  if (endingIndex >= endings.size()) return false;
  size_t cut = endings.at(endingIndex).size();
  if (cut > upperWord.size()) return false;
  stemIndex = stems.find(std::string_view(upperWord).substr(0, upperWord.size() - cut));
  return stemIndex >= 0;
}

// Intersects, for each ending, the models of the stem with the models of the ending. If the stem
// takes models 3, 7 and 9 and the ending occurs in 2, 7 and 12, one analysis with model 7 is
// added.
bool vMorphDictionary::matchDictionary(const std::string& upperWord,
                                       const std::vector<uint16_t>& endingIndexes,
                                       std::vector<vMorphAnalysis>& analyses) const {
  size_t before = analyses.size();
  for (uint16_t e : endingIndexes) {
    int32_t s = -1;
    if (!findStem(upperWord, e, s)) continue;
    const uint32_t *si, *sEnd;
    const uint16_t *ei, *eEnd;
    if (!stemModels.row(uint32_t(s), si, sEnd) || !endingModels.row(e, ei, eEnd)) continue;
    // Both rows ascend by model number: a merge finds the models the stem
    // takes that contain this ending.
    while (si < sEnd && ei < eEnd) {
      uint16_t m = uint16_t(*si & 0xFFFF);
      if (m < *ei) {
        ++si;
      } else if (m > *ei) {
        ++ei;
      } else {
        std::string_view stem = stems.at(uint32_t(s));
        vMorphAnalysis a(stem.data(), int32_t(stem.size()));
        a.fromDictionary = 1;
        a.modelItem = *si;
        a.stemIndex = uint32_t(s);
        a.endingIndex = e;
        analyses.push_back(a);
        // Both sides move on, so a number the stem's row repeats gives one analysis as long as the
        // ending's row holds it once.
        ++si;
        ++ei;
      }
    }
  }
  return analyses.size() > before;
}

// Takes model and ending from the guess records that fit the word. The result is the size of
// analyses, earlier entries included, not the number added.
int32_t vMorphDictionary::guess(const char* word, const std::vector<uint16_t>& endingIndexes,
                                std::vector<vMorphAnalysis>& analyses) const {
  size_t length = std::strlen(word);
  if (length < 3) return int32_t(analyses.size());
  const char* tail = word + length - 3;
  std::vector<const vMorphGuess*> candidates;
  for (uint16_t e : endingIndexes) {
    // At least one character must be left as the stem.
    if (e >= endings.size() || endings.at(e).size() >= length) continue;
    const vMorphGuess *g, *last;
    guesses.range(e, tail, g, last);
    for (; g != last; ++g) candidates.push_back(g);
  }
  // Limits the guesses to one per class, apart from the first candidate, which sets no flag:
  // classes 2, 2, 2, 5 give the first, the second and the fourth.
  bool taken[32] = {};
  for (size_t i = 0; i < candidates.size(); ++i) {
    const vMorphGuess& g = *candidates[i];
    if (taken[g.cls & 31]) continue;
    // The first candidate never blocks its class.
    if (i > 0) taken[g.cls & 31] = true;
    size_t cut = endings.at(g.ending).size();
    vMorphAnalysis a(word, int32_t(length - cut));
    a.fromDictionary = 0;
    // Packed like an item of stemModels, so model() and expand treat guessed and found readings
    // alike.
    a.modelItem = uint32_t(g.model) | (uint32_t(g.second) << 16);
    a.stemIndex = g.stem;
    a.endingIndex = g.ending;
    analyses.push_back(a);
  }
  return int32_t(analyses.size());
}

bool vMorphDictionary::analyse(const char* word, bool allowGuess,
                               std::vector<vMorphAnalysis>& analyses) const {
  std::string upper = upperCopy(word);
  std::vector<uint16_t> endingIndexes;
  findEndings(upper, endingIndexes);
  if (!matchDictionary(upper, endingIndexes, analyses) && allowGuess && upper.size() >= 3)
    guess(word, endingIndexes, analyses);
  return !analyses.empty();
}

// Joins the stem with each ending the model lists, without clearing forms. Stem AB with an empty
// ending and C gives AB, then ABC. normalFormList takes the first as the normal form, so the row's
// order must be kept.
void vMorphDictionary::expand(const vMorphAnalysis& analysis,
                              std::vector<std::string>& forms) const {
  if (analysis.model() == vMorphNoModel) return;
  const uint32_t *it, *end;
  if (!modelForms.row(analysis.model(), it, end)) return;
  for (; it != end; ++it) {
    std::string form(analysis.c_str(), size_t(analysis.getLength()));
    form += endings.at(*it & 0xFFFF);
    forms.push_back(std::move(form));
  }
}

void vMorphDictionary::expand(const vMorphAnalysis& analysis, vSortedStringArray& forms) const {
  std::vector<std::string> list;
  expand(analysis, list);
  for (const std::string& f : list) {
    auto* s = new vString(f.data(), int32_t(f.size()));
    // An accepted string is left to forms; a refused one still belongs to this loop.
    if (!forms.add(s)) delete s;
  }
}

// ---- loading

vMorphDictionary* morphDictionary() {
  return g_dictionary;
}

std::vector<std::string> morphDictionaryPaths() {
  std::vector<std::string> paths;
  std::string exe = vProgramFile();
  size_t slash = exe.rfind('/');
  if (slash != std::string::npos) paths.push_back(exe.substr(0, slash + 1) + "morph.dat");
#ifdef VLAW_DATA_DIR
  paths.push_back(std::string(VLAW_DATA_DIR) + "/morph.dat");
#endif
#ifdef VLAW_BUILD_DATA_DIR
  paths.push_back(std::string(VLAW_BUILD_DATA_DIR) + "/morph.dat");
#endif
  return paths;
}

namespace {

int loadFrom(vStream* stream, vStatus* status) {
  // The new object is the global dictionary from here on, though still empty; the unique_ptr
  // removes it again on a failure below.
  std::unique_ptr<vMorphDictionary> dictionary(new vMorphDictionary);
  bool ok = readGrammarCodes(stream) && dictionary->get(stream);
  if (!ok) {
    vStatus why;
    why.copyError(*dictionary);
    why.copyError(*stream);
    if (!why.isError()) why.setError(erFileRead, "morph.dat", 0);
    if (status) status->copyError(why);
    return 0; // the dictionary is deleted, which empties the global pointer
  }
  // From here the global pointer alone holds the object, until morphUnload deletes it.
  dictionary.release();
  return 1;
}

} // namespace

int morphLoadFile(const char* path, vStatus* status) {
  if (g_dictionary) return 0;
  // The inflating stream owns the file stream and closes it when destroyed.
  auto* file = new vFileStream(-1, 0x10000);
  if (!file->openRead(path)) {
    if (status) status->copyError(*file);
    delete file;
    return 0;
  }
  vInflateStream inflate(file, 4096, 15);
  return loadFrom(&inflate, status);
}

int morphLoad(vStream* stream, vStatus* status) {
  if (g_dictionary) return 0;
  if (stream) return loadFrom(stream, status);
  vStatus firstFailure;
  for (const std::string& path : morphDictionaryPaths()) {
    // A path that is missing or unreadable is passed over; the first readable one decides the
    // outcome.
    if (access(path.c_str(), R_OK) != 0) continue;
    vStatus why;
    if (morphLoadFile(path.c_str(), &why)) return 1;
    firstFailure.copyError(why);
    break; // a file that is there but damaged is not passed over silently
  }
  if (!firstFailure.isError()) firstFailure.setError(erFileOpen, "morph.dat", 0);
  if (status) status->copyError(firstFailure);
  return 0;
}

void morphUnload() {
  delete g_dictionary;
}

// ---- the query functions

int morphWordForms(const char* word, vSortedStringArray& forms, int allowGuess) {
  const vMorphDictionary* d = g_dictionary;
  if (!d || !word) return 0;
  std::vector<vMorphAnalysis> analyses;
  if (!d->analyse(word, allowGuess != 0, analyses)) return 0;
  for (const vMorphAnalysis& a : analyses) d->expand(a, forms);
  return 1;
}

namespace {

// The normal forms in analysis order, repeats kept.
bool normalFormList(const char* word, int allowGuess, std::vector<std::string>& normals) {
  const vMorphDictionary* d = g_dictionary;
  if (!d || !word) return false;
  std::vector<vMorphAnalysis> analyses;
  if (!d->analyse(word, allowGuess != 0, analyses)) return false;
  std::vector<std::string> forms;
  for (const vMorphAnalysis& a : analyses) {
    // expand appends, so without this the front would stay the form of an earlier analysis.
    forms.clear();
    d->expand(a, forms);
    // A reading without a model, or with one beyond the table, has no forms and is left out, so
    // the list can be empty although the function returns true.
    if (!forms.empty()) normals.push_back(forms.front());
  }
  return true;
}

} // namespace

int morphNormalForms(const char* word, vSortedStringArray& normals, int allowGuess) {
  std::vector<std::string> list;
  if (!normalFormList(word, allowGuess, list)) return 0;
  for (const std::string& f : list) {
    auto* s = new vString(f.data(), int32_t(f.size()));
    if (!normals.add(s)) delete s;
  }
  return 1;
}

int morphNormalForm(const char* word, vString& out, int allowGuess) {
  std::vector<std::string> list;
  if (!normalFormList(word, allowGuess, list) || list.empty()) return 0;
  // Written last, when word is no longer read, because word may point into out.
  out.assign(list.front().data(), int32_t(list.front().size()));
  return 1;
}

int morphCommonPrefix(const char* a, const char* b) {
  int n = 0;
  while (a[n] && b[n] && a[n] == b[n]) ++n;
  return n;
}

vString morphStem(const char* word, int allowGuess) {
  vString result(word);
  vSortedStringArray forms;
  if (!morphWordForms(word, forms, allowGuess) || forms.getCount() == 0) return result;
  int m = INT_MAX;
  // In a sorted list the shortest prefix shared by neighbours is shared by all, so pairs are
  // enough: ABC, ABD and ABDE give 2 and 3, hence AB. A single form has no pair, m stays INT_MAX
  // and the whole form is the stem.
  for (int32_t i = 0; i + 1 < forms.getCount(); ++i)
    m = std::min(m, morphCommonPrefix(forms.item(i)->c_str(), forms.item(i + 1)->c_str()));
  result = forms.item(0)->left(m == INT_MAX ? forms.item(0)->getLength() : m);
  return result;
}
