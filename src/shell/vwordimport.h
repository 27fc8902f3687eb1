// The inside of the Word import converter ("Kvendolix"): the office suite
// (Debian's LibreOffice without its window front end) turns a Word or RTF
// file into HTML; this unit turns that HTML into the stored document
// format, the HTML dialect of document texts:
//   "<!><HTML><HEAD></HEAD><BODY>" paragraphs and tables "</BODY></HTML>"
// in code page 1251. Only what the stored format knows is kept: paragraphs
// (with their alignment), line breaks, bold, italic, underline, tables,
// rows and cells; every other tag is dropped, its text kept; the head, style
// and script contents go whole. Characters that code page 1251 lacks become
// numeric references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// html: the office suite's HTML in UTF-8.
std::string vStoredFromOfficeHtml(const std::string& html);

// The office suite's conversion command: an argument vector (no shell),
// with a private user profile in work so that a running office of the user
// is neither used nor disturbed.
std::vector<std::string> vOfficeArguments(const std::string& source, const std::string& work);
