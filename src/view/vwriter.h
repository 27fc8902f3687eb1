// The writers of the element model: the stored document format (HTML) and
// plain text, on one base that makes a writer a stream.
//
// A writer is a pipe stream without a buffer in front of the target: every
// write goes straight to the target, and the first refused write ends the
// operation with 0 and leaves the target's error in the writer. The caller
// drives it: begin the document, write each paragraph or table, end it.
// The HTML writer writes only what the reader of the stored format reads
// back into the same model; the text writer lays paragraphs and tables out
// 66 columns wide (tables drawn with box characters).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vstream.h"

class vElement;
class vParagraph;
class vTable;

// printf into a string (at most 511 bytes), for the writers' markup.
std::string vWriterFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class vWriterBase : public vPipeStream {
 public:
  explicit vWriterBase(vStream* target) : vPipeStream(target, 0) {}

  // The characters alone, without a length in front; false with the
  // target's error when it refused them.
  bool writeString(const vString& s) override;

  virtual bool beginDocument() = 0;
  virtual bool writeParagraph(vParagraph* paragraph) = 0;
  virtual bool endDocument() = 0;

 protected:
  // Writes the bytes to the target; false (the target's error taken over)
  // when it refused them.
  bool putBytes(const std::string& bytes);
};

class vHtmlWriter : public vWriterBase {
 public:
  explicit vHtmlWriter(vStream* target) : vWriterBase(target) {}

  // An export for browsers: the document type (HTML 4.01), and a head that
  // states its code page (windows-1251, which the reader takes as its own)
  // and its title (code page 1251, escaped here); the reader skips both.
  void setStateCodePage(bool on) { stateCodePage = on; }
  void setTitle(const std::string& title) { headTitle = title; }

  // "<!><HTML><BODY>" (with the document type and head when asked).
  bool beginDocument() override;
  // Same-kind paragraphs (not tables) are joined with "<BR>" ("<LB>" for
  // monospaced text), which the reader takes apart again.
  bool writeParagraph(vParagraph* paragraph) override;
  // Closes the open paragraph and writes "</BODY></HTML>".
  bool endDocument() override;
  // The current kind becomes 100: nothing is open.
  virtual void reset() { kind = 100; }
  // Closes the open paragraph (ends a fragment without the frame).
  virtual bool endParagraph();

  // The letter of a link type (0 "a", 1 "A", 2 "b" ... 51 "Z"); types
  // outside those are written as a number, which the reader also reads.
  static std::string typeText(int32_t type);

 private:
  void closeParagraph(std::string& out);
  void writeElements(vParagraph* p, std::string& out);
  void writeTable(vTable* t, std::string& out);

  int32_t kind = -1; // -1: nothing written; 100: closed
  bool stateCodePage = false;
  std::string headTitle;
};

class vTextWriter : public vWriterBase {
 public:
  // mode 1: code page 1251 text; mode 0: code page 866 with box-drawing
  // characters.
  vTextWriter(vStream* target, int32_t mode) : vWriterBase(target), mode(mode) {}

  bool beginDocument() override { return true; }
  bool writeParagraph(vParagraph* paragraph) override;
  bool endDocument() override;

 private:
  int32_t mode;
};
