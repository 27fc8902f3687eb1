/*
 * Connects a view canvas to the editor's command table. Menu events, menu state requests and
 * clipboard keys are turned into command numbers, which vRunSdfCommand and vSdfCommandState handle
 * with this window as their host; the host methods then show the dialogs a command needs, or ask a
 * hook where one is set. openDocument reads a stream into a new view, ties it to the window's
 * document and only then hands it to the canvas.
 */
#include "view/vwxsdfview.h"

#include <initializer_list>

#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/menu.h>
#include <wx/numdlg.h>

#include "foundation/vstream.h"
#include "view/vclipboard.h"
#include "view/vparagraph.h"
#include "view/vtableprops.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxclipboard.h"
#include "view/vwxtabledialog.h"

namespace {

// The editor's view: a full relayout keeps the caret.
class vEditorView : public vView {
 public:
  using vView::vView;
  void relayout() override { relayoutAll(true); }
};

struct IdPair {
  int32_t command;
  int menu;
};
// Searched in both directions, by menuIdOf and commandOf, so a command or a menu id may stand here
// only once.
const IdPair kStandardIds[] = {
    {cmdUndo, wxID_UNDO},   {cmdCut, wxID_CUT},       {cmdCopy, wxID_COPY},
    {cmdPaste, wxID_PASTE}, {cmdDelete, wxID_DELETE}, {cmdSelectAll, wxID_SELECTALL},
};

// The process's clipboard is the system's once a view window exists.
vWxClipboard& systemClipboard() {
  // One object shared by all view windows. It is static because vSetClipboard is given its bare
  // address, which has to outlive the window that passed it.
  static vWxClipboard clipboard;
  return clipboard;
}

// A vColour keeps red in its lowest byte: 0xFF8000 becomes red 0, green 128, blue 255. fromWx
// packs the bytes back the same way and drops the alpha.
wxColour toWx(vColour c) {
  return wxColour(uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF));
}
vColour fromWx(const wxColour& c) {
  return vColour(c.Red()) | vColour(c.Green()) << 8 | vColour(c.Blue()) << 16;
}

wxString text(int32_t command) {
  const vSdfCommand* c = vFindSdfCommand(command);
  return c ? wxString::FromUTF8(c->text) : wxString();
}

} // namespace

CSdfView::CSdfView(wxWindow* parent, wxWindowID id) : vWxViewCanvas(parent, id) {
  vSetClipboard(&systemClipboard());
  // Bound without an id, the menu and update handlers see every command event that arrives, so
  // they must skip the ids the command table lacks.
  Bind(wxEVT_MENU, &CSdfView::onMenu, this);
  Bind(wxEVT_UPDATE_UI, &CSdfView::onUpdateUi, this);
  Bind(wxEVT_KEY_DOWN, &CSdfView::onKey, this);
  Bind(wxEVT_CONTEXT_MENU, &CSdfView::onContextMenu, this);
  SetName("CSdfView");
}

// The document is a member of this class and the view is held by the base canvas, so without this
// step the document would be destroyed first.
CSdfView::~CSdfView() {
  // The view's elements (and the undo steps' copies) let their embedded
  // items go while the document that holds them is still here.
  setView(nullptr);
}

bool CSdfView::openDocument(vStream* source, bool editable, bool* damaged) {
  auto view = std::make_unique<vEditorView>(this);
  view->setEditable(editable);
  view->setCaretMode(editable);
  bool ended = false;
  const bool empty = !source || source->getSize() == 0;
  const int32_t read = source ? view->readDocument(source, false, &ended) : 0;
  // A missing or zero-length source is merely empty. Damage means there were bytes but
  // readDocument did not report the document's end.
  if (damaged) *damaged = !empty && !ended;
  if (view->paragraphCount() == 0 && theViewSettings) {
    // An empty document still has a paragraph to type into.
    view->addParagraph(new vParagraph(theViewSettings->styleOf(3), alignJustify, 10), false);
  }
  view->setDocument(&doc);
  setView(std::move(view));
  documentChanged();
  // Comes last, so the loaded document starts unmodified whatever the steps above did to its mark.
  doc.setModified(false);
  return read > 0;
}

bool CSdfView::hasFocus() {
  return vWxViewCanvas::hasFocus();
}

// Menu ids stay below 0x7FFF: the commands' own numbers (32830 to 33165,
// 57856, 57860) move down by 30000; 844 stays.
int CSdfView::menuIdOf(int32_t command) {
  // The standard ids win over the arithmetic. Otherwise 32830 becomes 2830 and 844 stays 844.
  for (const IdPair& p : kStandardIds)
    if (p.command == command) return p.menu;
  return command >= 30000 ? command - 30000 : command;
}

int32_t CSdfView::commandOf(int menuId) {
  for (const IdPair& p : kStandardIds)
    if (p.menu == menuId) return p.command;
  // 2830 turns back into 32830 only because the table knows that command. An unknown id is
  // returned as it came, so callers still have to look the result up.
  if (vFindSdfCommand(menuId + 30000)) return menuId + 30000;
  return menuId;
}

