// The toolkit's print dialog answered as a user printing to a file: the
// print settings name the file printer and its file (as a user's last
// choice would), and a key press from outside the dialog's own loop picks
// the file printer and prints. Used by the window tests that print from the
// print dialog and read the file back with pdftotext.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <wx/cmndata.h>
#ifdef __WXGTK__
#include <wx/gtk/print.h>
#endif

namespace wxtest {

// Prepares the next print dialog of the process to print to pdf; false when
// the settings cannot be set (not GTK). data: the program's print data.
inline bool printNextDialogToFile(wxPrintData& data, const std::string& pdf) {
#ifdef __WXGTK__
  auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
  using Set = void (*)(GtkPrintSettings*, const char*, const char*);
  const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "gtk_print_settings_set"));
  if (!native || !native->GetPrintConfig() || !set) return false;
  set(native->GetPrintConfig(), "printer", "Print to File");
  set(native->GetPrintConfig(), "output-uri", ("file://" + pdf).c_str());
  set(native->GetPrintConfig(), "output-file-format", "pdf");
  // The dialog's first printer is the file printer (no other printer is
  // configured here): Tab into the printers, Down onto it, Enter prints.
  return std::system(
             "timeout 30 sh -c 'w=$(xdotool search --sync --onlyvisible --name "
             "\"^(Print|Печать)$\" | head -1); sleep 1; xdotool windowactivate "
             "--sync $w; sleep 0.5; xdotool key Tab Down Return' >/dev/null 2>&1 &") == 0;
#else
  (void)data;
  (void)pdf;
  return false;
#endif
}

} // namespace wxtest
