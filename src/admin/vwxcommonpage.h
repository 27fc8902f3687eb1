// The page "Общие": acts at once instead of queueing. It shows a module's
// statistics (the dialog "Статистика модуля", 764) and its picture gallery
// to administer ("Галерея рисунков"), and locks or unlocks a module of the
// local base for administration.
#pragma once

#include <wx/dialog.h>

#include "admin/vwxadminpage.h"
#include "connect/vclient.h"

class wxButton;
class wxStaticText;

// The statistics text the module's service composes.
class CModuleStatisticsDlg : public wxDialog, public vAnswerTarget {
 public:
  CModuleStatisticsDlg(vInfoModule& module, wxWindow* parent);
  ~CModuleStatisticsDlg() override;
  void onNotify(uint32_t code, const void* value) override;
  wxStaticText* text() const { return statistics; }

 private:
  wxStaticText* statistics = nullptr;
};

class CCommonPage : public CAdminPage {
 public:
  explicit CCommonPage(CModuleAdminSheet& sheet);

  void onModuleChanged() override;
  void showStatistics();
  void showGallery();
  void onLock();

  wxButton* statisticsButton() const { return statisticsBtn; }
  wxButton* lockButton() const { return lockBtn; }
  wxButton* galleryButton() const { return galleryBtn; }

 private:
  // The combo's selected module whatever the filter (null: none).
  vInfoModule* comboModule() const;

  wxButton* statisticsBtn = nullptr;
  wxButton* lockBtn = nullptr;
  wxButton* galleryBtn = nullptr;
};
