/*
 * Turns registered module hot keys into commands of the main frame. set and setBase each change
 * one of two lists, and apply then rebuilds the frame's accelerator table from both. A pressed key
 * comes back either as a menu command in the hot-key range or, for a Cyrillic letter with Ctrl or
 * Alt, through onCharHook; both paths end in vOnModuleHotKey, which gets this object as its host.
 * The host methods at the end answer from the frame, the data sources and the active modules.
 */
#include "shell/vwxhotkeys.h"

#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"

#include <wx/aui/auibook.h>

namespace {

struct KeyPair {
  uint32_t virtualKey;
  int key;
};

// Virtual keys other than digits, letters, function and keypad keys.
const KeyPair kOtherKeys[] = {
    {0x08, WXK_BACK},  {0x09, WXK_TAB},    {0x0D, WXK_RETURN},   {0x1B, WXK_ESCAPE},
    {0x20, WXK_SPACE}, {0x21, WXK_PAGEUP}, {0x22, WXK_PAGEDOWN}, {0x23, WXK_END},
    {0x24, WXK_HOME},  {0x25, WXK_LEFT},   {0x26, WXK_UP},       {0x27, WXK_RIGHT},
    {0x28, WXK_DOWN},  {0x2D, WXK_INSERT}, {0x2E, WXK_DELETE},   {0xBA, ';'},
    {0xBB, '='},       {0xBC, ','},        {0xBD, '-'},          {0xBE, '.'},
    {0xBF, '/'},       {0xC0, '`'},        {0xDB, '['},          {0xDC, '\\'},
    {0xDD, ']'},       {0xDE, '\''},
};

int accelFlags(uint32_t modifiers) {
  int flags = wxACCEL_NORMAL;
  if (modifiers & vModAlt) flags |= wxACCEL_ALT;
  if (modifiers & vModControl) flags |= wxACCEL_CTRL;
  if (modifiers & vModShift) flags |= wxACCEL_SHIFT;
  return flags;
}

// The virtual key of a key's unshifted character (a Latin capital or
// punctuation); 0 when none.
uint32_t virtualKeyOfChar(uint32_t c) {
  // Digits and Latin capitals have the same codes as their virtual keys. Small letters do not, and
  // get 0.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return c;
  // The table also holds toolkit codes above ASCII, such as the arrows; the 0x80 limit keeps a
  // character of the same number from matching one.
  for (const KeyPair& k : kOtherKeys)
    if (k.key == int(c) && c < 0x80) return k.virtualKey;
  return 0;
}

} // namespace

int vWxKeyOfVirtualKey(uint32_t vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return int(vk);
  // Function and keypad keys run consecutively in both codings, so the offset carries over: 0x74
  // gives WXK_F1 + 4, which is F5.
  if (vk >= 0x70 && vk <= 0x87) return WXK_F1 + int(vk - 0x70);
  if (vk >= 0x60 && vk <= 0x69) return WXK_NUMPAD0 + int(vk - 0x60);
  for (const KeyPair& k : kOtherKeys)
    if (k.virtualKey == vk) return k.key;
  return 0;
}

CFrameHotKeys::CFrameHotKeys(CMainFrame* owner) : frame(owner) {
  frame->Bind(wxEVT_MENU, &CFrameHotKeys::onCommand, this, kHotKeyCommandFirst, kHotKeyCommandLast);
  frame->Bind(wxEVT_CHAR_HOOK, &CFrameHotKeys::onCharHook, this);
  frame->Bind(wxEVT_IDLE, &CFrameHotKeys::onIdle, this);
}

void CFrameHotKeys::onIdle(wxIdleEvent& event) {
  event.Skip();
  // Keys reach the accelerators only through a focused window: while the
  // frame is the active window and nothing in it has the focus (no child is
  // open), the children's notebook takes it, once the splash, which holds
  // the keyboard while it shows, is gone.
  if (!frame->IsActive() || CSplashWnd::current() != nullptr || frame->children() == nullptr)
    return;
  frame->children()->SetCanFocus(true);
  wxWindow* focus = wxWindow::FindFocus();
  if (focus == nullptr || wxGetTopLevelParent(focus) != frame) frame->children()->SetFocus();
}

