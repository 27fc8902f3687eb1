// The connection windows' place in the main frame: the command
// "Настройка модулей..." that opens "Информационные компоненты", the login
// and connection dialogs of the request road, and the refill of the module
// boxes. Called once by the main frame after its command table is made.
#pragma once

#include <cstdint>

#include "connect/vconndialogs.h"
#include "foundation/vstring.h"
#include "shell/vcommandtable.h"
#include "shell/vshortcuts.h"

class CMainCommands;
class CMainFrame;

// The command's id in this toolkit (see vWindowIdOfCommand).
inline int vIdInfoComponents() {
  return vWindowIdOfCommand(cmModuleSettings);
}

void InstallConnectionWindows(CMainFrame* frame);

// What the frame gives the module dialogs it opens: the shortcut check of a
// hot key against its table and its answer to a module's new keys (the
// accelerators and menus made again). The dialogs are modal over the frame,
// which outlives them.
vConnWindowHooks vFrameModuleKeys(CMainFrame& frame);

// A hot-key word (low byte the virtual key; Shift 1, Ctrl 2, Alt 4 above)
// as a shortcut of the shortcut file.
vShortcut vShortcutOfHotKeyWord(uint16_t word);
// Whether the frame's shortcut table gives the key to a command: true with
// the command's name (empty when it has none).
bool vFindShortcutOfHotKey(const CMainCommands& commands, uint16_t word, vString& description);
