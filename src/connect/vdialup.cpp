/*
 * Keeps the phone-book entries and the open connections in two lists owned here, and answers
 * whether dialling or hanging up is possible. The availability check is fixed to false, so loading
 * fails and enumeration creates both lists without entries. The query functions treat a missing
 * list like an empty one, so they also work before enumeration and after shutdown. Shutdown
 * belongs last, because it writes the entries to the profile and then drops both lists.
 */
#include "connect/vdialup.h"

#include <cstdio>
#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"

namespace {

std::unique_ptr<vRasEntryList> entries;
std::unique_ptr<vRasEntryList> connections;

} // namespace

vRasEntry::vRasEntry(const char* entryName) : name(entryName ? entryName : "") {}

void vRasEntry::load(vIniFile* profile) {
  if (!profile) return;
  const vString value = profile->getString("DialSection", name.c_str(), "");
  int count = 0, flag = 0;
  // Both numbers must parse, or neither is taken: "3 1" gives 3 uses and dial flag 1, while "3"
  // alone or an empty value leaves the fields as they were.
  if (std::sscanf(value.c_str(), "%d %d", &count, &flag) == 2) {
    uses = count;
    dial = flag;
  }
}

void vRasEntry::save(vIniFile* profile) const {
  if (!profile) return;
  vString value;
  value.format("%d %d", uses, dial);
  profile->setString("DialSection", name.c_str(), value.c_str());
}

vRasEntryList::vRasEntryList() : vSortedArray(10, 10) {
  setAllowDuplicates(true);
}

int vRasEntryList::compare(const void* a, const void* b) {
  // The cast goes through vStatus because the pointer arrives untyped: the step from base to
  // vRasEntry is then made by the compiler with the right offset.
  const auto* x = static_cast<const vRasEntry*>(static_cast<const vStatus*>(a));
  const auto* y = static_cast<const vRasEntry*>(static_cast<const vStatus*>(b));
  return x->getUseCount() < y->getUseCount() ? -1 : (x->getUseCount() > y->getUseCount() ? 1 : 0);
}

// The list is ordered by use count, not by name, so this scans from the start; of equal names the
// one at the lowest index is returned.
vRasEntry* vRasEntryList::findByName(const char* text) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (entry(i)->getName() == text) return entry(i);
  return nullptr;
}

bool rasIsAvailable() {
  return false;
}

bool rasLoad() {
  return rasIsAvailable();
}

void rasEnumerate() {
  entries = std::make_unique<vRasEntryList>();
  connections = std::make_unique<vRasEntryList>();
  // Without the service there is no phone book to read.
}

void rasEnumConnections(bool countUse) {
  if (!connections) connections = std::make_unique<vRasEntryList>();
  connections->deleteAll();
}

void rasConnect() {
  if (!rasIsAvailable()) return;
}

void rasHangUp() {
  if (!connections || connections->getCount() == 0) return;
}

void rasShutdown(vIniFile* profile) {
  // Saving has to precede the resets, which destroy the entries.
  if (entries)
    for (int32_t i = 0; i < entries->getCount(); ++i) entries->entry(i)->save(profile);
  entries.reset();
  connections.reset();
}

bool rasHasConnections() {
  return connections && connections->getCount() > 0;
}

bool rasHasEntries() {
  return entries && entries->getCount() > 0;
}

// The list stays owned here: the pointer dangles after rasShutdown or another rasEnumerate.
vRasEntryList* rasEntries() {
  return entries.get();
}

bool rasCanConnect(bool dialSwitch) {
  return dialSwitch && rasHasEntries() && !rasHasConnections();
}

bool rasCanHangUp(bool dialSwitch) {
  return dialSwitch && rasHasConnections();
}

vString rasStateText(int32_t state) {
  static const char* const first[] = {"Открытие порта ...",
                                      "Порт открыт",
                                      "Набор номера ...",
                                      "Набор номера завершен",
                                      "Все соединения установлены",
                                      "Проверка доступа ...",
                                      "Сообщение проверки доступа",
                                      "Повторная попытка проверки доступа",
                                      "Требуется ответ",
                                      "Требуется изменение пароля",
                                      "Началась согласование параметров соединения",
                                      "Проверка скорости соединения",
                                      "Проверка доступа закончена",
                                      "Началась повторная проверка доступа",
                                      "Доступ разрешен",
                                      "Подготовка к ответу",
                                      "Ожидание сброса модема",
                                      "Ожидание ответа"};
  static const char* const paused[] = {"Интерактивно", "Повторите проверка доступа", "Ответ принят",
                                       "Срок действия пароля истек"};
  static const char* const done[] = {"Соединение установлено", "Соединение разорвано"};
  const char* text = "Неизвестная ошибка соединения";
  // Each range is shifted to index its own table, so 0x1002 gives paused[2]. Numbers between the
  // ranges, and negative ones, keep the unknown-error text. A new text needs its range widened
  // too.
  if (state >= 0 && state <= 17)
    text = first[state];
  else if (state >= 0x1000 && state <= 0x1003)
    text = paused[state - 0x1000];
  else if (state == 0x2000 || state == 0x2001)
    text = done[state - 0x2000];
  return vString(vToCp1251(text).c_str());
}
