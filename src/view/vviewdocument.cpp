#include "view/vviewdocument.h"

void CViewDocument::setModified(bool on) {
  if (modified == on) return;
  modified = on;
  if (onModifiedChanged) onModifiedChanged(on);
}

std::string CViewDocument::title() const {
  const size_t slash = filePath.find_last_of('/');
  std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  if (modified) name += " *";
  return name;
}
