// The editor's window states: a stored document open for editing with a
// cell selection, the cell dialog over mixed borders, the context menu over
// a table, paste special, and the formatting marks shown.
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxmainframe.h"
#include "view/vclipboard.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtabledialogbind.h"
#include "view/vtableprops.h"
#include "view/vview.h"
#include "view/vwxsdfview.h"
#include "view/vwxtabledialog.h"

using namespace gallery;

namespace {

const char* kDocument =
    "<H2><P ALIGN=center>Договор поставки</P></H2>"
    "<P ALIGN=justify>Поставщик обязуется передать товар в сроки, указанные в таблице, а "
    "покупатель принять и оплатить его.</P>"
    "<DIV ALIGN=LEFT><TABLE BORDER=1 CELLSPACING=0 CELLPADDING=0 WIDTH=80%>"
    "<TR><TD>Товар</TD><TD>Срок</TD><TD>Цена</TD></TR>"
    "<TR><TD>Бумага</TD><TD>10 дней</TD><TD>1 200</TD></TR>"
    "<TR><TD>Картон</TD><TD>20 дней</TD><TD>3 400</TD></TR></TABLE></DIV></P>"
    "<P ALIGN=justify>Оплата производится в течение пяти дней.</P>";

// The cells of a table's first row selected, the caret in the first.
void selectFirstRow(vView* view, vTable* t) {
  vTextPos a, b;
  a.setParagraph(t);
  a.setCell(t->cellChild(0));
  a.set(t->cellChild(0)->getChild(0), 0);
  b.setParagraph(t);
  b.setCell(t->cellChild(2));
  b.set(t->cellChild(2)->getChild(0), uint32_t(t->cellChild(2)->getChild(0)->length()));
  view->setSelection(a, b);
  view->setAnchor(a);
}

}  // namespace

VLAW_GALLERY_STATES(310, "editor") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  vEnsureViewSettings();
  auto* sdf = new CSdfView(frame->children());
  vMemStream in;
  const std::string bytes = vToCp1251(kDocument);
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  sdf->openDocument(&in, true);
  frame->addChild(sdf, wxString::FromUTF8("Договор.sdf"));
  sdf->setBlinking(false);
  sdf->SetFocus();
  settle(300);
  vView* view = sdf->getView();
  // The marks are shown in their own picture only.
  if (view->hiddenFieldsShown()) view->toggleHiddenFields();
  vTable* table = nullptr;
  for (int32_t i = 0; i < view->paragraphCount() && !table; ++i)
    if (view->paragraphAt(i)->getType() == etTable) table = static_cast<vTable*>(view->paragraphAt(i));
  if (!table) {
    fail("the editor's document has no table");
    return failed + 1;
  }
  // Mixed borders in the first row: the first cell has no left edge.
  table->cellChild(0)->setBorders(borderAll & ~borderLeft);
  selectFirstRow(view, table);
  sdf->Refresh();
  failed += !grab("editor-cell-selection");

  {
    vTableProperties d(vTableProperties::modeCell);
    vPresetTableDialog(*view, d);
    CTablePropertiesDlg dialog(d, frame);
    present(&dialog);
    failed += !grab("editor-cell-dialog-mixed-borders");
    dialog.Hide();
  }

  // The context menu over the table: taken while the menu's own loop runs,
  // then closed with Escape.
  {
    wxTimer timer;
    bool taken = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      failed += !grab("editor-context-menu-table");
      taken = true;
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    timer.StartOnce(700);
    sdf->showContextMenu(wxPoint(200, 150));
    settleUntil([&] { return taken; });
    if (!taken) fail("the context menu was not taken");
  }

  {
    theClipboard().setItems({{clipStored, std::string("<P>x</P>") + '\0'},
                             {clipText, std::string("x") + '\0'}});
    CPasteSpecialDlg dialog(frame, vPasteSpecialKinds());
    present(&dialog);
    failed += !grab("editor-paste-special");
    dialog.Hide();
  }

  view->clearSelection();
  if (!view->hiddenFieldsShown()) view->toggleHiddenFields();
  sdf->Refresh();
  failed += !grab("editor-formatting-marks");
  view->toggleHiddenFields();
  return failed;
}
