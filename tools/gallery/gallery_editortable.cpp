// The editor's context menu over a table with its "Таблица" submenu open:
// the submenu is reached with the keys as a user would (Down over the
// enabled items, then Right).
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "gallery/gallery.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxmainframe.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vview.h"
#include "view/vwxsdfview.h"

using namespace gallery;

namespace {

const char* kTableDocument =
    "<P ALIGN=justify>Сроки поставки указаны в таблице.</P>"
    "<DIV ALIGN=LEFT><TABLE BORDER=1 CELLSPACING=0 CELLPADDING=0 WIDTH=80%>"
    "<TR><TD>Товар</TD><TD>Срок</TD></TR>"
    "<TR><TD>Бумага</TD><TD>10 дней</TD></TR></TABLE></DIV></P>"
    "<P ALIGN=justify>Оплата в течение пяти дней.</P>";

// The Down presses that reach the submenu titled title: the keys skip
// separators and disabled items.
int downsTo(wxMenu& menu, const wxString& title) {
  int n = 0;
  for (wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSeparator() || !item->IsEnabled()) continue;
    ++n;
    if (item->IsSubMenu() && item->GetItemLabelText() == title) return n;
  }
  return -1;
}

}  // namespace

VLAW_GALLERY_STATES(311, "editor table menu") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  vEnsureViewSettings();
  auto* sdf = new CSdfView(frame->children());
  vMemStream in;
  const std::string bytes = vToCp1251(kTableDocument);
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  in.seek(0);
  sdf->openDocument(&in, true);
  frame->addChild(sdf, wxString::FromUTF8("Поставка.sdf"));
  sdf->setBlinking(false);
  sdf->SetFocus();
  settle(300);
  vView* view = sdf->getView();
  vTable* table = nullptr;
  for (int32_t i = 0; i < view->paragraphCount() && !table; ++i)
    if (view->paragraphAt(i)->getType() == etTable) table = static_cast<vTable*>(view->paragraphAt(i));
  if (!table) {
    fail("the table menu's document has no table");
    return failed + 1;
  }
  // The caret in the second row's first cell.
  vTextPos at;
  at.setParagraph(table);
  at.setCell(table->cellChild(2));
  at.set(table->cellChild(2)->getChild(0), 2);
  view->setAnchor(at);
  sdf->Refresh();
  settle(200);

  std::unique_ptr<wxMenu> probe(sdf->buildContextMenu());
  probe->UpdateUI(sdf);
  const int downs = downsTo(*probe, wxString::FromUTF8("Таблица"));
  if (downs < 0) {
    fail("the context menu has no \"Таблица\" submenu");
    return failed + 1;
  }
  // One key every 150 ms once the menu is up, Right after the last Down; the
  // first Down only gives the popped-up menu the keyboard.
  wxTimer keys, shot;
  bool taken = false;
  int sent = 0;
  keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxUIActionSimulator sim;
    if (sent < downs + 1) {
      sim.Char(WXK_DOWN);
      ++sent;
      keys.StartOnce(150);
      return;
    }
    sim.Char(WXK_RIGHT);
    shot.StartOnce(700);
  });
  shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    failed += !grab("editor-context-menu-table-submenu");
    taken = true;
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
    sim.Char(WXK_ESCAPE);
  });
  keys.StartOnce(700);
  sdf->showContextMenu(wxPoint(120, 60));
  settleUntil([&] { return taken; });
  if (!taken) fail("the table submenu was not taken");
  return failed;
}
