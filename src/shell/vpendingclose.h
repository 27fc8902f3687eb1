// The close under way in the main frame (closing the program, "Закрыть
// все"): while the frame asks its child windows, the action that asked is
// kept here. A window that cannot close at once (an edited document waiting
// for its save and unlock) takes a copy when asked and runs it once it has
// closed, so the action goes on; the frame empties the record afterwards.
#pragma once

#include <functional>

std::function<void()>& vPendingCloseRequest();

// Sets the record for its lifetime.
class vPendingCloseScope {
 public:
  explicit vPendingCloseScope(std::function<void()> action) {
    vPendingCloseRequest() = std::move(action);
  }
  ~vPendingCloseScope() { vPendingCloseRequest() = nullptr; }
  vPendingCloseScope(const vPendingCloseScope&) = delete;
  vPendingCloseScope& operator=(const vPendingCloseScope&) = delete;
};
