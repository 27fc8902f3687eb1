/*
 * Links the main toolbar's boxes and a few keys to the active document window. vInstallFindTools
 * hooks the frame's idle, key and scale events; the idle handler binds the boxes as they appear,
 * and from then on their choices and Enter lead to vApplyZoomText, vSearchFromWordBox or a window
 * command. Boxes and windows are looked up afresh at each use, since either may be absent. The
 * zoom scale is shared through theViewSettings, and the remembered search words through the main
 * frame's settings.
 */
#include "docwindows/vwxtoolcombos.h"

#include <wx/aui/auibook.h>
#include <wx/combobox.h>

#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtoolcombos.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "shell/vcommandtable.h"
#include "shell/vmodulejobs.h"
#include "shell/vshortcuts.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxshortcutdlg.h"
#include "view/vviewsettings.h"
#include "view/vwxtext.h"

namespace {

// Null when the toolbar has no such control or it is not a combo box, so callers must check.
wxComboBox* boxOf(int32_t command) {
  return dynamic_cast<wxComboBox*>(static_cast<wxWindow*>(vToolbarControl(command)));
}

// Null without a main frame, a notebook or a page, and also when the current page is of another
// kind.
CChildTxtFrame* activeWindow() {
  CMainFrame* main = CMainFrame::instance();
  wxAuiNotebook* book = main ? main->children() : nullptr;
  return book ? dynamic_cast<CChildTxtFrame*>(book->GetCurrentPage()) : nullptr;
}

// Climbs the parents because the focus may lie on a child window inside the combo box. The box
// itself counts as inside; a null focus or box gives false.
bool inside(wxWindow* focus, wxWindow* box) {
  for (wxWindow* w = focus; w && box; w = w->GetParent())
    if (w == box) return true;
  return false;
}

void focusText() {
  if (CChildTxtFrame* w = activeWindow())
    if (CDocPane* p = w->currentPane()) p->SetFocus();
}

// SetSelection sends no event, so refilling the box from its own handler does not apply the zoom
// again.
void fillZoom(wxComboBox* zoom) {
  int32_t selected = 0;
  const int32_t scale = theViewSettings ? theViewSettings->viewScale : 100;
  const std::vector<std::string> list = vZoomEntries(scale, selected);
  zoom->Clear();
  for (const std::string& s : list) zoom->Append(vWxFromCp(s));
  zoom->SetSelection(selected);
}

// Clear also drops the typed text, so it is saved and put back with ChangeValue, which sends no
// text event.
void fillWordBox(wxComboBox* box) {
  CMainFrame* main = CMainFrame::instance();
  if (!main) return;
  const wxString text = box->GetValue();
  box->Clear();
  for (const std::string& s : main->settings().wordFindHistory.entries()) box->Append(vWxFromCp(s));
  box->ChangeValue(text);
}

// Binds the boxes once they exist (the bars are made after the openers).
void bindBoxes() {
  // Remembers which box was bound for each command. The function runs at every idle event, and
  // without this the handlers would pile up; a box at a new address is bound again.
  static wxWindow* bound[4] = {};
  const int32_t commands[4] = {cmZoom, cmParagraphBox, cmContentsBox, cmWordSearchBox};
  for (int i = 0; i < 4; ++i) {
    wxComboBox* box = boxOf(commands[i]);
    if (!box || bound[i] == box) continue;
    bound[i] = box;
    switch (commands[i]) {
      case cmZoom:
        fillZoom(box);
        box->Bind(wxEVT_COMBOBOX, [box](wxCommandEvent&) { vApplyZoomText(box->GetValue()); });
        break;
      case cmContentsBox:
        box->Clear();
        for (const std::string& s : vContentsLevelEntries()) box->Append(vWxFromCp(s));
        box->Bind(wxEVT_COMBOBOX, [](wxCommandEvent&) {
          if (CChildTxtFrame* w = activeWindow()) w->runCommand(cmContentsBox);
        });
        break;
      case cmParagraphBox:
        if (theViewSettings) {
          box->Clear();
          for (vParagraphStyle* s : vParagraphStyleEntries(*theViewSettings))
            box->Append(vWxFromCp(s->name().c_str()), static_cast<void*>(s));
        }
        box->Bind(wxEVT_COMBOBOX, [](wxCommandEvent&) {
          if (CChildTxtFrame* w = activeWindow()) w->runCommand(cmParagraphBox);
        });
        break;
      case cmWordSearchBox: {
        wxFont bold = box->GetFont();
        bold.SetWeight(wxFONTWEIGHT_BOLD);
        box->SetFont(bold);
        fillWordBox(box);
        // Consumes the event, so picking an old word neither searches nor reaches the parent
        // windows; the search waits for Enter.
        box->Bind(wxEVT_COMBOBOX, [](wxCommandEvent&) {});
        break;
      }
      default:
        break;
    }
  }
}

} // namespace

