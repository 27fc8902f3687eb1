// CSdfView: the window of an editable (or read-only) base view, with the
// editor's commands.
//
// It is the view canvas (vwxviewcanvas.h) plus the command table of
// vsdfcommands.h: a context menu (right button, Shift+F10, the menu key)
// built from that table with each item's enable and check state, the
// clipboard keys (Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z, Ctrl+A and Ctrl+Insert,
// Shift+Insert, Shift+Delete) found by the key's position so that they work
// in the us and ru layouts alike, and the dialogs the commands ask for: the
// table dialog, the colour dialog with the view settings' custom colours,
// paste special and the zoom of an embedded item. The clipboard commands
// use wx's standard ids (wxID_COPY ...) in menus.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/choicdlg.h>

#include "view/vsdfcommands.h"
#include "view/vviewdocument.h"
#include "view/vwxviewcanvas.h"

class vStream;
class wxMenu;

class CSdfView : public vWxViewCanvas, public vSdfCommandHost {
 public:
  CSdfView(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CSdfView() override;

  // A view of the stored-format document in source, editable or not; false
  // when nothing could be read (the view stays empty). damaged: the stream
  // held something but not a whole document (cut off, or no document at
  // all).
  bool openDocument(vStream* source, bool editable, bool* damaged = nullptr);
  // The window's document: its file and modified mark.
  CViewDocument& document() { return doc; }

  // ---- vSdfCommandHost ----
  vView* getView() override { return vWxViewCanvas::getView(); }
  bool hasFocus() override;
  bool showTableDialog(vTableProperties& d) override;
  bool chooseColour(vColour& colour) override;
  int32_t choosePasteKind(const std::vector<int32_t>& kinds) override;
  bool chooseZoom(int32_t& percent) override;

  // The context menu with the commands' current states (the caller owns
  // it).
  wxMenu* buildContextMenu();
  void showContextMenu(const wxPoint& clientPoint);
  // The menu id of a command (the standard ids for the clipboard commands)
  // and back.
  static int menuIdOf(int32_t command);
  static int32_t commandOf(int menuId);
  // The clipboard command of a key with Ctrl or Shift, by the key's place
  // on the keyboard (its hardware code) or its letter; 0 when none.
  static int32_t keyCommand(int keyCode, uint32_t rawCode, bool ctrl, bool shift);

  // Tests and pictures answer the dialogs here instead of a modal window.
  std::function<bool(vTableProperties&)> tableDialogHook;
  std::function<int32_t(const std::vector<int32_t>&)> pasteKindHook;
  // A window over the view adds its own commands to the context menu here
  // (their menu events come to this window).
  std::function<void(wxMenu&)> extendContextMenu;
  // The last context menu shown (for pictures of it), until the next.
  std::function<void(wxMenu&)> contextMenuHook;

 private:
  void onMenu(wxCommandEvent& event);
  void onUpdateUi(wxUpdateUIEvent& event);
  void onKey(wxKeyEvent& event);
  void onContextMenu(wxContextMenuEvent& event);

  CViewDocument doc;
};

// The paste-special dialog: the clipboard kinds on offer by name ("Html
// Format" for the stored format, the text, the picture).
class CPasteSpecialDlg : public wxSingleChoiceDialog {
 public:
  CPasteSpecialDlg(wxWindow* parent, const std::vector<int32_t>& kinds);
  // The chosen kind (after OK).
  int32_t chosenKind() const;

 private:
  std::vector<int32_t> kinds;
};
