// The modal dialogs running over the main frame. A modal dialog lives on
// its caller's stack while the frame is its parent, which deletes its
// children when it goes: a close of the frame while one runs answers each
// "Отмена" and lets the frame go only once the last has returned; after
// the frame has closed no dialog opens over it (a question posted before,
// such as the connection dialog of a request that failed just then, is
// answered "Отмена" without showing).
#pragma once

#include <wx/modalhook.h>

#include <functional>
#include <vector>

class CFrameModals : public wxModalDialogHook {
 public:
  // allReturned: called once the last dialog running at a cancelAll() has
  // returned from its loop.
  explicit CFrameModals(std::function<void()> allReturned);
  ~CFrameModals() override;

  // Ends every running dialog with wxID_CANCEL, the innermost first, and
  // answers any new one so until they have returned; false when none runs.
  bool cancelAll();
  // From now on a modal dialog answers wxID_CANCEL without showing.
  void refuse() { refusing = true; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  std::function<void()> allReturned;
  std::vector<wxDialog*> open;
  bool waiting = false;
  bool refusing = false;
};
