// The text of a document from the answer of request 11 (document text).
//
// The answer's items: the text's unpacked size, the archive record's
// version, then the deflated (zlib) text in blocks. vDocumentTextOfAnswer
// joins and unpacks them into the stored-format bytes a view reads. The
// base view command of the main frame uses it; the document windows keep
// their own loader.
#pragma once

#include <cstdint>
#include <string>

class vPrmList;

// The largest text unpacked (the size item is the sender's word).
inline constexpr uint32_t vMostDocumentText = 64u << 20;

// False (out empty) when the answer is short, names a size beyond
// vMostDocumentText, or does not unpack to the size it names.
bool vDocumentTextOfAnswer(const vPrmList& answer, std::string& out);
