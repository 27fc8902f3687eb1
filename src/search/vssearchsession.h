// The session of the database service as the search engine sees it: the
// storage session (storage/vsstoragesession.h) with the searches over a
// module's word indexes, attributes and links. The request service's
// vDataSocket derives from this class; code of the search library takes a
// vsSearchSession.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <vector>

#include "storage/vsstoragesession.h"

class vLongSet;
class vMemStream;
class vProgressSink;
class vsWordIndex;
class vPrmList;
class vSearchCondition;
class vWordListCondition;
class vsModule;
class vsLinkFinder;
class vsField;
class vIniFile;
class vString;
class vDateTime;
class vsSpeedConditions;
struct vsSpeedSettings;

// A document a word pass is to index, with the time its words get.
struct vsDocToIndex {
  uint32_t number;
  uint32_t time;
};

class vsSearchSession : public vsStorageSession {
 public:
  // engine and kind as for vsStorageSession.
  explicit vsSearchSession(void* engine = nullptr, int32_t kind = 0);
  ~vsSearchSession() override;

  // ---- condition evaluation (vsconditioneval.cpp) ----

  // Clears result and fills it with the module's documents that satisfy the
  // condition, cut down to the session's document filter. Always 1: a
  // condition that cannot be evaluated (unknown field or target, a kind that
  // does not fit the field's type, a missing value) gives the empty set. The
  // condition's text may come back folded to the field's case rule. The
  // module's "law" database must be the engine's current database
  // (checkModule). A word index found damaged leaves its error (naming the
  // file) on the session, which fails the request.
  int32_t evalCondition(vsModule* module, vLongSet& result, vSearchCondition& condition);
  // The documents of a word list condition on field 3 (words of the names)
  // or 4 (words of the texts): the union over its words. Not filtered; any
  // other field gives the empty set. 1, or 0 with the session's error naming
  // the file when the word index is damaged (the set is then not an answer).
  int32_t searchWords(vsModule* module, vLongSet& result, vWordListCondition& condition);

  // Cuts the set down to the documents this session may see in the module.
  // Here: the module's document mask. The request service narrows it to the
  // session's document filter.
  virtual void intersectDocumentFilter(vsModule* module, vLongSet& set);

  // ---- attribute search requests (vsattrsearch.cpp) ----
  // Input: item 0 a search scope (binary), then stored conditions (binary),
  // an int -1 between group A and group B. A record that is empty, short or
  // holds an item of another type fails (0) with erServe and a text naming
  // the item, as does a module whose database cannot be selected.

  // Searches the request module and the modules it shares information with;
  // answers the scope (flag: something found) and the result set.
  int32_t searchFieldModules(int32_t moduleId, const vPrmList* inList, vPrmList* outList);
  int32_t searchDocs(int32_t moduleId, const vPrmList* inList, vPrmList* outList) {
    return searchFieldModules(moduleId, inList, outList);
  }
  // The extended search: group B conditions are required; answers the scope
  // and the result of the scope's pass, or of passes 1, 2 and 4 when the
  // scope's value is 0.
  int32_t searchDocsEx(int32_t moduleId, const vPrmList* inList, vPrmList* outList);
  // Removes the items from the last int -1 to the end of the list (every
  // item when there is no -1); a list of one item or none stays. 0 when the
  // module's database cannot be selected.
  int32_t trimParams(int32_t moduleId, vPrmList* inList);

  // ---- speed search (vsspeedsearch.cpp) ----

  // Request 95: item 0 a stored word list condition whose first word is the
  // free text a user typed (option 0x40: word forms). Answers the conditions
  // the text makes for the module (dates of its speed-search Date field,
  // stored values of its listed Line and ShortLine fields, words of the
  // names and texts indexes), each as a binary item in its stored form. 0
  // (erServe) for an empty or unreadable record or a module whose database
  // cannot be selected.
  int32_t speedSearch(int32_t moduleId, const vPrmList* inList, vPrmList* outList);
  // The stored values of one Line or ShortLine field that occur in the
  // tokens, as text conditions; the token positions a value covers are
  // marked in usedPositions (as long as tokens).
  void matchFieldValues(vsField& field, const std::vector<vString>& tokens,
                        vsSpeedConditions& conditions, const vsSpeedSettings& settings,
                        bool wordForms, std::vector<bool>& usedPositions);
  // A word list condition for the token when the word index of field 3 or 4
  // holds it (as a prefix with `prefix`, or in one of its forms with word
  // forms), else null. The caller owns the condition.
  vWordListCondition* makeWordCondition(int32_t field, const vString& token, bool prefix,
                                        vsModule& module, bool wordForms);