// The text is remembered before the window is checked, so it enters the history even when no
// document is open to search.
bool vSearchFromWordBox() {
  wxComboBox* box = boxOf(cmWordSearchBox);
  CChildTxtFrame* w = activeWindow();
  if (!box) return false;
  const std::string text = vToCp1251(box->GetValue().utf8_string());
  CMainFrame* main = CMainFrame::instance();
  std::vector<std::string> entries;
  for (unsigned i = 0; i < box->GetCount(); ++i)
    entries.push_back(vToCp1251(box->GetString(i).utf8_string()));
  if (main && vRememberWordBoxText(entries, main->settings().wordFindHistory, text)) {
    const wxString shown = box->GetValue();
    box->Clear();
    for (const std::string& s : entries) box->Append(vWxFromCp(s));
    box->ChangeValue(shown);
    box->SetInsertionPointEnd();
  }
  if (!w) {
    focusText();
    return false;
  }
  // Only the search uses the trimmed copy: " слово " is remembered with its spaces and searched as
  // "слово". A text of spaces alone gives a beep.
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
  if (trimmed.empty()) {
    wxBell();
    return false;
  }
  return w->core().searchBoxText(vString(trimmed.c_str()));
}

void vApplyZoomText(const wxString& text) {
  wxComboBox* zoom = boxOf(cmZoom);
  CMainFrame* main = CMainFrame::instance();
  if (theViewSettings && main) {
    const int32_t before = theViewSettings->viewScale;
    const int32_t scale = vZoomOfText(text.utf8_string(), before);
    if (scale != before) {
      // Stored before the command runs, because the layout reads the new scale from the settings.
      theViewSettings->viewScale = scale;
      // The frame's command lays every view out at the new scale.
      main->commands().table().run(cmZoom);
    }
  }
  // Done even when the scale is unchanged, so that whatever was typed gives way to the entry of
  // the scale in force.
  if (zoom) fillZoom(zoom);
  focusText();
}

void vInstallFindTools(CMainFrame& frame) {
  frame.Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
    bindBoxes();
    e.Skip();
  });
  // A new scale (the box, Ctrl+wheel over a text): the fonts of the texts'
  // styles are made here before any text loads with them on a worker, and
  // the box shows the scale. Registered before any pane's, so it runs first.
  static int32_t scaleListener = 0;
  // Taken off before a new one is added, so a second call of this function does not leave two
  // listeners.
  vRemoveViewListener(scaleListener);
  scaleListener = vAddDocumentViewListener(vViewFamily::text, [](int32_t, int32_t document) {
    if (document != 0) return;
    vWarmDocStyles();
    if (wxComboBox* zoom = boxOf(cmZoom)) fillZoom(zoom);
  });
  // The hook sees a key before the focused control does. Returning without Skip consumes the key,
  // which keeps Enter and Escape away from the box.
  frame.Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
    wxWindow* focus = wxWindow::FindFocus();
    wxComboBox* wordBox = boxOf(cmWordSearchBox);
    wxComboBox* zoom = boxOf(cmZoom);
    const int code = e.GetKeyCode();
    const bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
    if (inside(focus, wordBox) || inside(focus, zoom)) {
      if (enter) {
        if (inside(focus, wordBox))
          vSearchFromWordBox();
        else
          vApplyZoomText(zoom->GetValue());
        return;
      }
      if (code == WXK_ESCAPE) {
        focusText();
        return;
      }
    }
    CChildTxtFrame* w = activeWindow();
    if (!w) {
      e.Skip();
      return;
    }
    // Flags are compared as a whole, so Ctrl+Shift+T does not match Ctrl+T. F3 with any modifier
    // but Shift leaves id at 0 and travels on to the focused control.
    const vShortcut key = vShortcutOfKeyEvent(e);
    int32_t id = 0;
    if (key.key == WXK_F3)
      id = key.flags == 0 ? cmdFindNext : (key.flags == vModShift ? cmdFindPrevious : 0);
    else if (key.key == 'T' && key.flags == vModControl)
      id = cmdWordSearch;
    else if (key.key == 'H' && key.flags == vModControl)
      id = cmdFindReplace;
    if (id == 0) {
      e.Skip();
      return;
    }
    w->runCommand(id);
  });
}
