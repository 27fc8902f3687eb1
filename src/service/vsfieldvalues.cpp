// Field values and word lookup: the values a field's documents use, for the
// search pages (codes 88 and 89): dictionary values of Line fields,
// ShortLine values, the rubric tree, the range of a date or number field,
// the words of a word index; and whether words exist in a word index
// (code 90).
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vsmodulebase.h"
#include "service/vsdocorder.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsshortvalue.h"
#include "storage/vsvaluerec.h"
#include "service/vsvaluetree.h"

namespace {

// Walk modes of the Line and ShortLine values.
constexpr int32_t kBackward = 1;
// Any mode other than 1 and 3 walks forwards. Around differs from both in that an exactly matching
// start value is itself listed and a found flag leads the answer.
constexpr int32_t kAround = 3;
// An empty answer of the Line and ShortLine values.
constexpr int32_t kNoValues = 2;
// The field whose backward values keep the walk's order.
constexpr int32_t kFieldWordsOfNames = 3;

// The values answered, after an optional leading integer.
struct Values {
  std::deque<vString> items;
  bool found = false; // the leading integer of the around mode
  // Set only in the around mode; size() then counts the leading integer as one entry.
  bool lead = false;
  int32_t size() const { return int32_t(items.size()) + (lead ? 1 : 0); }
  // With a lead, an empty list is answered by the flag alone; without one, a single integer 2
  // stands for no values.
  void answer(vPrmList* output) const {
    if (lead) output->add(new vPrm(found ? 1 : 0));
    for (const vString& v : items) output->add(new vPrm(v));
    if (!lead && items.empty()) output->add(new vPrm(kNoValues));
  }
};

// The parameter must be unsigned: as a signed char, every Cyrillic byte would be negative and fail
// the 0xC0 test.
bool isWordChar(unsigned char c) {
  // Digits, Latin letters, Cyrillic letters (Ё and ё too) and 0x99.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 ||
         c == 0xA8 || c == 0xB8 || c == 0x99;
}

// Splits the text at every character isWordChar refuses. The terminating zero counts as a
// separator too, so the last word is stored before the loop ends: "tax, 2020" gives "tax" and
// "2020".
std::vector<vString> filterWords(const vString& text) {
  std::vector<vString> words;
  vString word;
  for (const char* p = text.c_str();; ++p) {
    if (*p && isWordChar(uint8_t(*p))) {
      word.appendChar(*p);
      continue;
    }
    if (!word.isEmpty()) words.push_back(word);
    word.assign("");
    if (!*p) break;
  }
  return words;
}

// One matching word is enough, anywhere in the value and in either case: the words "tax" and "law"
// let "Taxation" through. Without words every value passes.
bool passesFilter(const vString& value, const std::vector<vString>& words) {
  if (words.empty()) return true;
  for (const vString& w : words)
    if (value.findNoCase(w.c_str()) >= 0) return true;
  return false;
}

// ---- type 0: the Line field's dictionary values

void lineValues(vsModule* module, vsField& field, int32_t code, const vPrmList* input,
                Values& out) {
  const int32_t fieldId = field.getId();
  int32_t mode = vsIntItem(input, 1);
  int32_t limit = vsIntItem(input, 2);
  vString filterText, start;
  vsTextItem(input, 3, filterText);
  vsTextItem(input, 4, start);
  const std::vector<vString> filter = filterWords(filterText);
  // Must come before find and the prefix test below, which both use the text as it stands after
  // this upper-casing and shortening.
  if (field.getCaseMode() != 3) start.toUpper();
  if (start.getLength() > vsValueNameChars) start.truncate(vsValueNameChars);

  // Without a start text, the walk starts before the field's first value
  // (backwards: after its last).
  const char* from = start.isEmpty() ? nullptr : start.c_str();
  vsValueRecord rec(vsValueRecord::line);
  auto step = [&](bool back) { return back ? rec.prev() : rec.next(); };
  // Only an exact hit in the around mode stays where find put the cursor. Otherwise one step is
  // taken even after an exact hit, so a start value passed back from an earlier answer is not
  // listed again.
  auto position = [&](bool back) {
    const bool exact = rec.find(fieldId, from, mode == kBackward);
    if (mode == kAround && exact) return true;
    return step(back);
  };
  bool ok = position(mode == kBackward);
  // ok is tested first, so the record is asked for its field only after a successful move. The
  // field id must be compared because the walk can run on into another field's values.
  auto inField = [&] { return ok && rec.fieldId() == fieldId; };

  if (mode == kAround) {
    out.lead = true;
    const vString name = rec.name();
    out.found =
        inField() && std::strncmp(name.c_str(), start.c_str(), size_t(start.getLength())) == 0;
    if (!out.found) return;
    // size() counts the leading integer, so the limit grows by one to leave room for it: a limit
    // of 10 becomes 11 and still allows 10 values.
    ++limit;
  }
  vsSortedSet* documents = module->findSortOrderExact(1, 2);
  bool backward = mode == kBackward;
  // Values dropped by the filter or the document test do not count towards the limit, so a strict
  // filter can take the walk to the field's end.
  while (out.size() < limit) {
    if (!inField()) {
      if (mode != kAround || backward) break;
      // Around a start text: past the field's last value, the values before
      // the start text follow.
      backward = true;
      // The cursor returns to the start text and steps back once, so values already listed
      // forwards are not met again. With backward now set, the next end of the field ends the
      // loop.
      rec.find(fieldId, from);
      ok = step(true);
      continue;
    }
    vString text;
    bool keep = rec.text(text);
    // This code keeps a value only if at least one of its documents is in the module's set, and
    // puts the value's id before the text, separated by a 0x01 byte. Without that set no value is
    // kept.
    if (keep && code == RQ_GETFIELDVALUES2) {
      vLongSet used;
      keep = rec.documents(used) && documents != nullptr;
      if (keep) {
        used.intersect(*documents);
        keep = used.getCount() > 0;
      }
      vString item;
      item.format("%u\x01%s", unsigned(rec.id()), text.c_str());
      text = item;
    }
    if (keep) {
      field.applyCase(text);
      keep = passesFilter(text, filter);
    }
    if (keep) {
      // A backward walk meets values in reverse, so adding at the front restores dictionary order:
      // C then B is answered as B, C. In the around mode this also puts the earlier values before
      // those already listed forwards.
      if (backward && fieldId != kFieldWordsOfNames)
        out.items.push_front(text);
      else
        out.items.push_back(text);
    }
    ok = step(backward);
  }
}

// ---- type 1: ShortLine values

void shortValues(vsField& field, const vPrmList* input, Values& out) {
  const int32_t fieldId = field.getId();
  const int32_t mode = vsIntItem(input, 1);
  int32_t limit = vsIntItem(input, 2);
  vString start;
  vsTextItem(input, 4, start);
  if (field.getCaseMode() != 3) start.toUpper();
  vsShortValueCursor cursor;
  const bool backward = mode == kBackward;
  int32_t n = cursor.open(fieldId, start.isEmpty() ? nullptr : start.c_str(), backward,
                          mode == kAround ? start.c_str() : nullptr);
  if (mode == kAround) {
    out.lead = true;
    // The cursor may stand on a group of values; one of them beginning with the start text is
    // enough.
    for (const vString& v : cursor.group())
      if (std::strncmp(v.c_str(), start.c_str(), size_t(start.getLength())) == 0) out.found = true;
    // A match counts only while the cursor stands in this field; otherwise the answer is the
    // single integer 0.
    if (!out.found || cursor.fieldId() != fieldId) {
      out.found = false;
      return;
    }
    ++limit;
  } else if (n == 0 || start.isEmpty()) {
    // A first step is needed when there is no start text or nothing was opened. Otherwise the loop
    // begins with the entry open() stands on.
    n = backward ? cursor.prev() : cursor.next();
  }
  // Compares the text after applyCase, since values that differ in the cursor can become equal
  // there. Each check runs through all values answered so far.
  auto already = [&](const vString& v) {
    for (const vString& have : out.items)
      if (std::strcmp(have.c_str(), v.c_str()) == 0) return true;
    return false;
  };
  // Repeats and entries without a current value add nothing to the answer, so the limit alone
  // would not bound the loop; the guard ends it after 999,999 passes.
  int32_t guard = 0;
  while (n > 0 && cursor.fieldId() == fieldId && out.size() < limit && ++guard < 1000000) {
    if (const vString* v = cursor.current()) {
      vString text(*v);
      field.applyCase(text);
      if (!already(text)) {
        if (backward && fieldId != kFieldWordsOfNames)
          out.items.push_front(text);
        else
          out.items.push_back(text);
      }
    }
    n = backward ? cursor.prev() : cursor.next();
  }
}

// ---- type 2: the rubric tree

void treeValues(vsField& field, int32_t code, vPrmList* output) {
  vsTreeNode root;
  // Without a root node the answer stays empty.
  if (!vsReadTreeNode(field.getId(), 0, field, root)) return;
  struct Walk {
    vsField& field;
    int32_t code;
    vPrmList* output;
    // Answers the tree depth first: each node is followed by its whole subtree before its next
    // sibling. The root itself is not answered, and its children have depth 1.
    void children(uint32_t id, int32_t depth) {
      // Bounds the recursion should the stored nodes ever lead back to one of their own ancestors.
      if (depth > 1000) return;
      std::vector<vsTreeNode> nodes = vsTreeChildren(id, field);
      // Siblings are ordered by the bytes of their text, and equal texts by id, so the order is
      // definite.
      if (code == RQ_GETFIELDVALUES2)
        std::stable_sort(nodes.begin(), nodes.end(), [](const vsTreeNode& a, const vsTreeNode& b) {
          const int c = std::strcmp(a.text.c_str(), b.text.c_str());
          return c != 0 ? c < 0 : a.id < b.id;
        });
      for (const vsTreeNode& node : nodes) {
        vString line;
        // Node 7 with the text "Tax" at depth 2 travels as 7, 2, 0, 0 and Tax, joined by 0x01
        // bytes.
        line.format("%u\x01%d\x01%d\x01%d\x01%s", unsigned(node.id), int(depth), 0, 0,
                    node.text.c_str());
        output->add(new vPrm(line));
        if (node.hasChildren) children(node.id, depth + 1);
      }
    }
  } walk{field, code, output};
  walk.children(root.id, 1);
}

// ---- types 3, 8 and 9: the range

void rangeValues(int32_t fieldId, vPrmList* output) {
  // Both ends stay 0 when there are no update records to read.
  uint32_t low = 0, high = 0;
  if (fieldId == 1 || fieldId == 2) {
    // The dates of arrival and of change: the dates of the updates.
    vsChangeRecords changes(vsChangeRecords::byDate);
    if (changes.first()) low = changes.date();
    if (changes.last()) high = changes.date();
  } else {
    vsDateValueRange(fieldId, low, high);
  }
  // The two ends travel as one item holding a list, not as two items of the answer.
  vPrmList pair;
  pair.add(new vPrm(int32_t(low)));
  pair.add(new vPrm(int32_t(high)));
  output->add(new vPrm(static_cast<vStatus&>(pair)));
}

// ---- type 7: the words of a word index

void answerIndexWords(vsWordIndex& index, const vPrmList* input, vPrmList* output) {
  const int32_t count = vsIntItem(input, 2);
  vString pattern;
  vsTextItem(input, 3, pattern);
  // One trailing star is dropped, because the loop below matches by prefix in any case.
  if (pattern.getLength() > 0 && pattern.c_str()[pattern.getLength() - 1] == '*')
    pattern.truncate(pattern.getLength() - 1);
  pattern.toUpper();
  std::unique_ptr<vsWord> entry(index.findPattern(pattern.c_str()));
  const bool found = entry != nullptr;
  bool exact = false;
  output->add(new vPrm(found ? 1 : 0));
  // n runs up to and including count, so a count of 10 lists at most 11 words.
  for (int32_t n = 0; entry && n <= count; ++n) {
    const char* text = entry->getText();
    // The first word without the prefix ends the list. An empty pattern compares zero characters
    // and so accepts every word.
    if (std::strncmp(text, pattern.c_str(), size_t(pattern.getLength())) != 0) break;
    if (n == 0) exact = std::strcmp(text, pattern.c_str()) == 0;
    output->add(new vPrm(text));
    if (!index.nextMatch(entry.get())) break;
  }
  // The starred pattern is offered only when at least two words follow the flag. It stands after
  // an exact match, otherwise first: TAX and TAXES give 1, TAX, TAX*, TAXES, while TAXES and TAXI
  // give 1, TAX*, TAXES, TAXI.
  if (output->getCount() > 2) {
    vString star(pattern);
    star.appendChar('*');
    output->insert(new vPrm(star), exact ? 2 : 1);
  }
}

} // namespace