// The frame is used here, so it must outlive this object. Each Unbind repeats its Bind's
// arguments, by which the toolkit finds the handler.
CFrameHotKeys::~CFrameHotKeys() {
  frame->Unbind(wxEVT_MENU, &CFrameHotKeys::onCommand, this, kHotKeyCommandFirst,
                kHotKeyCommandLast);
  frame->Unbind(wxEVT_CHAR_HOOK, &CFrameHotKeys::onCharHook, this);
  frame->Unbind(wxEVT_IDLE, &CFrameHotKeys::onIdle, this);
}

bool CFrameHotKeys::set(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey) {
  // The largest id that fits is 0xFFE, since 0x7000 + 0xFFE is 0x7FFE. Removal skips both checks.
  if (on && (vWxKeyOfVirtualKey(virtualKey) == 0 || kHotKeyCommandFirst + id > kHotKeyCommandLast))
    return false;
  if (!keys.set(on, id, modifiers, virtualKey)) return false;
  apply();
  return true;
}

void CFrameHotKeys::setBase(const std::vector<wxAcceleratorEntry>& entries) {
  base = entries;
  apply();
}

void CFrameHotKeys::apply() {
  // The table is built anew on each change, the frame's own keys first.
  std::vector<wxAcceleratorEntry> all = base;
  for (const vHotKey& k : keys.keys())
    all.emplace_back(accelFlags(k.modifiers), vWxKeyOfVirtualKey(k.virtualKey),
                     kHotKeyCommandFirst + k.id);
  frame->SetAcceleratorTable(wxAcceleratorTable(int(all.size()), all.data()));
}

void CFrameHotKeys::onCommand(wxCommandEvent& event) {
  // The inverse of apply: command 0x7005 is key 5.
  lastKey = event.GetId() - kHotKeyCommandFirst;
  last = vOnModuleHotKey(lastKey, *this);
}

void CFrameHotKeys::onCharHook(wxKeyEvent& event) {
  // A Russian letter with a modifier: the key of the Latin layout.
  const uint32_t latin = vLatinKeyOfCyrillic(uint32_t(event.GetUnicodeKey()));
  // Shift alone does not count, since it only types a capital letter.
  if (latin != 0 && (event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT)) != 0) {
    uint32_t modifiers = 0;
    if (event.AltDown()) modifiers |= vModAlt;
    if (event.ControlDown()) modifiers |= vModControl;
    if (event.ShiftDown()) modifiers |= vModShift;
    if (int32_t id = keys.find(modifiers, virtualKeyOfChar(latin)); id != 0) {
      lastKey = id;
      last = vOnModuleHotKey(id, *this);
      return;
    }
  }
  // Reached when no hot key matched, so the key goes on to the focused control.
  event.Skip();
}

bool CFrameHotKeys::frameInForeground() {
  return frame->IsActive();
}

vInfoModule* CFrameHotKeys::moduleOfKey(int32_t id) {
  return vDataSources() ? vDataSources()->findModuleByHotKey(id) : nullptr;
}

vInfoModule* CFrameHotKeys::currentModule() {
  return vActiveModules().getCurrent();
}

bool CFrameHotKeys::isActive(vInfoModule* module) {
  return vActiveModules().contains(module);
}

bool CFrameHotKeys::activate(vInfoModule* module, vString& error) {
  vDataSourceList* list = vDataSources();
  if (list == nullptr) return false;
  // The sources stand still during activation and start again whether it succeeded or not; the
  // error text is fetched before that.
  list->stopAll();
  const bool ok = module->activate();
  if (!ok && module->getDataSource()) module->getDataSource()->getErrorText(error, true);
  list->startAll();
  frame->ConnectAllServers();
  return ok;
}

void CFrameHotKeys::makeCurrent(vInfoModule* module) {
  vActiveModules().setCurrentById(int32_t(module->getId()));
  frame->shell().refillModuleBoxes();
  if (vDataSources()) vDataSources()->save();
}

void CFrameHotKeys::openSearch() {
  if (!frame->kinds().isRegistered(wkSearch)) return;
  vOpenRequest search;
  search.kind = wkSearch;
  frame->kinds().open(search);
}

void CFrameHotKeys::errorBox(const vString& text) {
  frame->askBox(text.c_str(), vMbIconError);
}
