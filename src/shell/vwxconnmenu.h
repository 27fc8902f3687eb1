// The connection windows' place in the main frame: the command
// "Настройка модулей..." that opens "Информационные компоненты", the login
// and connection dialogs of the request road, and the refill of the module
// boxes. Called once by the main frame after its command table is made.
#pragma once

#include "shell/vcommandtable.h"

class CMainFrame;

// The command's id in this toolkit (see vWindowIdOfCommand).
inline int vIdInfoComponents() {
  return vWindowIdOfCommand(cmModuleSettings);
}

void InstallConnectionWindows(CMainFrame* frame);
