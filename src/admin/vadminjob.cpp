/*
 * Holds the data of an administration job and words the caption it is listed under. A job takes
 * over its record or single value on construction and makes its caption there from the kind, the
 * module's title and that data. The accessors check index and type, so absent data reads as an
 * empty text or 0. Captions and row icons come from two tables indexed by the kind's number, so
 * both must keep the order of AdminJobKind.
 */
#include "admin/vadminjob.h"

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"

namespace {

// The caption formats by kind (UTF-8; "%s" the module's title unless said).
const char* const kCaptions[jkKindCount] = {
    nullptr,                              // receive: the caller's caption
    "Загрузка в модуль %s файлы : %s",    // module, the files
    "Модификация модуля %s по файлу: %s", // module, the list file
    "Удаление из модуля %s по файлу: %s", // module, the list file
    "Индексация модуля %s", // "Выгрузка индексов модуля %s" with data
    "Очистка модуля %s",
    "Отгрузка пополнения из модуля %s",
    "Отгрузка целого модуля %s",
    "Список исходников модуля %s",
    "Сортировка модуля %s",
    "Генерация страниц модуля %s",
    "Резервное копирование модуля %s",
    "Ожидание времени: %s %s", // the moment's date and time of day
    "Передача файлов",
    "Отгрузка состояния модуля %s",
    "Анализ состояния модуля %s",
    "Формирование информационного поля",
    "Рассчитать поля модуля %s",
    "Список документов для дополнения модуля %s",
};

// Row icons of the kinds.
const int32_t kRowImages[jkKindCount] = {9,  5,  6,  7,  8,  10, 11, 11, 12, 13,
                                         14, 15, 16, 17, 18, 19, 8,  8,  12};

// Null, a parameter of another type and a text without data all give an empty string.
vString textOf(const vPrm* p) {
  vString out;
  if (p && p->getType() == vPrm::typeText && p->getData())
    out.assign(static_cast<const char*>(p->getData()));
  return out;
}

} // namespace

CAdminJob::CAdminJob(AdminJobKind k, vInfoModule* m, bool after)
    : kind(k), module(m), runAfterSuccess(after) {
  caption = makeCaption(kind, module, nullptr, nullptr);
}

// The caption is made from the member, because data is already empty after the move.
CAdminJob::CAdminJob(AdminJobKind k, std::unique_ptr<vPrmList> data, vInfoModule* m, bool after)
    : kind(k), list(std::move(data)), module(m), runAfterSuccess(after) {
  caption = makeCaption(kind, module, list.get(), nullptr);
}

CAdminJob::CAdminJob(AdminJobKind k, std::unique_ptr<vPrm> data, vInfoModule* m, bool after)
    : kind(k), value(std::move(data)), module(m), runAfterSuccess(after) {
  caption = makeCaption(kind, module, nullptr, value.get());
}

// Removing first and inserting at the same index keeps the positions of the other items. With
// three items and i = 2, the removal leaves two and the insert puts the new text last again. The
// caption is not made anew.
void CAdminJob::setListText(int32_t i, const vString& text) {
  if (!list || i < 0 || i >= list->getCount()) return;
  list->removeAndDeleteAt(i);
  list->insert(new vPrm(text), i);
}

vString CAdminJob::valueText() const {
  return textOf(value.get());
}

vString CAdminJob::listText(int32_t i) const {
  if (!list || i < 0 || i >= list->getCount()) return vString();
  return textOf(list->getPrm(i));
}

// A missing item and one of another type both give 0, the same as a stored 0.
int32_t CAdminJob::listInt(int32_t i) const {
  if (!list || i < 0 || i >= list->getCount()) return 0;
  const vPrm* p = list->getPrm(i);
  return p->getType() == vPrm::typeInt ? p->getInt() : 0;
}

// Kind 6 gives image 11, as does kind 7; a number outside the table, such as 19, gives image 4.
int32_t CAdminJob::rowImage(int32_t k) {
  return k >= 0 && k < jkKindCount ? kRowImages[k] : int32_t(jiAfterSuccess);
}

// A null module leaves the title blank. The formats are turned into 1251 before they are filled
// in, because the title and the data texts are not converted here.
vString CAdminJob::makeCaption(AdminJobKind k, vInfoModule* m, const vPrmList* list,
                               const vPrm* value) {
  vString out;
  if (k < 0 || k >= jkKindCount || kCaptions[k] == nullptr) return out;
  vString title;
  if (m) m->getTitle(title);
  const char* format = kCaptions[k];
  switch (k) {
    case jkLoad: {
      const vString files = list && list->getCount() > 0 ? textOf(list->getPrm(0)) : vString();
      out.format(vToCp1251(format).c_str(), title.c_str(), files.c_str());
      break;
    }
    case jkModify:
    case jkRemove:
      out.format(vToCp1251(format).c_str(), title.c_str(), textOf(value).c_str());
      break;
    case jkIndex:
      // The pointer decides, not the content: an empty list already selects the unloading caption.
      out.format(vToCp1251(list || value ? "Выгрузка индексов модуля %s" : format).c_str(),
                 title.c_str());
      break;
    case jkWaitTime: {
      vDateTime moment;
      // The cast brings back moments beyond 2147483647 seconds, reached in January 1969, which a
      // signed int holds as negative: -294967296 becomes 4000000000 again.
      moment.setSeconds(value && value->getType() == vPrm::typeInt ? uint32_t(value->getInt()) : 0);
      out.format(vToCp1251(format).c_str(), moment.formatDate().c_str(),
                 moment.formatTime().c_str());
      break;
    }
    case jkTransferFiles:
    case jkInfoArea:
      out.assign(vToCp1251(format).c_str());
      break;
    default:
      out.format(vToCp1251(format).c_str(), title.c_str());
      break;
  }
  return out;
}