// Returns 0 when the module or its database cannot be had or a word index is damaged. An unknown
// field, too few input items or a field type without values still return 1, with nothing added to
// the output.
int32_t vDataSocket::getFieldValues(int32_t moduleId, int32_t code, const vPrmList* input,
                                    vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vsTemplate* main = module->getMainTemplate();
  vsField* field = main != nullptr ? main->findField(vsIntItem(input, 0)) : nullptr;
  if (field == nullptr) return 1;
  const int32_t items = input->getCount();
  switch (field->getType()) {
    case ftLine: {
      if (items < 3) return 1;
      Values values;
      lineValues(module, *field, code, input, values);
      values.answer(output);
      return 1;
    }
    case ftShortLine: {
      if (items < 3) return 1;
      Values values;
      shortValues(*field, input, values);
      values.answer(output);
      return 1;
    }
    case ftRubric:
      treeValues(*field, code, output);
      return 1;
    case ftDate:
    case ftLongDate:
    case ftNumber:
      rangeValues(field->getId(), output);
      return 1;
    case ftWords: {
      if (items < 2) return 1;
      // Every word field other than the headers one is served from the texts index.
      const int32_t kind = field->getId() == vsIndexHeaders ? vsIndexHeaders : vsIndexTexts;
      if (vsWordIndex* index = dbsGetFinder(moduleId, kind)) {
        // A damaged index fails the request rather than list other words.
        if (index->reportDamage(*this)) answerIndexWords(*index, input, output);
        dbsReleaseFinder(moduleId, kind);
        // Asked again after the listing, because damage may show only while words are being read;
        // words already added are then answered with 0.
        if (!index->reportDamage(*this)) return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// ------------------------------------------------------------------ code 90

int32_t vDataSocket::findWords(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (vsModuleBase::moduleById(moduleId) == nullptr || !selectModuleDatabase(moduleId, dbLaw))
    return 0;
  int32_t kind = vsIntItem(input, 0);
  if (kind == 0) kind = vsIndexTexts;
  if (kind != vsIndexHeaders && kind != vsIndexTexts) return 1;
  vsWordIndex* index = dbsGetFinder(moduleId, kind);
  if (index == nullptr) return 1;
  // reportDamage gives false for a damaged index. Each exit from here on must release the finder
  // first.
  if (!index->reportDamage(*this)) {
    dbsReleaseFinder(moduleId, kind);
    return 0;
  }
  if (!index->isLoaded()) {
    dbsReleaseFinder(moduleId, kind);
    return 1;
  }
  const bool forms = vsIntItem(input, 1) != 0;
  // Each word adds two items to the answer, its upper-case text and 1 or 0, in the order of the
  // input.
  for (int32_t i = 2; i < input->getCount(); ++i) {
    vString word;
    vsTextItem(input, i, word);
    word.toUpper();
    bool found = false;
    const int32_t n = word.getLength();
    // A trailing star asks for a prefix and goes before the forms setting: "TAX*" is found if the
    // entry begins with TAX.
    if (n > 0 && word.c_str()[n - 1] == '*') {
      vString prefix = word.left(n - 1);
      std::unique_ptr<vsWord> entry(index->findPattern(prefix.c_str()));
      found = entry && std::strncmp(entry->getText(), prefix.c_str(), size_t(n - 1)) == 0;
    } else if (forms) {
      vSortedStringArray variants(10, 10);
      morphWordForms(word.c_str(), variants, 1);
      // A word for which no forms are produced is looked up as it stands.
      if (variants.getCount() == 0) variants.add(new vString(word));
      for (int32_t f = 0; f < variants.getCount() && !found; ++f) {
        vString form(*variants.item(f));
        form.toUpper();
        std::unique_ptr<vsWord> entry(index->findPattern(form.c_str()));
        // findPattern may return an entry that is not the form itself, so the texts must be equal.
        // The first form found ends the search.
        found = entry && std::strcmp(entry->getText(), form.c_str()) == 0;
      }
    } else {
      std::unique_ptr<vsWord> entry(index->findPattern(word.c_str()));
      found =
          entry && std::strncmp(entry->getText(), word.c_str(), std::strlen(entry->getText())) == 0;
    }
    output->add(new vPrm(word));
    output->add(new vPrm(found ? 1 : 0));
  }
  dbsReleaseFinder(moduleId, kind);
  return index->reportDamage(*this) ? 1 : 0;
}
