/*
 * Looks an administration text up in a sorted UTF-8 table and converts it to code page 1251,
 * leaving ids the table lacks to the program's string table.
 */
#include "admin/vadmintexts.h"

#include <algorithm>
#include <iterator>

#include "foundation/vcodepage.h"
#include "shell/vstringtable.h"

namespace {

struct Entry {
  uint32_t id;
  const char* text; // UTF-8
};

// Sorted by id.
constexpr Entry kTexts[] = {
    {407, "Загрузка документов в модуль %s"},
    {408, "Модификация документов модуля %s"},
    {411, "Удаление документов из модуля %s"},
    {412, "Обработано %lu (%lu успешно ) документов."},
    {418, "Загружается %lu документ."},
    {420, "Модифицировано %lu документ."},
    {421, "Удалено %lu документ."},
    {817, "Администрирование модулей"},
    {821, "Операции над модулем"},
};

} // namespace

vString vAdminString(uint32_t id) {
  // The binary search relies on ascending ids: 412 is found, while 413 lands on 418, fails the
  // equality test and goes to vLoadString.
  auto at = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                             [](const Entry& e, uint32_t key) { return e.id < key; });
  if (at != std::end(kTexts) && at->id == id) return vString(vToCp1251(at->text).c_str());
  return vLoadString(id);
}
