#include "searchcore/vshitmarker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/vstream.h"

namespace {

constexpr char kAnchor[] = "<A NAME=\"l";
constexpr int32_t kAnchorLength = sizeof(kAnchor) - 1;
constexpr char kClosing[] = "</TD></TR></TABLE></I></P></TT></PRE>";

// The tags that begin a line of the stored dialect.
enum LineTag { tagNone, tagP, tagBR, tagTR, tagLB };

bool startsWith(const char* p, const char* end, const char* what) {
  const size_t n = std::strlen(what);
  return size_t(end - p) >= n && std::memcmp(p, what, n) == 0;
}

// The line tag that starts at p and ends at or before end.
LineTag lineTagAt(const char* p, const char* end) {
  if (*p != '<') return tagNone;
  if (startsWith(p, end, "<P")) return tagP;
  if (startsWith(p, end, "<BR>")) return tagBR;
  if (startsWith(p, end, "<TR")) return tagTR;
  if (startsWith(p, end, "<LB>")) return tagLB;
  return tagNone;
}

// Occurrences of what in [p, end), each counted whole.
int32_t occurrences(const char* p, const char* end, const char* what) {
  const size_t n = std::strlen(what);
  int32_t count = 0;
  for (; p + n <= end; ++p)
    if (std::memcmp(p, what, n) == 0) ++count;
  return count;
}

// Document text as it is, except a '<' that no '>' closes before the next
// '<' or the end of the piece: it becomes "&lt;".
void appendText(std::string& out, const char* p, const char* end) {
  for (const char* q = p; q < end; ++q) {
    if (*q != '<') {
      out += *q;
      continue;
    }
    const char* next = q + 1;
    while (next < end && *next != '<' && *next != '>') ++next;
    if (next < end && *next == '>')
      out += '<';
    else
      out += "&lt;";
  }
}

} // namespace

vsHitMarker::vsHitMarker(const char* label, int32_t flags, int32_t distance, int32_t contextLines,
                         uint32_t colour)
    : vsFinder(flags, distance),
      contextLines(contextLines),
      colour(colour),
      label(label ? label : "") {}

vsHitMarker::~vsHitMarker() = default;

void vsHitMarker::reset() {
  vsFinder::reset();
  usedAnchors.clear();
  anchorWindow = anchorScannedTo = anchorFound = -1;
}

int32_t vsHitMarker::anchorBefore(int32_t offset) {
  const char* base = windowAt(windowStart());
  if (!base || offset <= windowStart()) return -1;
  offset = std::min(offset, windowEnd());
  // Look-ups come mostly in ascending order: scan only what the last one did
  // not, and fall back on its answer.
  int32_t low = windowStart();
  if (anchorWindow == windowStart() && offset >= anchorScannedTo && anchorScannedTo >= 0)
    low = std::max(windowStart(), anchorScannedTo - kAnchorLength);
  int32_t found = -1;
  for (int32_t at = offset - kAnchorLength; at >= low; --at) {
    const char* p = base + (at - windowStart());
    if (*p == '<' && std::memcmp(p, kAnchor, kAnchorLength) == 0) {
      found = at;
      break;
    }
  }
  if (found < 0 && low > windowStart()) found = anchorFound;
  anchorWindow = windowStart();
  anchorScannedTo = offset;
  anchorFound = found;
  if (found < 0) return -1;
  // The decimal number after the tag's text.
  const char* p = base + (found - windowStart()) + kAnchorLength;
  const char* end = base + (windowEnd() - windowStart());
  int64_t number = 0;
  bool digits = false;
  for (; p < end && *p >= '0' && *p <= '9' && number <= 0x7FFFFFFF; ++p) {
    number = number * 10 + (*p - '0');
    digits = true;
  }
  return digits && number <= 0x7FFFFFFF ? int32_t(number) : -1;
}

