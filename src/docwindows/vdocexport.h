// Document export without a window: what CExptDlg (vwxexport.h) writes and
// how it reaches the disk. vExportParagraphs collects one export's
// paragraphs (the separators between documents and between selected blocks,
// a document's card as a two-column table with its formatted-text fields,
// the text answer without its leading contents block) and writes them with
// links to other documents taken off. vExportOutput owns the file: a new or
// replaced file is written to a temporary file in the same folder and
// renamed over the chosen name only when everything was written and synced,
// so a failed or aborted export leaves the old file as it was; "Дописать"
// appends to the existing file. The navigator and the document window's
// printing use the same collection rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vstring.h"
#include "view/velement.h"

class vDrawContext;
class vFileStream;
class vParagraph;
class vTable;
class vWriterBase;
class vsCardSections;
class vsTemplate;
struct vExportLayout;

// The formats, numbered as the filters of the export file dialog.
enum vExportFormat : int32_t {
  exportGrouping = 0,
  exportRtf = 1,
  exportHtml = 2,
  exportWindowsText = 3,
  exportDosText = 4,
};

// The export settings are the program's (vExportLayout, "OutSection"):
// when both the text and the card are off, the text is switched on.
void vExportFixContent(vExportLayout& settings);
// The filter index chosen last in the process (1 before any choice).
int32_t& vLastExportFilter();

// The file dialog's filter as the program states it (code page 1251).
extern const char* const vExportFilterText;
// The same filters for the toolkit's dialog (UTF-8), each matching the
// lower-case extension too and naming the text files' code pages.
std::string vExportWildcard();
// The path with the format's extension ("rtf", "html", "txt") when it has
// none of its own.
std::string vExportPathWithExtension(const std::string& path, int32_t format);
// The suggested name of a document's export: the first part of the title
// that holds none of : " ' < > blank # % ; / \ (leading ones skipped).
vString vExportNameOfTitle(const vString& title);
// The navigator's: the title up to the first of " ' < > blank # % ; / \.
vString vNavigatorExportName(const vString& title);
// Whether the confirmation of an existing file offers "Дописать".
inline bool vExportMayAppend(int32_t format) {
  return format != exportRtf;
}

class vExportParagraphs {
 public:
  explicit vExportParagraphs(const vExportLayout& settings);
  ~vExportParagraphs();
  vExportParagraphs(const vExportParagraphs&) = delete;
  vExportParagraphs& operator=(const vExportParagraphs&) = delete;

  // The context paragraphs are laid out with as they are added (640 pixels
  // wide, the export's page), so that tables keep their column widths in
  // RTF; none: they are not laid out. Not owned.
  void setMeasure(vDrawContext* dc) { measure = dc; }
  static constexpr int32_t pageWidth = 640;

  // A kind-2 paragraph with the document separator before every document
  // but the first (index 0).
  void beginDocument(int32_t index);
  // Appends a paragraph or table (taken over). A table loses its empty
  // cells; an empty table is deleted. False when nothing was added.
  bool add(vParagraph* p);
  // An empty kind-3 paragraph.
  void addEmpty();
  // A kind-3 paragraph with a bold text (code page 1251).
  void addBoldLine(const vString& text);
  // Copies a shown text: every paragraph, or with selectedOnly the selected
  // parts only, with the block separator between separate blocks.
  void copyTextParagraphs(const vElementList& paragraphs, bool selectedOnly);
  // A card (its sections) under its template: the visible fields above 5
  // other than formatted text as a table (name in bold, values on lines of
  // their own, dictionary numbers as their entries) when the card is
  // exported, then the formatted-text fields as documents of their own.
  void addCard(vsCardSections& card, vsTemplate* form, bool withCard);
  // Paragraphs of a text answer (taken over, the list emptied): those
  // before the first that holds a named anchor are dropped.
  void addTextAnswer(vElementList& list);

  vElementList& list() { return paragraphs; }
  int32_t count() const { return paragraphs.getCount(); }

  // Writes every paragraph in order (each a copy without its links to other
  // documents); false at the first that the writer refused.
  bool write(vWriterBase& writer);

 private:
  void layOut(vParagraph* p);

  const vExportLayout& settings;
  vDrawContext* measure = nullptr;
  vElementList paragraphs{100, 1000};
  bool leading = true;
};

// The output file of an export.
class vExportOutput {
 public:
  vExportOutput();
  ~vExportOutput();
  vExportOutput(const vExportOutput&) = delete;
  vExportOutput& operator=(const vExportOutput&) = delete;

  // Opens the output of a format 1 to 4 and begins the document: append
  // writes on at the end of the existing file (never for RTF); otherwise a
  // temporary file in the path's folder (made with its parents) takes the
  // text until finish. False with errorText() when it cannot be opened.
  // An HTML file is headed for browsers: a document type, its code page
  // and the title (code page 1251; empty: the file's name).
  bool open(const std::string& path, int32_t format, bool append, const vString& title = vString());
  vWriterBase* writer() const { return writerObject.get(); }
  int32_t format() const { return formatCode; }
  const std::string& path() const { return target; }
  // Ends the document, writes out, syncs and (for a new file) renames the
  // temporary file over the path. False with errorText(): the temporary
  // file is gone and an existing file is untouched (an appended one keeps
  // what was written).
  bool finish();
  // Drops the output without touching the path (an abort).
  void abandon();
  const vString& errorText() const { return error; }

 private:
  bool fail(const char* text);

  std::unique_ptr<vFileStream> file;
  std::unique_ptr<vWriterBase> writerObject;
  std::string target;
  std::string temporary;
  int32_t formatCode = 0;
  bool appending = false;
  vString error;
};
