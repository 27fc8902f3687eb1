#include "shell/vwxaccessible.h"

#include <wx/string.h>
#include <wx/window.h>

#include <dlfcn.h>

namespace {

// GTK's accessibility functions, taken from the toolkit the program already
// runs on: the program is not built against GTK's headers.
using GetAccessible = void* (*)(void* widget);
using SetName = void (*)(void* accessible, const char* name);

struct Atk {
  GetAccessible getAccessible = nullptr;
  SetName setName = nullptr;
  Atk() {
    getAccessible =
        reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    setName = reinterpret_cast<SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
  }
};

} // namespace

void vSetAccessibleName(wxWindow* window, const wxString& name) {
  static const Atk atk;
  if (window == nullptr || atk.getAccessible == nullptr || atk.setName == nullptr) return;
  void* widget = window->GetHandle();
  if (widget == nullptr) return;
  if (void* accessible = atk.getAccessible(widget)) atk.setName(accessible, name.utf8_str());
}
