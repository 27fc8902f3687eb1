// What a document list puts on the clipboard and reads back: the marked
// rows as RTF ("text/rtf"), as HTML ("HTML Vestorin Format"), and the
// marked documents as a document set in its stored form ("VDLII format"),
// which a list pastes. Also the file filter of the list files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CLawListRow;
class vDocSet;

// A paragraph per row, an empty paragraph after each; CP1251 text written
// as \'xx escapes.
std::string vListRowsRtf(const std::vector<CLawListRow*>& rows);
// The rows' names in paragraphs, characters escaped, CP1251.
std::string vListRowsHtml(const std::vector<CLawListRow*>& rows);
// The set's stored form (vdocset.h), and reading it back; a clipboard
// block above vListFileLimit is refused.
std::vector<uint8_t> vListSetBytes(vDocSet& set);
bool vReadListSet(const uint8_t* bytes, size_t size, vDocSet& set);
// "Файлы Списков документов (*.vdq)|*.vdq;*.VDQ;*.vdl;*.VDL" (UTF-8): file
// names are case-sensitive here, so both cases are listed.
const char* vListFileFilter();
