// Names a window for screen readers. The toolkit names its own controls
// (a button by its label, a list by its rows), but a window that draws
// itself, such as the module box or the search window's result line, has
// nothing a screen reader could say: it gets the text it shows as its
// accessible name (ATK's name, read through AT-SPI).
#pragma once

class wxString;
class wxWindow;

void vSetAccessibleName(wxWindow* window, const wxString& name);
