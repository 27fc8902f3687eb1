// The windows of the workstation, installed as the program installs them:
// the text loaders and the phrase search on the transports' workers, the
// search windows, stored documents, document windows, bookmarks and
// document lists on the main frame, and the document windows' bookmark
// marks from the bookmark store. The program and the window tests that walk
// it as a user does call it once before the first main frame.
#pragma once

#include "docwindows/vwxdocwindow.h"

// The dialogs of those windows that a test answers instead of the user: the
// program's by default.
struct vWorkstationDialogs {
  // Where "Экспорт" of a document, a navigator's tree or a list writes, and
  // where the exported file or a grouped table goes.
  vExportFileAsk exportFile = CExportFileDialog;
  vExportHandOver exported;
};

void vInstallWorkstationWindows(vWorkstationDialogs given = {});
