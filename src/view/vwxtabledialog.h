// The table and cell properties dialog over wxWidgets: the window of
// vTableProperties. Each control carries the id the dialog's resources gave
// it; every click goes to the model, and the controls then show the model.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include "view/vtableprops.h"

class wxCheckBox;
class wxSpinButton;
class wxTextCtrl;
class wxStaticText;

// Control ids of the dialog.
enum : int {
  idRows = 1206,
  idRowsSpin = 1207,
  idColumns = 1208,
  idColumnsSpin = 1209,
  idWidth = 1211,
  idWidthSwitch = 1212,
  idWidthSpin = 1213,
  idBorderLeft = 1214,
  idBorderRight = 1215,
  idBorderTop = 1216,
  idBorderBottom = 1217,
  idAllBorders = 1220,
  idMonospaced = 1223,
  idBackgroundSwitch = 1289,
  idNoLineBreaks = 1365,
  idColourButton = 1088,
};
// The nine alignment buttons, row by row.
extern const int vAlignmentButtonIds[9];

// A button that shows a colour: filled with it, framed as a push button
// (sunken while pressed), with a focus rectangle when focused. A click
// sends a button event with its id.
class CCellColorButton : public wxPanel {
 public:
  CCellColorButton(wxWindow* parent, int id, vColour colour);
  void setColour(vColour c);
  vColour getColour() const { return colour; }

 private:
  void onPaint(wxPaintEvent& event);
  void onMouse(wxMouseEvent& event);
  vColour colour;
  bool pressed = false;
};

class CTablePropertiesDlg : public wxDialog {
 public:
  // The model stays the caller's; it is opened (vTableProperties::open)
  // and shown.
  CTablePropertiesDlg(vTableProperties& model, wxWindow* parent);

  // The controls show the model.
  void showModel();
  // The model takes the typed texts (rows, columns, width).
  void takeTexts();
  bool TransferDataFromWindow() override;

 private:
  void onCheck(wxCommandEvent& event);
  void onRadio(wxCommandEvent& event);
  void onColour(wxCommandEvent& event);
  void onSpin(wxSpinEvent& event);

  vTableProperties& model;
  wxTextCtrl* rows = nullptr;
  wxTextCtrl* columns = nullptr;
  wxTextCtrl* width = nullptr;
  wxSpinButton* rowsSpin = nullptr;
  wxSpinButton* columnsSpin = nullptr;
  wxSpinButton* widthSpin = nullptr;
  wxCheckBox* widthSwitch = nullptr;
  wxCheckBox* alignment[9] = {};
  wxCheckBox* monospaced = nullptr;
  wxCheckBox* noLineBreaks = nullptr;
  wxCheckBox* borders[4] = {}; // bottom, left, right, top
  wxCheckBox* allBorders = nullptr;
  wxCheckBox* backgroundSwitch = nullptr;
  CCellColorButton* colourButton = nullptr;
};
