// The texts of the connection windows that are known by their ids: the
// server-management progress lines, the hint and error texts of the
// connection dialogs, the button texts of the information components. The
// worker procedures report these ids; the windows show the text.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

enum vConnTextId : int32_t {
  ctUnknownError = 153,     // "Неизвестная ошибка."
  ctBadModuleFolder = 367,  // "Укажите корректный путь к файлам БД."
  ctOffLine = 392,          // "Off-line"
  ctOnLine = 394,           // "On-line"
  ctConnectingServer = 832, // "Попытка соединения с сервером..."
  ctTryingService = 833, // "Сервер не найден. Попытка соединения с сервисом..."
  ctServerFound = 834,    // "Сервер найден. Запрос к серверу..."
  ctServiceFound = 835,   // "Сервис найден. Запрос к сервису..."
  ctNotFound = 836,       // "Сервер не найден по данному адресу."
  ctStatusReceived = 837, // "Статус сервера получен."
  ctServerStopped = 838,  // "Сервер остановлен."
  ctServerStarted = 839,  // "Сервер стартовал."
  ctNoKeyDescription = 20776,
  ctSyncRunning =
      61891, // "Операция синхронизации с удаленным источником не завершена. Прервать ее?"
};

// The text of the id in code page 1251; empty for an unknown id.
vString vConnText(int32_t id);
