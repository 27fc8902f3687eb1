/*
 * Asks for a module picture only when both element and fetch exist.
 */
#include "shell/vbaseview.h"

bool CBaseView::createPictureWindow(vPictureElement* element) {
  return element && fetch && fetch(this, element);
}
