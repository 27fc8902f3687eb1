// Gallery states of a document window's text edited in place: a new
// document's text pane with typed lines, the caret at their end and the
// window marked modified; the field dialog of "Установить поле карты" on a
// date selected in the text.
#include <wx/aui/auibook.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vcardfromtext.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdoctextedit.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdoctextedit.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "gallery/gallery_newdocument.h"
#include "lists/vwxlistdialogs.h"
#include "samplegen.h"
#include "shell/vwxmainframe.h"
#include "view/vparagraph.h"
#include "view/vwxviewcanvas.h"

using namespace gallery;

VLAW_GALLERY_STATES(406, "doctextedit") {
  int failed = 0;
  std::unique_ptr<vInfoModule> module;
  CChildTxtFrame* window = openNewDocument(gallery, "textedit", 41, module);
  if (!window) return 1;
  window->runCommand(cmdTextPane);
  CDocPane* pane = nullptr;
  settleUntil([&] {
    pane = window->pane(vkDocText);
    return pane && pane->editorShows();
  });
  if (!pane || !pane->editorShows()) {
    fail("the text pane's editor");
    return failed + 1;
  }
  vDocTextEditView* view = pane->textEditor()->editView();
  const std::string lines[] = {vToCp1251("Статья 1. Предмет регулирования"),
                               vToCp1251("Настоящий документ правится прямо в окне документа.")};
  for (const std::string& line : lines) {
    for (unsigned char c : line) view->typeChar(c, 0);
    view->typeChar('\r', 0);
  }
  // A steady caret for the picture.
  if (auto* canvas = dynamic_cast<vWxViewCanvas*>(pane->textEditor()->window()))
    canvas->setBlinking(false);
  pane->textEditor()->window()->SetFocus();
  settle();
  const std::string title = window->core().title().c_str();
  if (title.size() < 2 || title.substr(title.size() - 2) != " *") fail("the edited text is not marked");
  failed += !grab("document-text-editing");

  // "Установить поле карты" / "Дата принятия" on a date typed in the text:
  // the field dialog shows the date read from it.
  for (unsigned char c : vToCp1251("Принят 5 марта 2024 г.")) view->typeChar(c, 0);
  {
    vParagraph* p = view->paragraphAt(view->paragraphCount() - 1);
    vString text;
    p->getText(text, false);
    vTextPos a, b;
    a.setParagraph(p);
    p->positionAtChar(&a, 7);
    b.setParagraph(p);
    p->positionAtChar(&b, text.getLength());
    view->setSelection(a, b);
    view->setAnchor(b);
  }
  bool shown = false;
  vDocWindowDialogs dialogs;
  dialogs.cardField = [&](wxWindow* parent, vCardFieldAsk& ask) {
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("cardfield"));
      if (shown || !d || !d->IsModal() || !d->IsShownOnScreen()) return;
      shown = true;
      poll.Stop();
      failed += !grab("document-text-cardfield-741");
      d->EndModal(wxID_CANCEL);
    });
    poll.Start(100);
    return vAskCardField(parent, ask);
  };
  window->setDialogs(dialogs);
  window->core().setCardFieldFromText(*view, sfDateAccept, vSelectedRunText(*view));
  if (!shown) fail("the field dialog of the edited text");
  // The window goes without its question (nothing was saved here).
  window->core().editSession()->clearMarks();
  gallery.frame->children()->DeletePage(gallery.frame->children()->GetPageIndex(window));
  settle(100);
  return failed;
}