// The key's position is tried before its letter: with Ctrl, raw code 54 means copy even when a
// Russian layout reports a Cyrillic letter as keyCode. The letters serve where the raw codes match
// nothing, and Insert and Delete are found by keyCode alone. Ctrl and Shift together give 0.
int32_t CSdfView::keyCommand(int keyCode, uint32_t rawCode, bool ctrl, bool shift) {
  if (ctrl && !shift) {
    // X keycodes of the letter keys (evdev): the same place in every layout.
    switch (rawCode) {
      case 38:
        return cmdSelectAll; // A / Ф
      case 52:
        return cmdUndo; // Z / Я
      case 53:
        return cmdCut; // X / Ч
      case 54:
        return cmdCopy; // C / С
      case 55:
        return cmdPaste; // V / М
      default:
        break;
    }
    switch (keyCode) {
      case 'A':
        return cmdSelectAll;
      case 'Z':
        return cmdUndo;
      case 'X':
        return cmdCut;
      case 'C':
      case WXK_INSERT:
        return cmdCopy;
      case 'V':
        return cmdPaste;
      case 'M':
        return 0;
      default:
        return 0;
    }
  }
  if (shift && !ctrl) {
    if (keyCode == WXK_INSERT) return cmdPaste;
    if (keyCode == WXK_DELETE) return cmdCut;
  }
  return 0;
}

// The keys outside keyCommand's reach are tested first. Reflowing and removing spaces need an
// editable view; in a read-only one those keys fall through to the end and are skipped.
void CSdfView::onKey(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_F10 && event.ShiftDown()) {
    showContextMenu(wxPoint(5, 5));
    return;
  }
  vView* v = getView();
  if (v && event.ControlDown() && !event.ShiftDown() && event.GetRawKeyFlags() == 58 &&
      v->isEditable()) {
    v->reflowPreformatted(); // Ctrl+M (ru: Ctrl+Ь)
    return;
  }
  if (v && event.AltDown() && !event.ControlDown() && event.GetRawKeyFlags() == 25 &&
      v->isEditable()) {
    v->removeSpacesInSelection(); // Alt+W (ru: Alt+Ц)
    return;
  }
  const int32_t command = keyCommand(event.GetKeyCode(), event.GetRawKeyFlags(),
                                     event.ControlDown(), event.ShiftDown());
  if (command && v) {
    vRunSdfCommand(*this, command);
    return;
  }
  // Without Skip an unhandled key would stop here, and wx would send no character event for it.
  event.Skip();
}

void CSdfView::onMenu(wxCommandEvent& event) {
  const int32_t command = commandOf(event.GetId());
  if (!vFindSdfCommand(command)) {
    event.Skip();
    return;
  }
  vRunSdfCommand(*this, command);
}

void CSdfView::onUpdateUi(wxUpdateUIEvent& event) {
  const int32_t command = commandOf(event.GetId());
  if (!vFindSdfCommand(command)) {
    event.Skip();
    return;
  }
  const vCommandState s = vSdfCommandState(*this, command);
  event.Enable(s.enabled);
  event.Check(s.checked);
}

// Labels come from the command table, submenu titles from here. Items with an on and off state
// must be check items to show it. A submenu belongs to the menu it is appended to, so freeing the
// returned menu frees them all.
wxMenu* CSdfView::buildContextMenu() {
  auto item = [](wxMenu* m, int32_t command, bool check = false) {
    if (check)
      m->AppendCheckItem(menuIdOf(command), text(command));
    else
      m->Append(menuIdOf(command), text(command));
  };
  auto* menu = new wxMenu;
  // A submenu of plain items under title (UTF-8).
  auto submenu = [&](const char* title, std::initializer_list<int32_t> commands) {
    auto* sub = new wxMenu;
    for (int32_t c : commands) item(sub, c);
    menu->AppendSubMenu(sub, wxString::FromUTF8(title));
  };
  item(menu, cmdUndo);
  menu->AppendSeparator();
  item(menu, cmdCut);
  item(menu, cmdCopy);
  item(menu, cmdPaste);
  item(menu, cmdPasteSpecial);
  item(menu, cmdDelete);
  item(menu, cmdSelectAll);
  menu->AppendSeparator();
  item(menu, cmdBold, true);
  item(menu, cmdItalic, true);
  item(menu, cmdUnderline, true);
  item(menu, cmdFontColour);
  item(menu, cmdAutoColour);
  submenu("Стиль", {cmdStyleDocumentTitle, cmdStyleSectionTitle, cmdStyleCentred, cmdStyleNormal,
                    cmdStyleRight, cmdStyleMonospaced});
  auto* levels = new wxMenu;
  for (int32_t c :
       {cmdLevelNone, cmdLevel1, cmdLevel2, cmdLevel3, cmdLevel4, cmdLevel5, cmdLevel6, cmdLevel7})
    item(levels, c);
  item(levels, cmdHiddenContentsItem, true);
  menu->AppendSubMenu(levels, wxString::FromUTF8("Оглавление"));
  submenu("Вставить", {cmdInsertTable, cmdInsertRule, cmdPageBreak, cmdInsertObject});
  submenu("Таблица", {cmdTableProperties, cmdDeleteTable, cmdCopyTable, cmdSelectTable,
                      cmdPasteTableProperties});
  submenu("Строка", {cmdAddRow, cmdDeleteRow, cmdRowProperties});
  submenu("Столбец", {cmdAddColumn, cmdDeleteColumn, cmdColumnProperties});
  auto* cell = new wxMenu;
  item(cell, cmdCellProperties);
  item(cell, cmdMergeRight);
  item(cell, cmdMergeDown);
  item(cell, cmdSplitCells);
  cell->AppendSeparator();
  for (int32_t c : {cmdBorderLeft, cmdBorderRight, cmdBorderTop, cmdBorderBottom, cmdBorderAll})
    item(cell, c, true);
  cell->AppendSeparator();
  for (int32_t c : {cmdAlignLeft, cmdAlignCentre, cmdAlignRight}) item(cell, c, true);
  menu->AppendSubMenu(cell, wxString::FromUTF8("Ячейка"));
  menu->AppendSeparator();
  item(menu, cmdDeleteLink);
  item(menu, cmdObjectProperties);
  item(menu, cmdEndObjectEdit);
  item(menu, cmdFormattingMarks, true);
  return menu;
}

