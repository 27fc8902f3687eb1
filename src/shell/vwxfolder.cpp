/*
 * Runs the directory dialog on a code page 1251 path, converting to the toolkit's text on the way
 * in and back through UTF-8 on the way out.
 */
#include "shell/vwxfolder.h"

#include <wx/dirdlg.h>

#include "foundation/vcodepage.h"
#include "shell/voptionsmodel.h"
#include "shell/vworkfolder.h"
#include "view/vwxtext.h"

bool BrowseForFolder(wxWindow* owner, vString& folder) {
  folder.removeTrailingSeparator();
  vString start =
      folder.isEmpty() ? GetUserWorkFolder() : vResolveFolder(folder.c_str(), GetUserWorkFolder());
  wxDirDialog dialog(owner, "Текущая директория :", vWxFromCp(start.c_str()),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  folder.assign(vToCp1251(dialog.GetPath().utf8_string()).c_str());
  return true;
}

bool BrowseFolderIntoEdit(wxTextCtrl* edit) {
  // Works on a copy, so a cancelled dialog leaves the edit's text untouched.
  vString folder(vToCp1251(edit->GetValue().utf8_string()).c_str());
  if (!BrowseForFolder(edit, folder)) return false;
  edit->SetValue(vWxFromCp(folder.c_str()));
  return true;
}