  // ---- lexem search (vslexemsearch.cpp) ----

  // Request 106: the request of code 101 (search/vsattrrequest.h); each
  // word of group A is looked for as a word of texts, a keyword, a word of
  // names and as the field's own value. Answers the scope (flag 0), then the
  // ranked sets of the lexem table with documents, highest relevance first,
  // or one empty set.
  int32_t lexemSearch(int32_t moduleId, const vPrmList* inList, vPrmList* outList);

  // ---- module indexing (vsindexing.cpp) ----
  // Each works on the engine's current database, the module's "law" one.

  // The documents to (re)index since the time for an index kind (3 names,
  // 4 or 5 texts, else a field id), in ascending order, each with the change
  // date of its name, text or field; a deleted document gets the date of
  // the change that took it away. 1 when there is any; 0 when there is none
  // or the change records cannot be read. The sink (may be null) counts the
  // documents looked at and may stop the walk (0).
  int32_t collectDocsToIndex(uint32_t since, int32_t kind, std::vector<vsDocToIndex>& documents,
                             vProgressSink* sink);
  // The zero-terminated text of the document for the index kind at the
  // start of the stream (the name with its angle brackets blanked, the
  // stored text, or a field's first value); a document that does not exist
  // gives the empty text. 0 when the document exists but its text or card
  // is missing.
  int32_t getIndexStream(int32_t moduleId, uint32_t docNo, vMemStream& stream, int32_t kind);
  // One incremental pass of the word index of the kind (3 or 4). 1 when the
  // pass committed without error; 0 when there was nothing to index, the
  // sink asked to stop, or the index failed (its error then on the session).
  int32_t indexWords(int32_t moduleId, int32_t kind, vProgressSink* sink, vsWordIndex* index);
  // One incremental pass of the module's link index: the documents whose
  // texts (fields of type "Archive") changed since the index's currency are
  // scanned for links, each document's links written in a transaction of
  // its own. Runs without the base lock and takes it per document, named
  // "Индексация ссылок". The currency moves only when every document was
  // handled. 1 when they were (or nothing was to do); 0 when the link
  // database cannot be selected, the sink stopped the pass or a write failed.
  int32_t indexLinks(int32_t moduleId, vProgressSink* sink);
  // Request 20: item 0 non-zero writes the word listings "wordname.txt" and
  // "wordtext.txt" into the current folder, 0 indexes the names and texts
  // the module's settings ask for; the last item is a handle of the caller's
  // progress sink (vhandle.h), which receives every text. 0 for an unknown
  // module, else 1.
  int32_t indexModule(int32_t moduleId, const vPrmList* input);
  // Request 62: one text per index (names, texts, links) with its currency,
  // its number of words and the documents still to index.
  int32_t indexSummary(int32_t moduleId, const vPrmList* input, vPrmList* output);

 private:
  // The link pass's documents (number to change time), one at a time:
  // loaded, scanned and saved under the base lock taken for each step.
  int32_t indexLinkDocuments(int32_t moduleId, vsLinkFinder& finder,
                             const std::map<uint32_t, uint32_t>& documents, vProgressSink* sink);
};

// The documents received and changed by the last update: the change
// records of the newest change day, and that day at 00:00 (the empty value
// when there is no change record). Works on the engine's current database,
// a module's "law" one.
void vsLastUpdateSets(vLongSet& received, vLongSet& changed, vDateTime& day);

// Walks the stored values of a Line or ShortLine field in key order from
// the first key at or after `start` (folded as the field compares, cut to
// the key's length): each full value, trimmed, goes to visit, which returns
// false to stop. The walk ends at the first key of another field, at an
// engine status or at an empty value. The module's "law" database must be
// the engine's current one.
void vsWalkFieldValues(vsField& field, const vString& start,
                       const std::function<bool(const vString& value)>& visit);

// The merge group of a condition: conditions of one target with the same
// positive group are united before the groups are intersected; -1 never
// merges (the word-index fields 3 and 4).
int32_t conditionMergeGroup(int32_t target, int32_t field);
