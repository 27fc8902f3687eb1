/*
 * Builds the rights text in UTF-8 and converts it to 1251 once; without the read right, the other
 * rights are not listed.
 */
#include "admin/vadminpage.h"

#include "foundation/vcodepage.h"

vString vModuleRightsText(const vModuleRightsView& v) {
  std::string text = "Пользователь : " + vFromCp1251(v.login.c_str()) + "\nПрава: ";
  if (v.read) {
    text += "чтение ";
    if (v.write) text += "редактирование ";
    if (v.admin) text += "администрирование ";
    if (v.attach) text += "аттачи ";
  } else {
    text += "Нет ";
  }
  text += "\n";
  return vString(vToCp1251(text).c_str());
}
