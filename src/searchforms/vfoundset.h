// What "Выполнить поиск" hands to the document-list windows (kind 103): the
// found documents of one module with the request that found them. The search
// window puts one in vOpenRequest::payload; the list library's opener takes
// it out by this type. And what the search wizard hands to the text windows
// (kind 102) for a list of the places where words occur.
#pragma once

#include <cstdint>
#include <memory>

class vDocSet;
class vPrmList;
class vSearchQuery;

struct vFoundDocuments {
  int32_t moduleId = 0;
  // The request code of the descriptor (9, a search of documents).
  uint8_t requestCode = 9;
  // The found documents.
  std::shared_ptr<vDocSet> documents;
  // The query's request record without the scope item (buildRequest).
  std::shared_ptr<vPrmList> request;
  // A copy of the sheet's query (its criteria, scope and result).
  std::shared_ptr<vSearchQuery> query;
};

// A list of occurrences (request 12) over found documents: item 0 the
// documents, item 1 the words (a word-list condition), item 2 the colour
// of the found words, each in its stored form.
struct vOccurrenceList {
  int32_t moduleId = 0;
  std::shared_ptr<vPrmList> parameters;
};
