/*
 * Follows one drag from press to release, comparing positions in screen coordinates. The source
 * calls beginTracking(), then onMouseMove() for each move, and must ask targetAt() before
 * endTracking(), because without tracking it returns null.
 */
#include "shell/vdragdrop.h"

CDragDropTarget* CDragDropManager::findTarget(vWindowHandle window) {
  if (!window) return nullptr;
  for (CDragDropTarget* t : targets)
    if (t->window() == window) return t;
  return nullptr;
}

void CDragDropManager::beginTracking(vPoint32 client) {
  if (targets.empty() || !seam) return;
  vPoint32 p = seam->toScreen(owner, client);
  vPoint32 d = seam->dragDistance();
  left = p.x - d.x;
  top = p.y - d.y;
  right = p.x + d.x;
  bottom = p.y + d.y;
  tracking = true;
  insideThreshold = true;
  seam->capture(owner);
}

bool CDragDropManager::onMouseMove(vPoint32 client) {
  if (!tracking) return false;
  vPoint32 p = seam->toScreen(owner, client);
  vWindowHandle under = seam->windowAt(p);
  if (CDragDropTarget* target = findTarget(under)) {
    if (target->onDragOver()) seam->setCursor(curDropAllowed);
    return true;
  }
  // Runs on each move that is over no target, so onDragLeave() must tolerate repeated calls.
  for (CDragDropTarget* t : targets) t->onDragLeave();
  if (under == owner) {
    const bool inside = p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    // Once the pointer has left the rectangle the flag stays false, so coming back keeps the
    // dragging cursor. With a press at x 100 and distance 4, 96 to 103 count as inside.
    if (insideThreshold && inside) return true;
    insideThreshold = false;
    seam->setCursor(curDragging);
  } else {
    insideThreshold = false;
    seam->setCursor(curDropRefused);
  }
  return true;
}

CDragDropTarget* CDragDropManager::targetAt(vPoint32 client) {
  if (!tracking) return nullptr;
  return findTarget(seam->windowAt(seam->toScreen(owner, client)));
}

void CDragDropManager::endTracking() {
  for (CDragDropTarget* t : targets) t->onDragLeave();
  if (seam) {
    seam->release(owner);
    seam->setCursor(curArrow);
  }
  tracking = false;
}
