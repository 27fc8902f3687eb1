#include "shell/vwxconnmenu.h"

#include "connect/vconndialogs.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconndlgs.h"
#include "shell/vwxhotkeys.h"
#include "shell/vwxinfocomp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"

vShortcut vShortcutOfHotKeyWord(uint16_t word) {
  vShortcut key;
  const uint8_t bits = uint8_t(word >> 8);
  if (bits & vHotKeyAlt) key.flags |= 1;
  if (bits & vHotKeyControl) key.flags |= 2;
  if (bits & vHotKeyShift) key.flags |= 4;
  key.key = vWxKeyOfVirtualKey(word & 0xFF);
  return key;
}

bool vFindShortcutOfHotKey(const CMainCommands& commands, uint16_t word, vString& description) {
  description.clear();
  const vShortcut key = vShortcutOfHotKeyWord(word);
  if (key.key == 0) return false;
  const int32_t at = commands.shortcuts().find(key.flags, key.key);
  if (at < 0) return false;
  const int32_t command = commands.shortcuts().entries()[size_t(at)].command;
  const vCommandRow* row = commands.table().find(command);
  if (row && !row->prompt.empty()) description.assign(vToCp1251(row->prompt).c_str());
  return true;
}

vConnWindowHooks vFrameModuleKeys(CMainFrame& frame) {
  vConnWindowHooks keys;
  keys.findShortcut = [&frame](uint16_t word, vString& description) {
    return vFindShortcutOfHotKey(frame.commands(), word, description);
  };
  keys.moduleKeysChanged = [&frame](vInfoModule* module, int32_t, int32_t) {
    if (module == nullptr) return;
    // The old keys go under their ids, the new ones come in; the menus are
    // made again from the shortcut table.
    if (vDataSource* source = module->getDataSource()) {
      source->shell().setHotKey(false, module->getHotKeyId(), 0, 0);
      source->shell().setHotKey(false, module->getFindHotKeyId(), 0, 0);
    }
    module->registerHotKeys(true);
    frame.commands().installShortcuts(frame.commands().shortcuts(), false);
  };
  return keys;
}

void InstallConnectionWindows(CMainFrame* frame) {
  InstallConnectionDialogs(frame->shell());
  // The toolbars refill their module boxes by the button protocol; boxes
  // made outside a toolbar are refilled directly.
  auto toolbars = frame->shell().refreshModuleCombos;
  frame->shell().refreshModuleCombos = [toolbars] {
    if (toolbars)
      toolbars();
    else
      RefillModuleCombos();
  };
  // Opened once the menu has closed: a modal dialog started from inside the
  // menu item's activation (the item chosen by Enter) stayed unmapped under
  // GTK, its modal loop running with nothing shown.
  frame->commands().table().registerHandler(cmModuleSettings, [frame](int32_t) {
    frame->CallAfter(
        [frame] { OpenInfoComponents(frame, frame->usersOpener, vFrameModuleKeys(*frame)); });
  });
}
