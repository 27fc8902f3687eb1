/*
 * Keeps a stack of the running modal dialogs through the toolkit's modal hook, so that all can be
 * cancelled and the owner told when the last has returned.
 */
#include "shell/vwxframemodals.h"

#include <wx/dialog.h>

#include <algorithm>

CFrameModals::CFrameModals(std::function<void()> returned) : allReturned(std::move(returned)) {
  Register();
}

CFrameModals::~CFrameModals() {
  Unregister();
}

int CFrameModals::Enter(wxDialog* dialog) {
  // Nothing new opens while the frame waits to close or has closed.
  if (refusing || waiting) return wxID_CANCEL;
  open.push_back(dialog);
  return wxID_NONE;
}

void CFrameModals::Exit(wxDialog* dialog) {
  const auto at = std::find(open.rbegin(), open.rend(), dialog);
  // A reverse iterator's base is one element further on, hence the step before erasing.
  if (at != open.rend()) open.erase(std::next(at).base());
  if (open.empty() && waiting) {
    // Cleared before the call, so the callback is not run twice.
    waiting = false;
    if (allReturned) allReturned();
  }
}

bool CFrameModals::cancelAll() {
  if (open.empty()) return false;
  waiting = true;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if ((*it)->IsModal()) (*it)->EndModal(wxID_CANCEL);
  return true;
}
