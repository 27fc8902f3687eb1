// The hit marker: a text finder (vsfinder.h) whose fragments also carry the
// lines around each place, cut out of the document's stored HTML dialect,
// with every found word wrapped in a colour tag, and the number of the
// paragraph anchor ("<A NAME=\"l<n>") of the place, so that a result list can
// show the passages and jump to them. At most one fragment per anchor; a
// place with no anchor before it (a plain text has none) gives no fragment.
// The anchor is the last one that starts before the place's first word, so it
// names the paragraph the word stands in whether the anchor precedes the
// paragraph's opening tag or follows it.
//
// The snippet is the stored HTML dialect: document text is copied as it is,
// except that a '<' of the text that no '>' closes before the next tag of the
// marker is written as "&lt;", and the found words' own bytes are escaped, so
// a stray '<' or '&' of a document cannot swallow or open a tag of ours.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "foundation/vstring.h"
#include "searchcore/vsfinder.h"
#include "searchcore/vshtmlescape.h"

class vsHitMarker : public vsFinder {
 public:
  // contextLines: lines of context around a hit; colour: red in the low
  // byte, then green, then blue; label: copied into every fragment.
  vsHitMarker(const char* label, int32_t flags, int32_t distance, int32_t contextLines,
              uint32_t colour);
  ~vsHitMarker() override;

  vsHitFragment* makeFragment() override;
  void reset() override;

  int32_t getContextLines() const { return contextLines; }
  uint32_t getColour() const { return colour; }
  const vString& getLabel() const { return label; }

 protected:
  // The number of the nearest anchor that starts before the offset, or -1.
  int32_t anchorBefore(int32_t offset);

  int32_t contextLines;
  std::set<int32_t> usedAnchors;
  uint32_t colour;
  vString label;

 private:
  // Where the last anchor look-up stopped and what it found, for the look-ups
  // of the following places of the same window.
  int32_t anchorWindow = -1;
  int32_t anchorScannedTo = -1;
  int32_t anchorFound = -1; // absolute start of the anchor tag, -1: none
};
