/*
 * Gives the card view three choice windows behind one interface: it creates a picker, has a list
 * or tree filled from the field, passes in typed text with setText and reads the choice with
 * getText. Double clicks and some keys call apply, which the card view sets. The list keeps its
 * state in its core and copies the selection to the window after each change. The date pane and
 * the tree hold back text that comes before they can show it.
 */
#include "docwindows/vwxcardpickers.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <cstring>
#include <functional>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "docwindows/vcardeditor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "shell/vshortcuts.h"
#include "shell/vwxshortcutdlg.h"
#include "storage/vsscheme.h"
#include "view/vwxtext.h"

// ------------------------------------------------------------ dictionary list

CDictListBox::CDictListBox() = default;

CDictListBox::~CDictListBox() {
  // Repeated until the call has nothing more to cancel, because fillFor registers this object as
  // the target of the answer and a late one would reach a destroyed list.
  while (cancelWindowRequests(this)) {}
}

bool CDictListBox::create(wxWindow* parent) {
  if (!Create(parent, 10000, wxDefaultPosition, wxDefaultSize,
              wxLB_SINGLE | wxVSCROLL | wxALWAYS_SHOW_SB | wxBORDER_SUNKEN, "dictionaryList"))
    return false;
  windowMade = true;
  Hide();
  SetItemCount(0);
  Bind(wxEVT_CHAR, &CDictListBox::onChar, this);
  Bind(wxEVT_KEY_DOWN, &CDictListBox::onKeyDown, this);
  Bind(wxEVT_LEFT_DOWN, &CDictListBox::onLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CDictListBox::onDoubleClick, this);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
    core.select(GetSelection());
    e.Skip();
  });
  return true;
}

void CDictListBox::addEntry(const char* text) {
  core.addItem(text);
  SetItemCount(size_t(core.count()));
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  const int w = dc.GetTextExtent(vWxFromCp(vString(text))).GetWidth() + 18;
  if (w > widestItem) widestItem = w;
  showSelection();
}

void CDictListBox::fillEnded() {
  core.fillEnded();
  showSelection();
}

void CDictListBox::fillFor(vsField* field, vInfoModule* module) {
  if (!field) return;
  // A dictionary held by the field fills and ends the list at once. Otherwise the entries come
  // later through onNotify, one text a call.
  if (vArrayOf<vString>* dict = field->getDictionary()) {
    for (int32_t i = 0; i < dict->getCount(); ++i) addEntry(dict->item(i)->c_str());
    fillEnded();
    return;
  }
  if (field->getRequestCode() != 0 && module) {
    module->request(uint32_t(field->getRequestCode()), vFieldChoicesRequest(field->getId()), this,
                    0);
  }
}

void CDictListBox::onNotify(uint32_t, const void* value) {
  // A null value ends the list, so it must be told apart before the cast.
  if (!value) {
    fillEnded();
    return;
  }
  auto* p = static_cast<const vPrm*>(value);
  if (p->getType() != vPrm::typeText || !p->getData()) return;
  const char* data = static_cast<const char*>(p->getData());
  // The text need not end in a zero within its stated size, so strnlen bounds the copy.
  addEntry(std::string(data, strnlen(data, size_t(p->getSize()))).c_str());
}

void CDictListBox::setText(const vString& text) {
  core.setText(text.c_str(), windowMade);
  showSelection();
}

void CDictListBox::showSelection() {
  if (!windowMade) return;
  const int s = core.selection();
  // An unchanged row is not selected or scrolled to again, but the repaint below is unconditional:
  // another typed letter can lengthen the coloured prefix while the row stays the same.
  if (s != GetSelection()) {
    SetSelection(s);
    if (s >= 0) ScrollToRow(size_t(s));
  }
  Refresh();
}

void CDictListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t) const {
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
}

void CDictListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const vString& item = core.item(int32_t(n));
  dc.SetFont(GetFont());
  dc.SetClippingRegion(rect);
  const wxString all = vWxFromCp(item);
  const int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
  int x = rect.x + 2;
  const int32_t typed = core.typed().getLength();
  if (int32_t(n) == core.selection() && typed > 0) {
    // The item is cut by the length of the typed text, so its own letters are drawn. With "mos"
    // typed and "Moscow" chosen, "Mos" is coloured and "cow" follows, moved right by the width of
    // "Mos".
    const wxString head = vWxFromCp(item.left(typed));
    dc.SetTextForeground(prefixColour());
    dc.DrawText(head, x, y);
    x += dc.GetTextExtent(head).GetWidth();
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.DrawText(vWxFromCp(item.mid(typed)), x, y);
  } else {
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.DrawText(all, x, y);
  }
  if (int32_t(n) == GetSelection() && HasFocus()) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(rect);
  }
  dc.DestroyClippingRegion();
}

