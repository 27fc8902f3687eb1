// The export windows: the export file dialog (CExportFileDialog: the four
// formats, the folder and the filter chosen last, the question about an
// existing file), and CExptDlg, the modeless "Экспорт документов" window
// that gathers one document's card and text, or those of a list of
// documents one after the other, writes them through the export run
// (vexportrun.h) and then offers the file to the desktop's application;
// grouping opens its table as a document instead. The window never waits: the card's request answers arrive as
// they come, "Прервать" ends the export at the next step, and the window
// destroys itself when done.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "docwindows/vdocexport.h"
#include "docwindows/vexportrun.h"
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
  vString title; // the HTML head's title (code page 1251); empty: the file's name
};

// The export file dialog ("Экспорт"): false on Cancel. name: the suggested
// file name (code page 1251). The filter index and the folder chosen are
// remembered (the folder in the program's export settings). A window asks
// it through the vExportFileAsk its maker gave it (vwxdocwindow.h).
bool CExportFileDialog(wxWindow* parent, const vString& name, vExportChoice& choice);

class CExptDlg : public wxDialog, public vAnswerTarget, private vExportRun::Port {
 public:
  // handOver: where the finished file goes; box: the message box of the
  // window that exports (none: the box of the window it stands in).
  explicit CExptDlg(wxWindow* parent, vExportHandOver handOver = {}, vMessageBox box = {});
  ~CExptDlg() override;

  // The output of a format 1 to 4, or grouping (format 0, no path); false
  // with the error shown.
  bool openOutput(const vExportChoice& choice);
  // Exports the document of the window's current entry: the card on
  // request when the settings ask for it, then the text the window shows
  // (only its selection when it has one). Ends with finish().
  void beginDocument(CChildTxtFrame& window);
  // Exports (format 1 to 4) or groups (format 0) the documents of a list:
  // each one's card and text are asked for in turn. module: the list's
  // module (its card names the grouped fields); null: the first
  // document's.
  void start(std::vector<vExportDocument> documents, vInfoModule* module);
  // The navigator's use as a writer: an empty paragraph, then copies of the
  // paragraphs; then finish().
  void writeParagraphs(const vElementList& paragraphs);
  // Writes out what was collected (after its pictures have come), closes
  // the file, offers it to the desktop and goes.
  void finish();

  bool isAborted() const { return run->isAborted(); }
  int32_t progress() const { return percent; }
  // The bar and "%d%" at a percentage (100 stays 100, others modulo 100).
  void setProgress(int32_t value);
  const vExportLayout& settings() const { return layout; }
  vExportRun& exportRun() { return *run; }

  // ---- vAnswerTarget: the card's answer ----
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;

 private:
  vMessageBox box;
  // ---- vExportRun::Port ----
  void progress(int32_t percent) override { setProgress(percent); }
  void message(const vString& text, uint32_t flags) override;
  void post(std::function<void()> step) override;
  void ended(bool ok, const std::string& path) override;

  void stepText();
  void onAbort(wxCommandEvent& event);
  void onClose(wxCloseEvent& event);

  vExportLayout layout;
  vExportHandOver handOver;
  // Paragraphs are laid out with the screen's metrics.
  wxBitmap measureBitmap{8, 8};
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  std::unique_ptr<vExportRun> run;
  std::unique_ptr<vViewDescriptor> cardRequest;
  vInfoModule* module = nullptr;
  // The window whose document is exported (its text is copied once the
  // card has come); cleared when it goes.
  CChildTxtFrame* source = nullptr;
  wxGauge* gauge = nullptr;
  wxStaticText* percentText = nullptr;
  wxButton* abortButton = nullptr;
  int32_t percent = -1;
  int32_t format = exportRtf;
  bool finishing = false;
  bool gone = false;
};

// "Экспорт" of a document window: the module's "AttachMessage" question,
// the file dialog asked through ask, then the export window, which hands
// the file over as handOver says. Null when nothing is exported.
CExptDlg* vExportDocumentWindow(CChildTxtFrame& window, const vExportFileAsk& ask,
                                const vExportHandOver& handOver);
// The export of a list of documents: the file dialog asked through ask (no
// name suggested), then the export window working through the list; with
// grouping no file is asked for; the file or the grouped table is handed
// over as handOver says when done. Null when nothing is exported.
CExptDlg* vExportDocumentList(wxWindow* parent, std::vector<vExportDocument> documents,
                              vInfoModule* module, bool grouping, const vExportFileAsk& ask,
                              const vExportHandOver& handOver, vMessageBox box = {});
