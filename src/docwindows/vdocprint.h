// What a document window prints, without a window: a base view that owns
// copies of a pane's paragraphs (the pane keeps loading and editing its own
// while a preview stays open), the print-selection view that gathers the
// selected parts of the text panes of every document window with the
// fragment separator between separate fragments, and the card of an edited
// document laid out as the card pane's table (the card editor itself
// draws nothing a printer could use). The window layer (vwxdocprint.h)
// hands these views to the base view's printout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "view/velement.h"
#include "view/vview.h"

class vDrawContext;
class vParagraph;
class vsCard;
class vsScheme;

// The print view's window (measuring only), made before the view.
struct vDocPrintHostHolder {
  std::unique_ptr<vViewHost> printHost;
};

class vDocPrintView : private vDocPrintHostHolder, public vView {
 public:
  // measure: the context layout measures with (screen metrics); it must
  // outlive the view. width: the width paragraphs are laid out for.
  vDocPrintView(vDrawContext* measure, int32_t width);
  ~vDocPrintView() override;

  // Appends copies of the paragraphs (selected parts only with
  // selectedOnly; the copies are not selected).
  void copyFrom(const vElementList& list, bool selectedOnly);
  // Copies the paragraphs printed in front of the document (a table of
  // contents: rows of a heading with its anchor and a cell that shows the
  // heading's page, filled in as the pages are printed).
  void copyLeading(const vElementList& preamble);
  // Appends a paragraph (taken over).
  void append(vParagraph* p);
  // Lays every paragraph out for the width.
  void layoutAll();
};

// Printed copies lose the bookmark marks unless the view settings print
// them ("MarkersPrintable"): the icons go and the marked text takes its own
// background again. The copies are changed, never the shown text (whose
// selection and layout stay as they are). The number of marks taken off.
int32_t vDropBookmarkMarks(vElementList& paragraphs);
int32_t vDropBookmarkMarks(vView& view);

// The refusal of a print range that begins after the last page (message
// 849 with the page count); empty when the range can be printed.
vString vPrintRangeMessage(int32_t firstPage, int32_t pageCount);

// Whether any paragraph of the list holds a selection.
bool vHasSelectedParagraph(const vElementList& list);

// The print-selection paragraphs, appended to out (taken over by it):
// for every list in order, each selected paragraph as a copy of its selected
// part; a centred paragraph with the separator before a copy when one is
// pending. A separator becomes pending after a paragraph selected only in
// part, at a paragraph not selected once out holds paragraphs, and after
// each list.
void vCollectSelectionPrint(const std::vector<const vElementList*>& lists, const vString& separator,
                            vElementList& out);

// The card printed: the title (code page 1251) as a heading, then the table
// of the card's visible fields, as the read-only card pane shows it.
void vCollectCardPrint(vsCard& card, vsScheme* scheme, const vString& title, vElementList& out);