void CDictListBox::onChar(wxKeyEvent& event) {
  const wxChar c = event.GetUnicodeKey();
  if (c == WXK_NONE || event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  const std::string cp = vToCp1251(std::string(wxString(c).ToUTF8()));
  // A character that converts to nothing is dropped here. Otherwise one byte is enough, since code
  // page 1251 has one byte for each character.
  if (cp.empty()) return;
  core.typeChar(cp[0]);
  showSelection();
}

void CDictListBox::onKeyDown(wxKeyEvent& event) {
  vDictListCore::Key key = vDictListCore::kOther;
  switch (event.GetKeyCode()) {
    case WXK_PAGEUP:
      key = vDictListCore::kPageUp;
      break;
    case WXK_HOME:
      key = vDictListCore::kHome;
      break;
    case WXK_PAGEDOWN:
      key = vDictListCore::kPageDown;
      break;
    case WXK_END:
      key = vDictListCore::kEnd;
      break;
    case WXK_UP:
      key = vDictListCore::kUp;
      break;
    case WXK_DOWN:
      key = vDictListCore::kDown;
      break;
    default:
      break;
  }
  // The core says whether it took the key. A taken key is not skipped, or the list box would move
  // the selection a second time.
  if (key != vDictListCore::kOther && core.keyDown(key, event.ControlDown())) {
    showSelection();
    return;
  }
  event.Skip();
}

void CDictListBox::onLeftDown(wxMouseEvent& event) {
  // The core hears of the click first. Skip then lets the list box select the row, and its
  // wxEVT_LISTBOX brings that row to core.select.
  core.click();
  Refresh();
  event.Skip();
}

void CDictListBox::onDoubleClick(wxMouseEvent& event) {
  const int row = VirtualHitTest(event.GetPosition().y);
  if (row != wxNOT_FOUND) {
    // SetSelection sends no event, so the core is told separately. A double click below the last
    // row leaves the selection alone and applies what is already chosen.
    SetSelection(row);
    core.select(row);
  }
  if (apply) apply();
}

// ------------------------------------------------------------ date pane

CFieldDatePane::~CFieldDatePane() = default;

bool CFieldDatePane::create(wxWindow* parent) {
  pane = new CDateChooserPane(nullptr, parent, firstYear);
  pane->SetName("datePane");
  pane->Hide();
  // Text given by setText before the pane existed is shown now and cleared, so it is used once.
  if (!pendingText.isEmpty()) {
    pane->setDate(pendingText.c_str());
    pendingText.clear();
  }
  pane->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
    if (apply) apply();
  });
  pane->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    const int k = e.GetKeyCode();
    const vShortcut key = vShortcutOfKeyEvent(e);
    const bool enter = k == WXK_RETURN || k == WXK_NUMPAD_ENTER;
    if (e.ControlDown() && !e.AltDown() && (enter || key.key == 'W')) {
      if (apply) apply();
      return;
    }
    // Plain Enter and Escape stop here without Skip, so neither the pane's controls nor the
    // windows above act on them.
    if ((enter || k == WXK_ESCAPE) && !e.HasAnyModifiers()) return;
    e.Skip();
  });
  return true;
}

vString CFieldDatePane::getText() {
  return pane ? vString(pane->getDate().c_str()) : vString();
}

void CFieldDatePane::setText(const vString& text) {
  if (pane)
    pane->setDate(text.c_str());
  else
    pendingText = text;
}

// ------------------------------------------------------------ rubric tree

CRubricTree::~CRubricTree() = default;

bool CRubricTree::create(wxWindow* parent) {
  tree = new CClassifierTree(parent, 20000, false);
  tree->SetName("rubricTree");
  tree->Hide();
  tree->onActivate = [this] {
    if (apply) apply();
  };
  tree->Bind(wxEVT_KEY_DOWN, &CRubricTree::onKey, this);
  return true;
}

void CRubricTree::fillFor(vsField* field, vInfoModule* module) {
  if (tree && field) tree->attach(module, nullptr, RQ_GETFIELDVALUES, field->getId());
}

int32_t CRubricTree::selectedNode() const {
  return tree ? tree->selectedNode() : -1;
}

vString CRubricTree::getText() {
  int32_t node = selectedNode();
  if (node < 0) return vString();
  if (searchMode) {
    // The flat list shows captions: the whole tree gives the path.
    const int32_t id = tree->model().node(node).id;
    // Removing the filter changes the node list and with it the indexes, so the chosen node is
    // remembered by id and searched for again. Reading the choice during a search therefore also
    // brings back the whole tree.
    tree->setFilter(nullptr);
    node = -1;
    for (size_t i = 0; i < tree->model().nodes().size() && node < 0; ++i)
      if (tree->model().nodes()[i].id == id) node = int32_t(i);
    if (node < 0) return vString();
  }
  return tree->model().backslashPath(node);
}

void CRubricTree::setText(const vString& text) {
  if (!tree) return;
  // Until the nodes are loaded there is nothing to search, so the model keeps the path. Afterwards
  // a path that is not found leaves the selection as it was.
  if (!tree->isLoaded()) {
    tree->model().setPendingPath(text.c_str());
    return;
  }
  const int32_t node = tree->model().findPath(text.c_str());
  if (node >= 0) tree->selectNode(node);
}

void CRubricTree::search(const vString& text) {
  vString t = text;
  t.trim();
  // Text of blanks alone is trimmed to nothing and so removes the filter, just as empty text does.
  searchMode = !t.isEmpty();
  tree->setFilter(searchMode ? t.c_str() : nullptr);
}

void CRubricTree::onKey(wxKeyEvent& event) {
  const vShortcut key = vShortcutOfKeyEvent(event);
  // The flags must equal Control exactly, so Ctrl+Shift+F is passed on.
  if (key.key == 'F' && key.flags == vModControl) {
    vString answer;
    CInputDataDlg dialog(tree, "Поиск рубрики", "Введите подстроку из названия рубрики", &answer,
                         255, false);
    if (dialog.ShowModal() == wxID_OK) search(answer);
    return;
  }
  event.Skip();
}
