// The table and cell properties dialog.
#include "view/vwxtabledialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "foundation/vcodepage.h"
#include "view/vviewsettings.h"
#include "view/vwxtext.h"

// The position in this array is the model's alignment value, and the boxes fill a grid of three by
// three row by row: 1378 is index 5, the middle row's right box. The ids have a gap after the
// first, so they are searched for and not computed.
const int vAlignmentButtonIds[9] = {1368, 1374, 1375, 1376, 1377, 1378, 1379, 1380, 1381};

namespace {

// Red is the lowest byte of a vColour: 0xC08040 gives red 0x40, green 0x80, blue 0xC0. vOf is the
// reverse.
wxColour wxOf(vColour c) {
  return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

vColour vOf(const wxColour& c) {
  return vColour(c.Red()) | (vColour(c.Green()) << 8) | (vColour(c.Blue()) << 16);
}

wxString text(const char* utf8) {
  return wxString::FromUTF8(utf8);
}

wxString fromVString(const vString& s) {
  return vWxFromCp(s.c_str());
}

// The model keeps 1251 text, and vToCp1251 takes UTF-8, hence the step in between. fromVString
// goes the other way.
vString toVString(const wxString& s) {
  return vString(vToCp1251(std::string(s.utf8_str())).c_str());
}

// A value that is neither checked nor unchecked shows as undetermined; valueOf maps the three
// states back.
wxCheckBoxState stateOf(int32_t v) {
  return v == vTableProperties::checked     ? wxCHK_CHECKED
         : v == vTableProperties::unchecked ? wxCHK_UNCHECKED
                                            : wxCHK_UNDETERMINED;
}

int32_t valueOf(wxCheckBoxState s) {
  return s == wxCHK_CHECKED     ? vTableProperties::checked
         : s == wxCHK_UNCHECKED ? vTableProperties::unchecked
                                : vTableProperties::undetermined;
}

} // namespace

// ---- the colour button ----

CCellColorButton::CCellColorButton(wxWindow* parent, int id, vColour c)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(40, 22)), colour(c) {
  Bind(wxEVT_PAINT, &CCellColorButton::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CCellColorButton::onMouse, this);
  Bind(wxEVT_LEFT_UP, &CCellColorButton::onMouse, this);
}

void CCellColorButton::setColour(vColour c) {
  colour = c;
  Refresh();
}

// The fill covers the whole button first, so the two bevel rings and the dotted focus frame have
// to be drawn after it.
void CCellColorButton::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  const vViewEnvironment& env = vViewEnv();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxOf(colour)));
  dc.DrawRectangle(0, 0, size.x, size.y);
  // Draws one ring of the bevel. DrawLine leaves out its end point, so the last line runs to inset
  // - 1 to cover the corner: at 40 by 22 with inset 0 it goes from (39, 21) to (-1, 21).
  auto frame = [&](int inset, vColour topLeft, vColour bottomRight) {
    const int r = size.x - 1 - inset, b = size.y - 1 - inset;
    dc.SetPen(wxPen(wxOf(topLeft)));
    dc.DrawLine(inset, b, inset, inset);
    dc.DrawLine(inset, inset, r, inset);
    dc.SetPen(wxPen(wxOf(bottomRight)));
    dc.DrawLine(r, inset, r, b);
    dc.DrawLine(r, b, inset - 1, b);
  };
  if (pressed) {
    frame(0, env.buttonShadow, env.buttonHighlight);
    frame(1, 0, env.buttonFace);
  } else {
    frame(0, env.buttonHighlight, 0);
    frame(1, env.buttonFace, env.buttonShadow);
  }
  if (HasFocus()) {
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(3, 3, size.x - 6, size.y - 6);
  }
}

// A panel sends no button event by itself, so one is made here on release, and only if the press
// began on this button. The handler runs inside ProcessWindowEvent, before pressed is cleared, so
// the button stays down while the colour dialog is open.
void CCellColorButton::onMouse(wxMouseEvent& event) {
  const bool down = event.LeftDown();
  if (!down && pressed) {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
  }
  pressed = down;
  Refresh();
}

// ---- the dialog ----

