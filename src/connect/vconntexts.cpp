/*
 * Maps the numeric ids of the connection windows' texts to strings, kept here in UTF-8 and
 * converted to code page 1251 on each lookup.
 */
#include "connect/vconntexts.h"

#include "foundation/vcodepage.h"

namespace {

struct Text {
  int32_t id;
  const char* utf8;
};

// The table is searched from the top, so its order is free, but an id entered twice would yield
// only its first text. A new id in the header needs a row here, or vConnText returns an empty
// string.
const Text kTexts[] = {
    {ctUnknownError, "Неизвестная ошибка."},
    {ctBadModuleFolder, "Укажите корректный путь к файлам БД."},
    {ctOffLine, "Off-line"},
    {ctOnLine, "On-line"},
    {ctConnectingServer, "Попытка соединения с сервером..."},
    {ctTryingService, "Сервер не найден. Попытка соединения с сервисом..."},
    {ctServerFound, "Сервер найден. Запрос к серверу..."},
    {ctServiceFound, "Сервис найден. Запрос к сервису..."},
    {ctNotFound, "Сервер не найден по данному адресу."},
    {ctStatusReceived, "Статус сервера получен."},
    {ctServerStopped, "Сервер остановлен."},
    {ctServerStarted, "Сервер стартовал."},
    {ctNoKeyDescription,
     "Нет описания данной горячей клавиши, хотя есть команда, вызываемая по ней. Не рекомендуем "
     "использовать данную горячую клавишу."},
    {ctSyncRunning, "Операция синхронизации с удаленным источником не завершена. Прервать ее?"},
};

} // namespace

vString vConnText(int32_t id) {
  for (const Text& t : kTexts)
    if (t.id == id) return vString(vToCp1251(t.utf8).c_str());
  return vString();
}
