// The table and cell properties dialog's logic.
#include "view/vtableprops.h"

#include "foundation/vcodepage.h"
#include "view/vviewsettings.h"

// A mode outside 0 to 3 falls back to modeTable, which also keeps the index into captions within
// its four entries.
vTableProperties::vTableProperties(int32_t m)
    : mode(m < modeTable || m > modeCell ? modeTable : m), background(vViewEnv().buttonFace) {
  static const char* const captions[] = {"Таблица", "Строка", "Столбец", "Ячейка"};
  title.assign(vToCp1251(captions[mode]).c_str());
}

void vTableProperties::open() {
  // Four checked borders are turned into the common switch here, since filling borders directly
  // does not update allBorders.
  if (borders[0] == checked && borders[1] == checked && borders[2] == checked &&
      borders[3] == checked) {
    allBorders = true;
    setAllBorders(true);
  }
  if (mode != modeTable) {
    // The button face colour stands for "no colour chosen", so any other background means the
    // cells already have one.
    if (background != vViewEnv().buttonFace) backgroundSwitch = checked;
    widthMaximum = 99;
  } else {
    widthMaximum = 100;
    sizeMaximum = 100;
  }
  // Runs after the values are filled in, because it derives widthEnabled from the switch and may
  // replace an empty or "0" table width with "100".
  setWidthSwitch(widthSwitch);
  rowsEnabled =
      mode == modeTable && !rows.isEmpty() && !columns.isEmpty() && rows != "0" && columns != "0";
}

void vTableProperties::setWidthSwitch(int32_t state) {
  widthSwitch = state;
  widthEnabled = state == checked;
  if (mode == modeTable && state == checked && (width.isEmpty() || width == "0")) width = "100";
}

void vTableProperties::setAllBorders(bool on) {
  allBorders = on;
  for (int32_t& b : borders) b = on ? checked : unchecked;
}

void vTableProperties::setBorder(int32_t which, int32_t state) {
  if (which < 0 || which > 3) return;
  borders[which] = state;
  allBorders = borders[0] == checked && borders[1] == checked && borders[2] == checked &&
               borders[3] == checked;
}

void vTableProperties::chooseAlignment(int32_t button) {
  if (button < 0 || button > 8) return;
  alignment = button;
  // Outside the table mode alignment and monospaced text exclude each other: choosing a button
  // here ends monospaced, and setMonospaced(true) drops the alignment.
  if (mode != modeTable) {
    monospaced = false;
    noLineBreaksEnabled = true;
  }
}

void vTableProperties::setMonospaced(bool on) {
  monospaced = on;
  noLineBreaksEnabled = !on;
  alignment = on ? noAlignment : middleCentre;
}

void vTableProperties::takeColour(vColour colour) {
  background = colour;
  backgroundSwitch = checked;
}

vColour vTableProperties::colourForDialog() const {
  return background == vViewEnv().buttonFace ? vColour(0x00FFFFFF) : background;
}
