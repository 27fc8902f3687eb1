// The base of the workstation's sizeable dialogs: the placement is kept in
// the profile section "Interface<template id>" from one opening to the next
// (saved by every closing, OK or Cancel), the dialog cannot be made smaller
// than at its first show, and children laid out by sizers follow the size.
// A derived dialog that still places a child by hand overrides onSizeHook
// and calls moveControls with the move flags of vresizelayout.h.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <wx/dialog.h>

#include "shell/vresizelayout.h"

class vIniFile;
class wxStaticBitmap;
class wxWindow;

// The size grip (control 999): a small picture of ridges in the bottom-right
// corner of w that stays there as w changes size. Made once per window.
wxStaticBitmap* vWxAddSizeGrip(wxWindow* w);

class CResizableDialog : public wxDialog {
 public:
  // profile: the application profile (null: nothing is remembered).
  CResizableDialog(wxWindow* parent, uint32_t templateId, const wxString& title, vIniFile* profile);

  bool Show(bool show = true) override;
  void EndModal(int code) override;
  bool Destroy() override;

  const vResizableLayout& layout() const { return sizeLayout; }

 protected:
  // Called after each size change with layout().dx()/dy() set.
  virtual void onSizeHook() {}
  // Moves or stretches the controls by the last size change.
  void moveControls(uint32_t flags, std::initializer_list<wxWindow*> controls);

  void savePlacement();
  void restorePlacement();

 private:
  void onSize(wxSizeEvent& event);

  vResizableLayout sizeLayout;
  vIniFile* profile;
};
