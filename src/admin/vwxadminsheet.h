// The "Администрирование модулей" window: a resizable frame whose notebook
// holds the administration pages, over a strip with the job list, the run,
// close and clear buttons. The pages queue jobs; the executor runs them and
// shows them in the process window. The main frame opens it through
// ShowAdminSheet (vInstallAdmin puts the opener in place).
#pragma once

#include <wx/frame.h>

#include <memory>

#include "admin/vjobqueue.h"

class CImageButton;
class CJobQueueList;
class CMainFrame;
class wxNotebook;
class wxStaticBitmap;

class CModuleAdminSheet : public wxFrame {
 public:
  // page: the index of the page to show; text: for the load and modify
  // pages (1251, may be null).
  CModuleAdminSheet(wxWindow* parent, int32_t page, const char* text);
  ~CModuleAdminSheet() override;

  // The sheet that is open, or null.
  static CModuleAdminSheet* current();

  vJobQueue& queue() { return jobs; }
  CJobQueueList* jobList() const { return list; }
  wxNotebook* pages() const { return book; }

  // The run button is enabled exactly when the queue holds a job.
  void onQueueChanged();

 private:
  void buildStrip(wxWindow* strip);
  void onClose(wxCloseEvent& event);

  vJobQueue jobs;
  wxWindow* owner;
  wxNotebook* book = nullptr;
  CJobQueueList* list = nullptr;
  CImageButton* runButton = nullptr;
  CImageButton* closeButton = nullptr;
  CImageButton* clearButton = nullptr;
  wxStaticBitmap* icon = nullptr;
};

// Puts the sheet's opener and the lock wait in place for the main frame
// (command "Администратор..." and ShowAdminSheet).
void vInstallAdmin(CMainFrame& frame);
