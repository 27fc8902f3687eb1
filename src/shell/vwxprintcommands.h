// The print commands of the main frame for the active document window:
// "Печать...", "Просмотр печати" and "Показать страницы".
//
// The active child of the frame's notebook is asked for the base view it
// shows (a view canvas, itself or inside it); the commands print, preview
// or paginate that view (vwxprint.h). Children without a base view leave
// the commands doing nothing.
#pragma once

#include <wx/string.h>

class CMainFrame;
class vView;
class wxWindow;

// The base view of the active child and its title; null when it has none.
vView* vActiveChildView(CMainFrame& frame, wxString* title = nullptr);
// Whether the active child shows its pages (the check of "Показать
// страницы").
bool vActiveChildShowsPages(CMainFrame& frame);
// Registers the three commands' handlers and the default print target.
void vRegisterPrintCommands(CMainFrame& frame);
