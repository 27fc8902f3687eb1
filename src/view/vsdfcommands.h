// The editor commands of the host view: one table of (id, menu text,
// action, enable and check rule) that the menus, the context menu, the
// accelerators and the tests all read.
//
// CSdfView (vwxsdfview.h) builds its menus from this table and routes every
// command id here; a window-free host (vSdfCommandHost) gives the commands
// the view, the focus and the dialogs, so the rules run headless.
#pragma once

#include <cstdint>
#include <vector>

#include "view/vdraw.h"

class vTableProperties;
class vView;

enum vSdfCommandId : int32_t {
  cmdInsertTable = 32901,
  cmdTableProperties = 32948,
  cmdRowProperties = 32925,
  cmdColumnProperties = 32926,
  cmdCellProperties = 32927,
  cmdPasteTableProperties = 33151,
  cmdDeleteTable = 32902,
  cmdAddRow = 32881,
  cmdDeleteRow = 32883,
  cmdAddColumn = 32882,
  cmdDeleteColumn = 32884,
  cmdMergeRight = 32885,
  cmdMergeDown = 32886,
  cmdSplitCells = 32887,
  cmdBorderLeft = 33043,
  cmdBorderRight = 33044,
  cmdBorderTop = 33045,
  cmdBorderBottom = 33046,
  cmdBorderAll = 33047,
  cmdAlignLeft = 33067,
  cmdAlignCentre = 33065,
  cmdAlignRight = 33066,
  cmdInsertRule = 32911,
  cmdPageBreak = 33165,
  cmdStyleDocumentTitle = 33049,
  cmdStyleSectionTitle = 33048,
  cmdStyleCentred = 33050,
  cmdStyleNormal = 33051,
  cmdStyleRight = 33059,
  cmdStyleMonospaced = 33052,
  cmdLevelNone = 33057,
  cmdLevel1 = 33053,
  cmdLevel2 = 33054,
  cmdLevel3 = 33055,
  cmdLevel4 = 33056,
  cmdLevel5 = 33119,
  cmdLevel6 = 33120,
  cmdLevel7 = 33121,
  cmdHiddenContentsItem = 32915,
  cmdFormattingMarks = 32913,
  cmdUndo = 57643,
  cmdCut = 57635,
  cmdCopy = 57634,
  cmdPaste = 57637,
  cmdPasteSpecial = 57639,
  cmdDelete = 57632,
  cmdSelectAll = 32830,
  cmdCopyTable = 33071,
  cmdSelectTable = 33073,
  cmdDeleteLink = 33080,
  cmdFontColour = 33123,
  cmdAutoColour = 33133,
  cmdBold = 33124,
  cmdItalic = 33125,
  cmdUnderline = 33126,
  cmdInsertObject = 57856,
  cmdObjectProperties = 57860,
  cmdEndObjectEdit = 844,
};

struct vCommandState {
  bool enabled = false;
  bool checked = false;
  bool operator==(const vCommandState&) const = default;
};

// What the commands need of the window that hosts the view.
class vSdfCommandHost {
 public:
  virtual ~vSdfCommandHost() = default;
  // The hosted view, or null (then every command does nothing and is off).
  virtual vView* getView() = 0;
  // Whether the keyboard focus is in the view.
  virtual bool hasFocus() = 0;
  // The table dialog over d (preset already); true when confirmed.
  virtual bool showTableDialog(vTableProperties& d) = 0;
  // The colour dialog starting at colour (the custom colours are those of
  // the view settings); true when confirmed.
  virtual bool chooseColour(vColour& colour) = 0;
  // The paste-special dialog over the clipboard kinds on offer: the chosen
  // kind, or -1.
  virtual int32_t choosePasteKind(const std::vector<int32_t>& kinds) = 0;
  // The zoom dialog of an embedded item (10 to 500 per cent); true when
  // confirmed.
  virtual bool chooseZoom(int32_t& percent) = 0;
  // The derived view's delete-link hook.
  virtual void deleteLink() {}
};

struct vSdfCommand {
  int32_t id;
  const char* text; // UTF-8, as the menu shows it
  void (*run)(vSdfCommandHost& host, int32_t id);
  vCommandState (*state)(vSdfCommandHost& host, int32_t id);
};

// Every command, in menu order.
const std::vector<vSdfCommand>& vSdfCommands();
const vSdfCommand* vFindSdfCommand(int32_t id);
// The state of a command; off for an unknown id.
vCommandState vSdfCommandState(vSdfCommandHost& host, int32_t id);
// Runs a command when it is enabled; false when it was not run.
bool vRunSdfCommand(vSdfCommandHost& host, int32_t id);
// The clipboard kinds that paste special offers, those present first.
std::vector<int32_t> vPasteSpecialKinds();
