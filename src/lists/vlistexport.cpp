/*
 * Works out what export, grouping and attachment loading need from the marked rows, without
 * changing any row or set. The two permission checks build on each other, grouping adding a
 * condition on the set to the export rule. Attachment text is split into pairs first, and a pair's
 * file then goes into a module reference.
 */
#include "lists/vlistexport.h"

#include <cstring>

#include "lists/vlawlistrenderer.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"

namespace {

// Properties a row's information gives.
constexpr uint32_t kMayCopy = vsRightCopy;

} // namespace

// With nothing marked the name is empty. "Report 5.txt" becomes "Report", cut at the blank; a name
// that begins with a stop character also ends up empty.
vString vListExportName(const vString& title, const std::vector<CLawListRow*>& marked) {
  vString name;
  if (marked.size() > 1)
    name = title;
  else if (!marked.empty())
    name = marked.front()->name;
  static const char stops[] = ".:\"'<> #%;/\\";
  const char* text = name.c_str();
  const size_t keep = std::strcspn(text, stops);
  if (keep < size_t(name.getLength())) name.truncate(int32_t(keep));
  return name;
}

std::vector<std::pair<int32_t, int32_t>> vListExportDocuments(
    const std::vector<CLawListRow*>& marked) {
  std::vector<std::pair<int32_t, int32_t>> out;
  out.reserve(marked.size());
  for (const CLawListRow* row : marked) out.emplace_back(row->moduleId, int32_t(row->docNo));
  return out;
}

bool vListMayExport(bool moduleCanCopy, bool rowsLoaded, const std::vector<CLawListRow*>& marked) {
  // An empty selection needs its own test, since the loop below would let it pass.
  if (!moduleCanCopy || !rowsLoaded || marked.empty()) return false;
  for (const CLawListRow* row : marked)
    if (!row->hasProperty(kMayCopy)) return false;
  return true;
}

bool vListMayGroup(bool moduleCanCopy, bool rowsLoaded, const std::vector<CLawListRow*>& marked,
                   const vDocSet* set) {
  // A missing set refuses grouping, while a set without parts is accepted.
  return vListMayExport(moduleCanCopy, rowsLoaded, marked) && set && set->getCount() <= 1;
}

std::vector<vListAttachment> vListAttachments(const vString& text) {
  std::vector<vListAttachment> out;
  const char* at = text.c_str();
  while (*at) {
    const char* bar = std::strchr(at, '|');
    if (!bar) break;
    const char* fileEnd = std::strchr(bar + 1, '|');
    // The last file may lack its closing bar: "a|x|b|y" gives (a, x) and (b, y). In "a|x|b||c|z"
    // the empty file of b ends the parse, so c is not read.
    const char* end = fileEnd ? fileEnd : bar + 1 + std::strlen(bar + 1);
    if (end == bar + 1) break;
    vListAttachment a;
    a.name.assign(at, int32_t(bar - at));
    a.file.assign(bar + 1, int32_t(end - bar - 1));
    out.push_back(a);
    if (!fileEnd) break;
    at = fileEnd + 1;
  }
  return out;
}

vString vListAttachmentReference(int32_t moduleId, const vString& file) {
  vString out;
  out.format("/%d/%s", int(moduleId), file.c_str());
  return out;
}