CTablePropertiesDlg::CTablePropertiesDlg(vTableProperties& m, wxWindow* parent)
    : wxDialog(parent, m.mode == vTableProperties::modeTable ? 536 : 538, fromVString(m.caption())),
      model(m) {
  // One dialog serves tables and cells. The controls for cells alone are created only in cell
  // mode, and the methods below test their pointers before using them.
  const bool table = m.mode == vTableProperties::modeTable;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* sizes = new wxFlexGridSizer(3, 4, 4);
  auto addSize = [&](const char* label, int id, int spinId, wxTextCtrl*& box, wxSpinButton*& spin) {
    sizes->Add(new wxStaticText(this, wxID_ANY, text(label)), 0, wxALIGN_CENTER_VERTICAL);
    box = new wxTextCtrl(this, id);
    box->SetMaxLength(3);
    sizes->Add(box);
    spin = new wxSpinButton(this, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    sizes->Add(spin);
  };
  addSize(table ? "Строк :" : "Размер по вертикали :", idRows, idRowsSpin, rows, rowsSpin);
  addSize(table ? "Столбцов :" : "Размер по горизонтали :", idColumns, idColumnsSpin, columns,
          columnsSpin);
  // The table's switch has two states, the cells' has three, so later code asks Is3State before
  // reading or setting it.
  widthSwitch = new wxCheckBox(
      this, idWidthSwitch, text(table ? "Ширина таблицы :" : "Ширина ячеек:"), wxDefaultPosition,
      wxDefaultSize, table ? 0 : wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
  sizes->Add(widthSwitch, 0, wxALIGN_CENTER_VERTICAL);
  width = new wxTextCtrl(this, idWidth);
  width->SetMaxLength(3);
  sizes->Add(width);
  widthSpin = new wxSpinButton(this, idWidthSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
  sizes->Add(widthSpin);
  top->Add(sizes, 0, wxALL, 8);

  auto* grid = new wxGridSizer(3, 3, 2, 2);
  for (int i = 0; i < 9; ++i) {
    // Boxes that act as radio buttons: the model keeps one on, or none
    // (a radio group of the toolkit cannot be cleared).
    alignment[i] = new wxCheckBox(this, vAlignmentButtonIds[i], wxEmptyString);
    grid->Add(alignment[i]);
    // For a table only indexes 3, 4 and 5 stay visible. The other six are hidden but exist, so
    // showModel can set all nine without a test.
    if (table && i / 3 != 1) alignment[i]->Hide();
  }
  top->Add(grid, 0, wxALL, 8);

  if (!table) {
    monospaced = new wxCheckBox(this, idMonospaced, text("Моношрифт"));
    top->Add(monospaced, 0, wxLEFT | wxRIGHT, 8);
    noLineBreaks =
        new wxCheckBox(this, idNoLineBreaks, text("Не разбивать строки"), wxDefaultPosition,
                       wxDefaultSize, wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
    top->Add(noLineBreaks, 0, wxLEFT | wxRIGHT, 8);
    auto* edges = new wxGridSizer(2, 3, 2, 2);
    // index is the border's place in the model's borders array, which the order of creation must
    // not change.
    static const struct {
      int id;
      const char* label;
      int index;
    } edgeBoxes[] = {{idBorderBottom, "Нижняя", 0},
                     {idBorderLeft, "Левая", 1},
                     {idBorderRight, "Правая", 2},
                     {idBorderTop, "Верхняя", 3}};
    for (const auto& e : edgeBoxes) {
      borders[e.index] = new wxCheckBox(this, e.id, text(e.label), wxDefaultPosition, wxDefaultSize,
                                        wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
      edges->Add(borders[e.index]);
    }
    allBorders = new wxCheckBox(this, idAllBorders, text("Все границы"));
    edges->Add(allBorders);
    top->Add(edges, 0, wxALL, 8);
    auto* back = new wxBoxSizer(wxHORIZONTAL);
    backgroundSwitch =
        new wxCheckBox(this, idBackgroundSwitch, text("Цвет фона :"), wxDefaultPosition,
                       wxDefaultSize, wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
    back->Add(backgroundSwitch, 0, wxALIGN_CENTER_VERTICAL);
    colourButton = new CCellColorButton(this, idColourButton, m.background);
    back->Add(colourButton, 0, wxLEFT, 8);
    top->Add(back, 0, wxALL, 8);
  }
  top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  SetSizerAndFit(top);

  Bind(wxEVT_CHECKBOX, &CTablePropertiesDlg::onCheck, this);
  Bind(wxEVT_BUTTON, &CTablePropertiesDlg::onColour, this, idColourButton);
  Bind(wxEVT_SPIN, &CTablePropertiesDlg::onSpin, this);

  // The model is opened before its limits and values are read into the controls.
  model.open();
  rowsSpin->SetRange(0, m.sizeMaximum);
  columnsSpin->SetRange(0, m.sizeMaximum);
  widthSpin->SetRange(0, m.widthMaximum);
  showModel();
}

// Makes the controls match the model, after building and after each check box, alignment or colour
// change. The setters used here send no events, so this cannot call the handlers again.
void CTablePropertiesDlg::showModel() {
  rows->ChangeValue(fromVString(model.rows));
  columns->ChangeValue(fromVString(model.columns));
  width->ChangeValue(fromVString(model.width));
  rows->Enable(model.rowsEnabled);
  columns->Enable(model.rowsEnabled);
  rowsSpin->Enable(model.rowsEnabled);
  columnsSpin->Enable(model.rowsEnabled);
  width->Enable(model.widthEnabled);
  if (widthSwitch->Is3State())
    widthSwitch->Set3StateValue(stateOf(model.widthSwitch));
  else
    widthSwitch->SetValue(model.widthSwitch == vTableProperties::checked);
  // An alignment outside 0 to 8 clears all nine boxes.
  for (int i = 0; i < 9; ++i) alignment[i]->SetValue(model.alignment == i);
  // The controls for cells are created together, so this one pointer answers for all of them.
  if (monospaced) {
    monospaced->SetValue(model.monospaced);
    noLineBreaks->Set3StateValue(stateOf(model.noLineBreaks));
    noLineBreaks->Enable(model.noLineBreaksEnabled);
    for (int i = 0; i < 4; ++i) borders[i]->Set3StateValue(stateOf(model.borders[i]));
    allBorders->SetValue(model.allBorders);
    backgroundSwitch->Set3StateValue(stateOf(model.backgroundSwitch));
    colourButton->setColour(model.background);
  }
}

// Typed text reaches the model only through here. Handlers that end in showModel call this first,
// or the boxes would be overwritten with the older values.
void CTablePropertiesDlg::takeTexts() {
  model.rows = toVString(rows->GetValue());
  model.columns = toVString(columns->GetValue());
  model.width = toVString(width->GetValue());
}

// wx calls this when OK is pressed, before the dialog closes. Borders, alignment and the other
// switches are already in the model through onCheck. Returning true lets the dialog close without
// checking the texts.
bool CTablePropertiesDlg::TransferDataFromWindow() {
  takeTexts();
  if (noLineBreaks) model.noLineBreaks = valueOf(noLineBreaks->Get3StateValue());
  if (backgroundSwitch) model.backgroundSwitch = valueOf(backgroundSwitch->Get3StateValue());
  return true;
}

void CTablePropertiesDlg::onCheck(wxCommandEvent& event) {
  const int id = event.GetId();
  // Alignment boxes send the same event as the real check boxes, so they are sorted out first.
  for (int button : vAlignmentButtonIds)
    if (button == id) return onRadio(event);
  takeTexts();
  if (id == idWidthSwitch) {
    model.setWidthSwitch(widthSwitch->Is3State() ? valueOf(widthSwitch->Get3StateValue())
                                                 : (widthSwitch->GetValue() ? 1 : 0));
  } else if (id == idAllBorders) {
    model.setAllBorders(allBorders->GetValue());
  } else if (id == idMonospaced) {
    model.setMonospaced(monospaced->GetValue());
  } else if (id == idNoLineBreaks) {
    model.noLineBreaks = valueOf(noLineBreaks->Get3StateValue());
  } else if (id == idBackgroundSwitch) {
    model.backgroundSwitch = valueOf(backgroundSwitch->Get3StateValue());
  } else {
    for (int i = 0; i < 4; ++i)
      if (borders[i] && borders[i]->GetId() == id)
        model.setBorder(i, valueOf(borders[i]->Get3StateValue()));
  }
  // A model setter may change more than the box that was clicked, so all controls are shown anew.
  showModel();
}

void CTablePropertiesDlg::onRadio(wxCommandEvent& event) {
  takeTexts();
  // Id 1377 is found at index 4. The click has already toggled the box by itself; showModel then
  // sets all nine from the model's choice.
  for (int i = 0; i < 9; ++i)
    if (vAlignmentButtonIds[i] == event.GetId()) model.chooseAlignment(i);
  showModel();
}

void CTablePropertiesDlg::onColour(wxCommandEvent&) {
  takeTexts();
  wxColourData data;
  data.SetChooseFull(true);
  data.SetColour(wxOf(model.colourForDialog()));
  if (theViewSettings)
    for (int i = 0; i < 16; ++i) data.SetCustomColour(i, wxOf(theViewSettings->customColours[i]));
  wxColourDialog dialog(this, &data);
  // Cancelling keeps the model's colour and the saved custom colours, though the typed texts have
  // been taken by then.
  if (dialog.ShowModal() != wxID_OK) return;
  const wxColourData& chosen = dialog.GetColourData();
  model.takeColour(vOf(chosen.GetColour()));
  if (theViewSettings)
    for (int i = 0; i < 16; ++i) theViewSettings->customColours[i] = vOf(chosen.GetCustomColour(i));
  showModel();
}

void CTablePropertiesDlg::onSpin(wxSpinEvent& event) {
  wxTextCtrl* box = event.GetId() == idRowsSpin      ? rows
                    : event.GetId() == idColumnsSpin ? columns
                                                     : width;
  // The arrows' position replaces the text in the box beside them, and a spin id that is neither
  // rows nor columns means the width. The text is copied to the model afterwards, so it gets the
  // new number.
  box->ChangeValue(wxString::Format("%d", event.GetPosition()));
  takeTexts();
}
