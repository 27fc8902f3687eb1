// The application object: the start-up sequence (command line, update mode,
// work folder, log, profile and its version step, the main frame, the first
// connection of the data sources, the tip of the day), the splash's event
// filter and the main loop's last-chance exception handling.
#pragma once

#include <memory>
#include <string>

#include <wx/app.h>

#include "shell/vstartup.h"

class vClientLogger;
class vIniFile;

class CClientApp : public wxApp {
 public:
  CClientApp();
  ~CClientApp() override;

  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent& event) override;
  bool OnExceptionInMainLoop() override;

  const vCommandLine& commandLine() const { return line; }
  vIniFile* profile() { return profileFile.get(); }

 private:
  vCommandLine line;
  std::unique_ptr<vClientLogger> logger;
  std::unique_ptr<vIniFile> profileFile;
};

// The window texts of the program's sources are UTF-8: the C library's
// character conversion is made UTF-8 when the locale's is not; and GTK's own
// words are asked for in Russian (LANGUAGE, with a messages locale that
// honours it). Called first by every program and test that opens a window,
// before the toolkit starts.
void vWxUtf8Texts();

// The toolkit's own texts in Russian: its stock buttons ("ОК", "Отмена",
// "Да", "Нет"), the file and print dialogs it builds, the help window and
// the print preview take their words from the toolkit's Russian catalog
// (Debian's wx3.2-i18n). Only the toolkit's translations are set, not the C
// library's locale, so numbers in files keep their decimal point. False when
// the catalog is not installed; the texts stay English.
// Called by every program and test that opens a window, after the toolkit
// has started.
bool vWxRussianTexts();

// The start-up before any window: the command line and, when another
// instance runs, the hand-over of its file or link. True when this process
// is to end now (the text was handed over).
bool vHandOverIfRunning(int argc, char** argv);
