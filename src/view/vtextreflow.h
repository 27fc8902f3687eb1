// The re-wrap formatter of monospaced text: reads lines, gathers them into
// paragraphs and writes them again as justified lines of a fixed width.
//
// A paragraph ends at an empty line or at a line indented deeper than the
// continuation indent (which starts the next one with that first-line
// indent). Words are cut at blanks and tabs; a word hyphenated at a line's
// end is joined with the first word of the next line. Every full line is
// padded to the width by widening the gaps from the left; a paragraph's
// last line keeps single blanks. The view re-wraps with it (Ctrl+M).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vStream;

class vTextReflow {
 public:
  // output: where the lines go (CR LF after each); stays the caller's.
  vTextReflow(vStream* output, int32_t continuationIndent, int32_t lineWidth);

  // Reads input to its end (or its first zero byte); false when writing
  // failed.
  bool run(vStream* input);
  // One line of input (without its line end); false when writing failed.
  bool feed(const std::string& line);
  // Writes the pending paragraph.
  bool finish();

 private:
  bool flush();
  bool writeLine(std::string line);

  vStream* output;
  int32_t indent;
  int32_t width;
  int32_t firstIndent = 0;
  std::vector<std::string> words;
  std::string pending; // a word cut by a hyphen at the previous line's end
  bool failed = false;
};
