// Bookmarks as search criteria, without windows: a document-list bookmark
// stands for its documents (special target 2, field 5), a stored query for
// the criteria it keeps. The search card's bookmark tree (vwxbookmarktree.h)
// adds what the user drops or double-clicks through these.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vprm.h"
#include "searchcore/vdocset.h"

class vParamListModel;
class vSearchCriterion;
class vSearchSheetCore;
class vsMarcerItem;

// The stored parts of a bookmark's descriptor: its parameter list (the
// stored criteria of a query) and, for a document list, its set.
struct vBookmarkParts {
  std::unique_ptr<vPrmList> parameters;
  std::unique_ptr<vDocSet> documents;
};
bool vReadBookmarkParts(const vsMarcerItem& item, vBookmarkParts& out);
// The criterion of a document-list bookmark (special target 2, field 5, the
// file's name without extension, its set); null for another item.
std::unique_ptr<vSearchCriterion> vDocListCriterion(const vsMarcerItem& item);
// Adds the item to the list: a document list as its criterion, a query as
// its stored criteria (both lists of the sheet, one count). The number of
// criteria the sheet took.
int32_t vAddBookmarkTo(const vsMarcerItem& item, vSearchSheetCore& sheet, vParamListModel& list);