void CSdfView::showContextMenu(const wxPoint& clientPoint) {
  std::unique_ptr<wxMenu> menu(buildContextMenu());
  // Items are added before UpdateUI so that their states are requested as well. The menu is not
  // attached to a window, so UpdateUI is told to ask this one. PopupMenu returns only after the
  // menu closes, and the menu is freed on return, so a hook may use it only during its call.
  if (extendContextMenu) extendContextMenu(*menu);
  menu->UpdateUI(this);
  if (contextMenuHook) {
    contextMenuHook(*menu);
    return;
  }
  PopupMenu(menu.get(), clientPoint);
}

void CSdfView::onContextMenu(wxContextMenuEvent& event) {
  wxPoint at = event.GetPosition();
  // The menu key gives no position; a mouse position is in screen coordinates and has to be
  // converted.
  at = at == wxDefaultPosition ? wxPoint(5, 5) : ScreenToClient(at);
  showContextMenu(at);
}

bool CSdfView::showTableDialog(vTableProperties& d) {
  if (tableDialogHook) return tableDialogHook(d);
  CTablePropertiesDlg dialog(d, this);
  return dialog.ShowModal() == wxID_OK;
}

bool CSdfView::chooseColour(vColour& colour) {
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(toWx(colour));
  if (theViewSettings)
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, toWx(theViewSettings->customColours[i]));
  wxColourDialog dialog(this, &data);
  // Cancelling leaves both the caller's colour and the saved custom colours untouched.
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxColourData& chosen = dialog.GetColourData();
  if (theViewSettings)
    for (int i = 0; i < 16; ++i)
      theViewSettings->customColours[i] = fromWx(chosen.GetCustomColour(i));
  colour = fromWx(chosen.GetColour());
  return true;
}

namespace {

// The names keep the order of kinds, which is what lets chosenKind use the selected row as an
// index into it.
wxArrayString pasteNames(const std::vector<int32_t>& kinds) {
  wxArrayString names;
  for (int32_t k : kinds)
    names.Add(k == clipStored ? wxString("Html Format")
              : k == clipRtf  ? wxString::FromUTF8("Текст в формате RTF")
              : k == clipText ? wxString::FromUTF8("Текст")
                              : wxString::FromUTF8("Рисунок"));
  return names;
}

} // namespace

CPasteSpecialDlg::CPasteSpecialDlg(wxWindow* parent, const std::vector<int32_t>& kinds)
    : wxSingleChoiceDialog(parent, wxString::FromUTF8("Вставить как:"),
                           wxString::FromUTF8("Специальная вставка"), pasteNames(kinds)),
      kinds(kinds) {
  SetName("CPasteSpecialDlg");
  // Wide enough for its title and the names.
  SetMinSize(FromDIP(wxSize(340, 240)));
  SetSize(GetMinSize());
  Layout();
}

int32_t CPasteSpecialDlg::chosenKind() const {
  const int i = GetSelection();
  // No selection is a negative index and gives -1, the same answer choosePasteKind returns for a
  // cancelled dialog.
  return i >= 0 && size_t(i) < kinds.size() ? kinds[size_t(i)] : -1;
}

int32_t CSdfView::choosePasteKind(const std::vector<int32_t>& kinds) {
  // The hook is asked even when the list is empty; the dialog is not opened then.
  if (pasteKindHook) return pasteKindHook(kinds);
  if (kinds.empty()) return -1;
  CPasteSpecialDlg dialog(this, kinds);
  return dialog.ShowModal() == wxID_OK ? dialog.chosenKind() : -1;
}

bool CSdfView::chooseZoom(int32_t& percent) {
  wxNumberEntryDialog dialog(this, wxString::FromUTF8("Масштаб, %:"), wxString(),
                             wxString::FromUTF8("Свойства объекта"), percent, 10, 500);
  if (dialog.ShowModal() != wxID_OK) return false;
  percent = int32_t(dialog.GetValue());
  return true;
}
