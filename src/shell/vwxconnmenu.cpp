#include "shell/vwxconnmenu.h"

#include "connect/vshellhooks.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconndlgs.h"
#include "shell/vwxinfocomp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"

void InstallConnectionWindows(CMainFrame* frame) {
  InstallConnectionDialogs();
  // The toolbars' module box keeps its own refill; the dialogs' boxes join it.
  auto toolbars = vShellHooks().refreshModuleCombos;
  vShellHooks().refreshModuleCombos = [toolbars] {
    if (toolbars) toolbars();
    RefillModuleCombos();
  };
  frame->commands().table().registerHandler(cmModuleSettings,
                                            [frame](int32_t) { OpenInfoComponents(frame); });
}
