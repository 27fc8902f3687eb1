/*
 * Picks the box for a text: the given function if set, else the nearest vBoxOwner from the window
 * upwards, else the program's own box, also for a null window.
 */
#include "shell/vwxboxowner.h"

#include <wx/window.h>

#include "shell/vmessagebox.h"

int32_t vAskWindowBox(wxWindow* from, const char* text, uint32_t type) {
  for (wxWindow* w = from; w; w = w->GetParent())
    if (auto* owner = dynamic_cast<vBoxOwner*>(w)) return owner->askBox(text, type);
  return AfxMessageBoxEx(text, type);
}

int32_t vAskWindowBox(const std::function<int32_t(const char*, uint32_t)>& given, wxWindow* from,
                      const char* text, uint32_t type) {
  return given ? given(text, type) : vAskWindowBox(from, text, type);
}
