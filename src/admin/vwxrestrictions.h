// The restriction sheet: the search window's body for one module, with a
// selector of the right ("Чтение", "Запись", "Копирование", "Аттачи")
// above it. "Выполнить поиск" (S) stores the query shown as the user's
// restriction of that right on the module and closes; "Выход" (C) closes
// without storing. It is a window of its own over the user parameters
// dialog, which it keeps disabled while it is open (it edits that dialog's
// working copy). The work is vrestrictioncore.h's.
#pragma once

#include <memory>

#include <wx/frame.h>

#include "admin/vrestrictioncore.h"

class CUserParamsDlg;
class CSearchWindow;
class vInfoModule;
class wxChoice;

class CSecSearchSheet : public wxFrame {
 public:
  static constexpr int idRight = 12288;

  // Opened by the parameters dialog for the module of its selected row and
  // its working copy; the dialog is disabled until the sheet closes.
  CSecSearchSheet(CUserParamsDlg* owner, vInfoModule* module, vSecUser& working);
  ~CSecSearchSheet() override;

  bool Show(bool show = true) override;

  vRestrictionCore& core() { return restrictions; }
  CSearchWindow* search() const { return panel; }
  wxChoice* rightChoice() const { return selector; }

  // "S": the query shown is stored and handed to the working copy; the
  // owner's selected row shows it.
  void store();
  // "C" (and closing the window): nothing is stored.
  void cancel();
  // Ends the sheet (stored: after "S"); the owner is told.
  void closeNow(bool stored);
  // The owner is going: the sheet goes without telling it.
  void ownerGone();

 private:
  void selectRight(int index);
  void restorePlacement();
  void savePlacement();

  CUserParamsDlg* owner;
  vRestrictionCore restrictions;
  CSearchWindow* panel = nullptr;
  wxChoice* selector = nullptr;
  bool closing = false;
  bool placed = false;
};
