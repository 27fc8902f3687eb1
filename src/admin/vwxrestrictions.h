// The restriction sheet: the search window's body for one module, with a
// selector of the right ("Чтение", "Запись", "Копирование", "Аттачи")
// above it. "Выполнить поиск" (S) stores the query shown as the user's
// restriction of that right on the module and closes; "Выход" (C) closes
// without storing. It runs modally over the user parameters dialog, whose
// working copy it edits (a window beside the dialog's modal loop would get
// no input under GTK while the dialogs below it are modal). The work is
// vrestrictioncore.h's.
#pragma once

#include <memory>

#include <wx/dialog.h>

#include "admin/vrestrictioncore.h"

class CUserParamsDlg;
class CSearchWindow;
class vInfoModule;
class wxChoice;

class CSecSearchSheet : public wxDialog {
 public:
  static constexpr int idRight = 12288;

  // Opened by the parameters dialog for the module of its selected row and
  // its working copy. ShowModal ends with wxID_OK when "S" stored the query.
  CSecSearchSheet(CUserParamsDlg* owner, vInfoModule* module, vSecUser& working);
  ~CSecSearchSheet() override;

  bool Show(bool show = true) override;
  int ShowModal() override;

  vRestrictionCore& core() { return restrictions; }
  CSearchWindow* search() const { return panel; }
  wxChoice* rightChoice() const { return selector; }

  // "S": the query shown is stored and handed to the working copy; the
  // owner's selected row shows it.
  void store();
  // "C" (and closing the window): nothing is stored.
  void cancel();
  // Ends the sheet (stored: after "S").
  void closeNow(bool stored);

 private:
  void selectRight(int index);
  void restorePlacement();
  void savePlacement();

  vRestrictionCore restrictions;
  CSearchWindow* panel = nullptr;
  wxChoice* selector = nullptr;
  bool closing = false;
  bool placed = false;
};
