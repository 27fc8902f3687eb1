/*
 * Turns a byte stream into justified paragraphs. run cuts the input into lines for feed, which
 * splits them into words and collects these until a paragraph ends; flush then lays the words out
 * and sends each finished line through writeLine. Between calls the open paragraph lives in words,
 * pending and firstIndent, so a caller that uses feed directly must call finish at the end or the
 * last paragraph is not written. A write error sets failed, which is not reset, and the functions
 * report it as false.
 */
#include "view/vtextreflow.h"

#include "foundation/vstream.h"

namespace {

// Longest input line taken whole; longer ones are cut (outside input).
constexpr size_t kMostLine = 1 << 16;

// The cast matters where char is signed: bytes from 0x80 up, such as Cyrillic letters, would
// otherwise be negative and be trimmed as blanks.
void trimRight(std::string& s) {
  while (!s.empty() && uint8_t(s.back()) <= 32) s.pop_back();
}

} // namespace

vTextReflow::vTextReflow(vStream* output, int32_t continuationIndent, int32_t lineWidth)
    : output(output), indent(continuationIndent), width(lineWidth) {}

bool vTextReflow::writeLine(std::string line) {
  trimRight(line);
  line += "\r\n";
  if (!output->writeBlock(line.data(), uint32_t(line.size())) || output->isError()) failed = true;
  return !failed;
}

bool vTextReflow::flush() {
  if (!pending.empty()) {
    // The paragraph ended on a hyphenated word: it keeps its hyphen.
    words.push_back(pending + "-");
    pending.clear();
  }
  size_t i = 0;
  bool firstLine = true;
  while (i < words.size()) {
    const int32_t lead = firstLine ? firstIndent : indent;
    int32_t length = lead;
    size_t j = i;
    while (j < words.size()) {
      // next counts a blank after the word too, so a line of several words is at most width - 1
      // wide before padding. The test j > i lets a word longer than the width have a line of its
      // own, so the loop always advances.
      const int32_t next = length + int32_t(words[j].size()) + 1;
      if (j > i && next > width) break;
      length = next;
      ++j;
    }
    std::string line(size_t(lead), ' ');
    const bool last = j >= words.size();
    const int32_t count = int32_t(j - i);
    const int32_t natural = length - 1;
    int32_t extra = last ? 0 : width - natural;
    if (extra < 0) extra = 0;
    // The share is rounded up, so the left gaps get more: 5 extra blanks in 4 words give (5 + 4 -
    // 2) / 3 = 2, and the three gaps get 2, 2 and 1. A single word has no gap and is not padded.
    const int32_t share = count > 1 ? (extra + count - 2) / (count - 1) : extra;
    for (size_t k = i; k < j; ++k) {
      line += words[k];
      if (k + 1 < j) {
        line += ' ';
        const int32_t more = extra < share ? extra : share;
        line.append(size_t(more), ' ');
        extra -= more;
      }
    }
    if (!writeLine(line)) return false;
    i = j;
    firstLine = false;
  }
  words.clear();
  firstIndent = 0;
  return !failed;
}

bool vTextReflow::feed(const std::string& raw) {
  std::string line = raw.size() > kMostLine ? raw.substr(0, kMostLine) : raw;
  trimRight(line);
  if (line.empty()) return flush() && writeLine("");
  int32_t lead = 0;
  while (lead < int32_t(line.size()) && uint8_t(line[size_t(lead)]) <= 32) ++lead;
  // A firstIndent of 0 means that no line of the paragraph has been seen yet. flush resets it, so
  // it must run before the new indent is stored.
  if (lead > indent) {
    if (!flush()) return false;
    firstIndent = lead;
  } else if (firstIndent == 0) {
    firstIndent = indent;
  }
  std::vector<std::string> lineWords;
  std::string word;
  // The loop goes one step past the end and sees a blank there, which closes the last word.
  for (size_t k = size_t(lead); k <= line.size(); ++k) {
    const char c = k < line.size() ? line[k] : ' ';
    if (c == ' ' || c == '\t') {
      if (!word.empty()) lineWords.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!pending.empty() && !lineWords.empty()) {
    lineWords.front() = pending + lineWords.front();
    pending.clear();
  }
  // A lone "-" is a dash and stays a word. Otherwise "co-" is held back as "co", and a next line
  // beginning with "operate" makes it "cooperate".
  if (!lineWords.empty() && lineWords.back().size() > 1 && lineWords.back().back() == '-') {
    pending = lineWords.back().substr(0, lineWords.back().size() - 1);
    lineWords.pop_back();
  }
  words.insert(words.end(), lineWords.begin(), lineWords.end());
  return !failed;
}

bool vTextReflow::finish() {
  return flush();
}

bool vTextReflow::run(vStream* input) {
  std::string line;
  for (;;) {
    uint8_t c;
    if (input->readBlock(&c, 1) == 0 || c == 0) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!feed(line)) return false;
      line.clear();
      continue;
    }
    if (line.size() < kMostLine) line += char(c);
  }
  if (!line.empty() && !feed(line)) return false;
  return finish();
}
