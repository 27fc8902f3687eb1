// The two prompts of a running job: the retry prompt (dialog 984,
// "Информация" or "Ошибка": retry, skip or give up) and the next-disk prompt
// (dialog 983, "Необходим следующий диск": the path of the next volume). Both
// are modal; in automatic update mode neither is shown (vretryprompt.h
// gives the answer then).
#pragma once

#include <wx/dialog.h>

#include <cstdint>

#include "foundation/vstring.h"

class vStatus;
class wxTextCtrl;

class CRetryDlg : public wxDialog {
 public:
  // text: 1251.
  CRetryDlg(wxWindow* parent, int32_t flags, const vString& text);
};

class CNextDiskDlg : public wxDialog {
 public:
  CNextDiskDlg(wxWindow* parent, const vString& path);
  // The path typed (1251), after OK.
  vString getPath() const;

 private:
  void onBrowse();
  wxTextCtrl* edit = nullptr;
};

// 2 retry, 3 skip, 0 give up. The message: text, or without one the
// status's error text.
int32_t ShowRetryDialog(vStatus* status, int32_t flags, const char* text);
// 2 when a path was confirmed (it then replaces path), else 0.
int32_t AskNextDisk(wxWindow* parent, vString& path);
