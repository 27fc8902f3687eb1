// The export windows: the export file dialog (CExportFileDialog: the four
// formats, the folder and the filter chosen last, the question about an
// existing file), and CExptDlg, the modeless "Экспорт документов" window
// that gathers one document's card and text, writes them through the
// export core (vdocexport.h) and then offers the file to the desktop's
// application. The window never waits: the card's request answers arrive as
// they come, "Прервать" ends the export at the next step, and the window
// destroys itself when done.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>

#include "connect/vclient.h"
#include "docwindows/vdocexport.h"
#include "docwindows/vwxdocwindow.h"
#include "shell/vappsettings.h"

class vHistoryEntry;
class vWxDraw;
class wxMemoryDC;
class vInfoModule;
class vViewDescriptor;
class wxButton;
class wxGauge;
class wxStaticText;

// The question about an existing file ("Подтвердите"): "Заменить" wxID_OK,
// "Дописать" idAppend (offered unless canAppend is off), "Отмена"
// wxID_CANCEL.
class CExportConfirmDlg : public wxDialog {
 public:
  static constexpr int idAppend = wxID_HIGHEST + 490;
  CExportConfirmDlg(wxWindow* parent, const wxString& fileName, bool canAppend);
  wxButton* appendButton() const { return append; }

 private:
  wxButton* append = nullptr;
};

// The program's export settings (the main frame's; a stand-in without one).
vExportLayout& vExportProgramLayout();

// What the export file dialog chose.
struct vExportChoice {
  std::string path; // file system name
  int32_t format = exportRtf;
  bool append = false;
};

// The export file dialog ("Экспорт"): false on Cancel. name: the suggested
// file name (code page 1251). The filter index and the folder chosen are
// remembered (the folder in the program's export settings).
bool CExportFileDialog(wxWindow* parent, const vString& name, vExportChoice& choice);
// Test seam: answers the file dialog and the question instead of the user.
std::function<bool(vExportChoice&)>& vExportFileDialogSeam();

class CExptDlg : public wxDialog, public vAnswerTarget {
 public:
  explicit CExptDlg(wxWindow* parent);
  ~CExptDlg() override;

  // The output of a format 1 to 4; false with the error shown.
  bool openOutput(const vExportChoice& choice);
  // Exports the document of the window's current entry: the card on
  // request when the settings ask for it, then the text the window shows
  // (only its selection when it has one). Ends with finish().
  void beginDocument(CChildTxtFrame& window);
  // The navigator's use as a writer: an empty paragraph, then copies of the
  // paragraphs; then finish().
  void writeParagraphs(const vElementList& paragraphs);
  // Writes out, closes the file, offers it to the desktop and goes.
  void finish();

  bool isAborted() const { return aborted; }
  int32_t progress() const { return percent; }
  // The bar and "%d%" at a percentage (100 stays 100, others modulo 100).
  void setProgress(int32_t value);
  const vExportLayout& settings() const { return layout; }

  // The program that opens a finished file (the desktop's, by default).
  static std::function<bool(const std::string& path)>& opener();

  // ---- vAnswerTarget: the card's answer ----
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;

 private:
  void stepText();
  void onAbort(wxCommandEvent& event);
  void onClose(wxCloseEvent& event);

  vExportLayout layout;
  // Paragraphs are laid out with the screen's metrics.
  wxBitmap measureBitmap{8, 8};
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  std::unique_ptr<vExportParagraphs> collected;
  vExportOutput output;
  std::unique_ptr<vViewDescriptor> cardRequest;
  vInfoModule* module = nullptr;
  // The window whose document is exported (its text is copied once the
  // card has come); cleared when it goes.
  CChildTxtFrame* source = nullptr;
  wxGauge* gauge = nullptr;
  wxStaticText* percentText = nullptr;
  wxButton* abortButton = nullptr;
  int32_t percent = -1;
  bool aborted = false;
  bool finished = false;
  bool failed = false;
};

// "Экспорт" of a document window: the module's "AttachMessage" question,
// the file dialog, then the export window. Null when nothing is exported.
CExptDlg* vExportDocumentWindow(CChildTxtFrame& window);