vsHitFragment* vsHitMarker::makeFragment() {
  if (combination.empty()) return nullptr;
  const char* base = windowAt(windowStart());
  const char* textEnd = base + (windowEnd() - windowStart());
  auto at = [&](int32_t offset) { return base + (offset - windowStart()); };
  const int32_t first = combination.front().offset;
  const Hit& lastHit = combination.back();
  const int32_t last = lastHit.offset;
  const int32_t lastEnd = last + int32_t(word(lastHit.word)->getLength());

  // The anchor of the place's paragraph: the nearest before the first word.
  // One fragment per anchor.
  const int32_t anchor = anchorBefore(first);
  if (anchor < 0 || !usedAnchors.insert(anchor).second) return nullptr;

  // 1. Lines the place spans, and how many lines of context go before it.
  int32_t lines = 1;
  for (const char* tag : {"<P", "<BR>", "<TR", "<LB>"})
    lines += occurrences(at(first), at(last), tag);
  int32_t total = std::max(contextLines, lines);
  const int32_t before = (total - lines + 1) / 2;

  // 2. Back over the lines before the place.
  int32_t start = first;
  LineTag startTag = tagNone;
  for (int32_t step = 0; step < before + 1; ++step) {
    LineTag found = tagNone;
    int32_t q = start - 1;
    for (; q >= windowStart(); --q)
      if ((found = lineTagAt(at(q), at(start))) != tagNone) break;
    if (found == tagNone) {
      start = first;
      startTag = tagNone;
      break;
    }
    start = q;
    startTag = found;
  }

  // 4. The opening.
  auto snippet = std::make_unique<vMemStream>(1024, 1024);
  std::string out;
  int32_t textStart = start;
  switch (startTag) {
    case tagNone:
      out += "<P>\r\n";
      break;
    case tagTR:
      out += "<TABLE BORDER=1>\r\n";
      break;
    case tagLB:
      out += "<TT><PRE>\r\n";
      break;
    case tagBR: {
      // The paragraph's own opening tag, with a heading or style tag around it.
      int32_t p = start - 2;
      while (p >= windowStart() && !startsWith(at(p), at(start), "<P")) --p;
      const char* close = p >= windowStart()
                              ? static_cast<const char*>(std::memchr(at(p), '>', size_t(start - p)))
                              : nullptr;
      if (close) {
        const char* from = at(p);
        if (p - 4 >= windowStart() && startsWith(at(p - 4), at(p), "<H")) from -= 4;
        const char* to = close + 1;
        if (textEnd - to >= 3 && to[2] == '>') to += 3;
        appendText(out, from, to);
        textStart = start + 4;
      }
      break;
    }
    case tagP:
      if (start - 4 >= windowStart() && startsWith(at(start - 4), at(start), "<H")) {
        start -= 4;
        textStart = start;
        ++total;
      }
      break;
  }

  // 5. The end: over the following line tags, at least `total` of them and
  // then until the place is passed. Without a further line tag the fragment
  // runs to the end of the text.
  int32_t end = textStart;
  bool endsAfterP = false;
  for (int32_t step = 0; step < total || end < lastEnd; ++step) {
    const char* p = at(end);
    const char* hit = nullptr;
    int32_t length = 0;
    for (; p < textEnd && !hit; ++p) {
      if (*p != '<') continue;
      for (const char* tag : {"<P", "<BR>", "<LB>", "</TR>"})
        if (startsWith(p, textEnd, tag)) {
          hit = p;
          length = int32_t(std::strlen(tag));
          endsAfterP = tag[1] == 'P';
          break;
        }
    }
    if (!hit) {
      end = windowEnd();
      endsAfterP = false;
      break;
    }
    end = int32_t(hit - base) + windowStart() + length;
  }

  // 6. The text with the found words marked.
  char open[32];
  std::snprintf(open, sizeof open, "<FONT COLOR=#%02X%02X%02X>", colour & 0xFF,
                (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  int32_t written = textStart;
  for (const Hit& hit : combination) {
    const int32_t length = int32_t(word(hit.word)->getLength());
    if (hit.offset < written || hit.offset + length > end) continue;
    appendText(out, at(written), at(hit.offset));
    out += open;
    vsAppendHtmlEscaped(out, std::string_view(at(hit.offset), size_t(length)));
    out += "</FONT>";
    written = hit.offset + length;
  }
  if (endsAfterP) {
    std::string rest(at(written), at(end));
    rest += '>';
    appendText(out, rest.data(), rest.data() + rest.size());
  } else {
    appendText(out, at(written), at(end));
  }
  out += kClosing;
  out += "\r\n";
  out += '\0';
  snippet->writeBlock(out.data(), uint32_t(out.size()));
  snippet->seek(0);

  // 7. The fragment.
  vsHitFragment* fragment = vsFinder::makeFragment();
  fragment->snippet = std::move(snippet);
  fragment->anchor = anchor;
  fragment->endOffset = end;
  fragment->label = label;
  return fragment;
}
