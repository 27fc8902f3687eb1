// Appending one module to another: the link rewriting of source texts, and
// the copies of pictures and attachments that go with it.
//
// Every document of a module also exists as a source file in the stored
// document format ("<source folder>/<n / 1000>/<n>.sdf"). The module append
// (vsStorageSession::appendModule, in vsappend.cpp with the source list) copies
// chosen documents of a source module into a target module: it renumbers the
// documents, pictures and attachments past what the target already holds and
// rewrites the links of each source text to the new numbers and the target's
// module id. The functions below are its steps; the request service reaches
// the whole through the session.
//
// Texts are rewritten in growing strings: a rewrite may lengthen a text by any
// amount, nothing is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/vstatus.h"

class vLongSet;
class vProgressSink;
class vSortedStringArray;
class vsModule;

// The address of a link, read from the text that follows a link pattern
// ("<A HREF=\"/" ...): leading separators ('/' or '\') skipped, the module id
// in decimal up to the next '/', then the number in decimal. Only the first
// vsLinkAddress::window characters after the pattern are looked at; both
// numbers must lie inside them. Anything else is no address: valid() false,
// module id and number 0.
//
// Stream form: that of the status object (the two numbers do not travel).
class vsLinkAddress : public vStatus {
 public:
  static constexpr size_t window = 19;

  // text: the characters after the pattern, length of them available.
  vsLinkAddress(const char* text, size_t length);

  bool valid() const { return ok; }

  uint32_t moduleId = 0;
  uint32_t number = 0;

  // Where the two numbers lie, counted from the text given: the module id's
  // characters [idBegin, idEnd) up to the '/', the number's digits
  // [numberBegin, numberEnd).
  size_t idBegin = 0;
  size_t idEnd = 0;
  size_t numberBegin = 0;
  size_t numberEnd = 0;

 private:
  bool ok = false;
};

// Rewrites every link of the pattern whose address names the source module
// and (with a filter) a number of the filter: the module id becomes the
// target's and the number grows by the offset. With a number list, the old
// number in decimal joins it (a sorted list of texts without repeats). A link
// whose text after the pattern begins with '#' is left alone, as is one whose
// new number would not fit 32 bits. The search goes on one character after
// each pattern's end. True when at least one link was rewritten.
bool rewriteLinks(std::string& text, const char* pattern, uint32_t sourceId, uint32_t targetId,
                  uint32_t offset, const vLongSet* filter, vSortedStringArray* numbers);

// Replaces the module id and the number of the link whose text after the
// pattern starts at `position` (the address as vsLinkAddress reads it there);
// only the digits of the number are replaced, so its anchor part ("#p3") or
// extension (".jpg") stays. False, with the text untouched, when there is no
// address at the position.
bool rewriteLinkTarget(std::string& text, size_t position, uint32_t moduleId, uint32_t number);

// For every field anchor "<A VFIELD=" whose " ID=" lies before the anchor's
// closing '>': the number list between " ID=" and the '>' (the text form of
// parseNumberList) is replaced by the list of its numbers plus the offset.
// A list that names no number stays. True when an anchor's list changed.
bool shiftFieldLinks(std::string& text, uint32_t offset);

// Replaces oldLength characters at `at` by the replacement; the rest of the
// text moves. A span running past the end ends at the end.
void replaceSpan(std::string& text, size_t at, size_t oldLength, std::string_view replacement);

// Copies the pictures named in the list (decimal texts of picture numbers)
// from the source module's picture archive into the target's, each under its
// number plus the offset, and adds them to the root folder of the target's
// gallery, which is saved. The pictures pass through a private work folder
// (file names are the decimal numbers only). Progress: a begin with twice the
// list's length, one step per picture extracted and per picture stored.
// True when the operation must not go on: the sink asked to stop, or a
// failure, which is then on status.
bool appendGallery(vsModule* source, vsModule* target, uint32_t offset, vProgressSink* sink,
                   vSortedStringArray& pictures, vStatus& status);

// The same for attachments: those named in the list go from the source's
// attachment archive into the target's under their number plus the offset.
bool appendAttachments(vsModule* source, vsModule* target, uint32_t offset, vProgressSink* sink,
                       vSortedStringArray& attachments, vStatus& status);
