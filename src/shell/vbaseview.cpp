#include "shell/vbaseview.h"

std::function<bool(vView*, vPictureElement*)>& vBaseViewPictureFetch() {
  static std::function<bool(vView*, vPictureElement*)> fetch;
  return fetch;
}

bool CBaseView::createPictureWindow(vPictureElement* element) {
  auto& fetch = vBaseViewPictureFetch();
  return element && fetch && fetch(this, element);
}
