// What a document list hands to the export window and to its attachment
// loads, without a window: the name the export file dialog suggests, the
// documents of the marked rows in row order, whether export and grouping
// may run, and a row's attachments (its "name|file|" pairs).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vstring.h"

class CLawListRow;
class vDocSet;

// The suggested file name: with more than one marked row the list's title,
// else the first marked row's name; cut before the first full stop, colon,
// double quote, apostrophe, less-than or greater-than sign, blank, number
// sign, percent sign, semicolon, slash or backslash (CP1251).
vString vListExportName(const vString& title, const std::vector<CLawListRow*>& marked);

// The (module id, document number) of the marked rows, in row order.
std::vector<std::pair<int32_t, int32_t>> vListExportDocuments(
    const std::vector<CLawListRow*>& marked);

// "Экспорт": the module allows copying, rows are loaded and every marked row
// may be copied (property 0x200000). "Группировка" asks the same and a set
// of at most one module part.
bool vListMayExport(bool moduleCanCopy, bool rowsLoaded, const std::vector<CLawListRow*>& marked);
bool vListMayGroup(bool moduleCanCopy, bool rowsLoaded, const std::vector<CLawListRow*>& marked,
                   const vDocSet* set);

// One attachment of a row: the name shown and the stored file.
struct vListAttachment {
  vString name;
  vString file;
};
// The pairs of a row's attachment text ("name|file|name|file|..."); a pair
// without its file ends the list.
std::vector<vListAttachment> vListAttachments(const vString& text);
// The reference of a row's attachment for the module's loader: "/module/file".
vString vListAttachmentReference(int32_t moduleId, const vString& file);
