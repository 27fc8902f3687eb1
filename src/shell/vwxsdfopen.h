// The opener of stored documents (.sdf files, window kind 107): the file
// opens as a page of the main frame in an editable CSdfView, the editor of
// the base view with its command table and context menu.
#pragma once

class CMainFrame;

// Registers the opener (an installer of CMainFrame::addInstaller).
void vInstallSdfEditor(CMainFrame& frame);
