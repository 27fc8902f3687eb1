// The module hot keys as accelerators of the main frame: the data-source
// list registers them through the shell hook, the frame's accelerator table
// holds them beside its own keys, and in the Russian layout a Cyrillic
// letter with its modifiers is taken as the Latin letter on the same key.
// A key's command runs the module switch (vOnModuleHotKey).
#pragma once

#include <vector>

#include <wx/accel.h>
#include <wx/event.h>

#include "shell/vhotkeys.h"

class CMainFrame;

// The commands of the hot keys: the first plus the key's id.
constexpr int kHotKeyCommandFirst = 0x7000;
constexpr int kHotKeyCommandLast = 0x7FFE;

// The toolkit's key code of a virtual-key code; 0 for one it has none for.
int vWxKeyOfVirtualKey(uint32_t virtualKey);

class CFrameHotKeys : public vHotKeyHost {
 public:
  explicit CFrameHotKeys(CMainFrame* frame);
  ~CFrameHotKeys() override;

  // The shell hook: registers or removes a key and renews the accelerators.
  bool set(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey);
  // The frame's own accelerators, kept in the table beside the hot keys.
  void setBase(const std::vector<wxAcceleratorEntry>& entries);
  const vHotKeyTable& table() const { return keys; }
  // The id of the last hot key pressed and what its switch did.
  int32_t lastId() const { return lastKey; }
  vHotKeyResult lastResult() const { return last; }

  bool frameInForeground() override;
  vInfoModule* moduleOfKey(int32_t id) override;
  vInfoModule* currentModule() override;
  bool isActive(vInfoModule* module) override;
  bool activate(vInfoModule* module, vString& error) override;
  void makeCurrent(vInfoModule* module) override;
  void openSearch() override;
  void errorBox(const vString& text) override;

 private:
  void apply();
  void onCommand(wxCommandEvent& event);
  void onCharHook(wxKeyEvent& event);
  void onIdle(wxIdleEvent& event);

  CMainFrame* frame;
  vHotKeyTable keys;
  std::vector<wxAcceleratorEntry> base;
  int32_t lastKey = 0;
  vHotKeyResult last = vHotKeyResult::notHandled;
};
