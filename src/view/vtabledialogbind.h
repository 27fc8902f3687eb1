// The table and cell properties dialog bound to the view: what the dialog
// shows for the table under the caret (preset) and what its confirmed
// values do to that table (apply). The host view's table commands open
// CTablePropertiesDlg over a vTableProperties filled here and apply it
// here, so both halves run headless.
#pragma once

class vTableProperties;
class vView;

// Fills the dialog's values for its mode from the view's caret table (a new
// table's values in the table mode without one).
void vPresetTableDialog(vView& view, vTableProperties& dialog);
// Carries the confirmed values out: a new table, the table's size, width and
// alignment, or the properties of the row, column or cells. Three-state
// boxes left mixed leave that property of every cell as it is.
void vApplyTableDialog(vView& view, const vTableProperties& dialog);
