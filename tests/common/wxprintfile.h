// The toolkit's print dialog answered as a user printing to a file: the
// print settings name the file printer and its file (as a user's last
// choice would); once the dialog has the keyboard, keys typed into it go
// into its printer list and onto the file printer, and once that printer is
// chosen Enter prints. Used
// by the window tests that print from the print dialog and read the file
// back with pdftotext.
//
// The dialog runs its own loop; a timer of this process, which that loop
// runs too, watches it, so nothing waits a fixed time for it.
#pragma once

#include <dlfcn.h>
#include <libintl.h>

#include <cstring>
#include <memory>
#include <string>

#include <wx/cmndata.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#ifdef __WXGTK__
#include <wx/gtk/print.h>
#endif

namespace wxtest {

// GTK's file printer, named in the language the program asks GTK for.
inline const char* filePrinterName() {
  return dgettext("gtk30", "Print to File");
}

// Watches for the next print dialog of the process and answers it; lives
// until the print is over (or the test gives up).
class PrintDialogAnswer {
 public:
  PrintDialogAnswer() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    timer.Start(50);
  }
  ~PrintDialogAnswer() { timer.Stop(); }
  PrintDialogAnswer(const PrintDialogAnswer&) = delete;
  PrintDialogAnswer& operator=(const PrintDialogAnswer&) = delete;

  // The keys went into the dialog.
  bool answered() const { return keysSent; }
  // The dialog was answered and has gone.
  bool finished() const { return gone; }

 private:
#ifdef __WXGTK__
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  template <class F>
  static F gtk(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
  }
  // The print dialog shown, or null.
  static void* shownDialog() {
    const auto toplevels = gtk<List* (*)()>("gtk_window_list_toplevels");
    const auto freeList = gtk<void (*)(List*)>("g_list_free");
    const auto typeName = gtk<const char* (*)(void*)>("g_type_name_from_instance");
    const auto visible = gtk<int (*)(void*)>("gtk_widget_get_visible");
    if (!toplevels || !freeList || !typeName || !visible) return nullptr;
    void* found = nullptr;
    List* all = toplevels();
    for (List* l = all; l && !found; l = l->next) {
      const char* type = typeName(l->data);
      if (type && std::strcmp(type, "GtkPrintUnixDialog") == 0 && visible(l->data)) found = l->data;
    }
    freeList(all);
    return found;
  }
  // The dialog has the keyboard.
  static bool active(void* dialog) {
    const auto isActive = gtk<int (*)(void*)>("gtk_window_is_active");
    return isActive && isActive(dialog);
  }
  // The printer chosen in the dialog is the file printer (the print
  // backends list their printers in their own time).
  static bool fileChosen(void* dialog) {
    const auto printer = gtk<void* (*)(void*)>("gtk_print_unix_dialog_get_selected_printer");
    const auto name = gtk<const char* (*)(void*)>("gtk_printer_get_name");
    void* chosen = printer && name ? printer(dialog) : nullptr;
    const char* n = chosen ? name(chosen) : nullptr;
    return n && std::strcmp(n, filePrinterName()) == 0;
  }
  void tick() {
    void* dialog = shownDialog();
    if (keysSent) {
      if (!dialog) {
        gone = true;
        timer.Stop();
      }
      return;
    }
    if (!dialog || !active(dialog)) return;
    wxUIActionSimulator sim;
    if (!inList) {
      // Tab into the printers, Down onto the first (the file printer, the
      // only one here).
      inList = true;
      sim.Char(WXK_TAB);
      sim.Char(WXK_DOWN);
      return;
    }
    if (fileChosen(dialog)) {
      keysSent = true;
      sim.Char(WXK_RETURN);
    } else if (++waited % 10 == 0) {
      // The list had no row yet: Down again once it may have.
      sim.Char(WXK_DOWN);
    }
  }
#else
  void tick() {}
#endif

  wxTimer timer;
  bool inList = false;
  int waited = 0;
  bool keysSent = false;
  bool gone = false;
};

// Prepares the next print dialog of the process to print to pdf and
// answers it; null when the settings cannot be set (not GTK). data: the
// program's print data. Keep the answer until the file is there.
inline std::unique_ptr<PrintDialogAnswer> printNextDialogToFile(wxPrintData& data,
                                                                const std::string& pdf) {
#ifdef __WXGTK__
  auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
  using Set = void (*)(GtkPrintSettings*, const char*, const char*);
  const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "gtk_print_settings_set"));
  if (!native || !native->GetPrintConfig() || !set) return nullptr;
  set(native->GetPrintConfig(), "printer", filePrinterName());
  set(native->GetPrintConfig(), "output-uri", ("file://" + pdf).c_str());
  set(native->GetPrintConfig(), "output-file-format", "pdf");
  return std::make_unique<PrintDialogAnswer>();
#else
  (void)data;
  (void)pdf;
  return nullptr;
#endif
}

} // namespace wxtest
