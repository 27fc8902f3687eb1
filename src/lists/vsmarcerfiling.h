// Filing bookmarks through the bookmark dialogs ("Избранное" and "Добавить в
// список"), without a window: the same-named bookmark a new one replaces, the
// replacement, the edit of an existing bookmark under a new name, the
// documents added to a list bookmark, the new list bookmark, the renaming
// from a folder tree, and the free names of new folders and lists.
//
// Replacing is safe: only a bookmark of the same kind is ever replaced
// (never a folder), it leaves the tree so that no later save writes it back,
// and the new file is written before an old one is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "lists/vsmarceritem.h"
#include "searchforms/vqueryhistory.h"

class vDocSet;
class vsMarcer;

// The document set a descriptor carries as its content; false when it has
// none (or the stored form cannot be read).
bool vsDescriptorDocSet(const vsMarcerDescriptor& descriptor, vDocSet& out);
// Replaces the descriptor's content by the set (keeping module id, kind and
// parameter list); false when the stored form cannot be read.
bool vsSetDescriptorDocSet(vsMarcerDescriptor& descriptor, vDocSet& set);
// A document-list descriptor of a search (kind 9) for the module, with an
// empty parameter list and an empty document set of that module.
std::unique_ptr<vsMarcerDescriptor> vsNewListDescriptor(int32_t moduleId);

// The child of the folder that a new bookmark of that kind and display name
// would replace: same display name (exact) and same kind; never a folder or
// a separator. Null when none.
vsMarcerItem* vsSameNamedBookmark(vsMarcerItem* folder, int32_t kind, const vString& name);

// Sets a new bookmark's name (1251 text of the dialog): its path becomes the
// file name of its kind. False for a name that is blank or cleans to
// nothing, "." or "..".
bool vsNameBookmark(vsMarcerItem& item, const vString& name);

// Files a new bookmark (already named) in the folder and makes it current;
// replaced, when given, is a same-named bookmark of the same kind of that
// folder (vsSameNamedBookmark) that the new one takes the place of. Returns
// the filed item (owned by the store).
vsMarcerItem* vsFileBookmark(vsMarcer& store, std::unique_ptr<vsMarcerItem> item,
                             vsMarcerItem* folder, vsMarcerItem* replaced);

// An existing bookmark under a new name, comment and colour: the new file is
// written first, then the old one removed. False for a refused name.
bool vsEditBookmark(vsMarcer& store, vsMarcerItem* item, const vString& name,
                    const vString& comment, int32_t colour);

// Adds the documents to a list bookmark's set and writes the store. False
// when the item carries no document set.
bool vsAddToListBookmark(vsMarcer& store, vsMarcerItem* list, const vDocSet& documents);

// A label edited in a folder tree of the dialogs: the item renamed on disk
// (the text as typed); when the history folder loses its name a new one is
// made. False when the store refused the name.
bool vsRenameFromTree(vsMarcer& store, vsMarcerItem* item, const vString& text);

// A new text bookmark: the descriptor's stored form, the place of its mark
// (anchor names and distances), its name (the text it opens with, else the
// description) and the default marker colour. Null when the descriptor
// cannot be read.
class vPrmList;
std::unique_ptr<vsMarcerItem> vsMakeTextBookmark(const std::string& descriptor,
                                                 const vsTextMark& mark, const vString& text,
                                                 const vString& description);

// A new query bookmark: a document-list descriptor of the module, the
// request code and the criteria (taken over), named name. Null when the
// descriptor cannot be stored.
std::unique_ptr<vsMarcerItem> vsMakeQueryBookmark(int32_t moduleId, uint8_t kind,
                                                  std::unique_ptr<vPrmList> criteria,
                                                  const vString& name);

// The bookmark store's query history as the search windows' sink: each
// query filed as a query bookmark in the history of the store alive (none:
// nothing is kept).
vQueryHistorySink vsStoreQueryHistory();

// The first free name: base itself, else base2, base3, ... ("%s%d").
vString vsUniqueName(const vString& base, const std::function<bool(const vString&)>& taken);
