// Error handler, entry check and argument checks of the engine.
#include "recorddb/dbstatus.h"
#include "recorddb/dbtask.h"

#include "foundation/vcodepage.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Keeps the engine's shared status and task state, turns status codes into messages, and checks
// the numbers callers pass. A call first goes through dbEnter, which clears the status and makes
// the requested database current; the record, set and field checks then read that database's entry
// and turn a caller's number into an index into the combined tables. A failed check ends in
// d_reporterror, which delivers the message, stores the code in d_status and returns it, so a
// caller can pass the result straight on.
int d_status = 0;

namespace {

// Starts without its defaults; dbEnter fills them in on first use, while dbTask() hands the object
// out as it stands.
DbTask g_task;

struct ErrorText {
  int code;
  const char* text;
};

// Texts in UTF-8; they are turned into code page 1251 when reported.
const ErrorText kUserErrors[] = {
    {-1, "БД не открыта"},
    {-2, "Некорректный набор"},
    {-3, "Некорректная запись"},
    {-4, "Некорректная БД"},
    {-5, "Некорректное имя поля"},
    {-6, "Некорректный DB_ADDR"},
    {-7, "Нет текущей записи"},
    {-8, "У набора нет текущего владельца"},
    {-9, "У набора нет текущего члена"},
    {-10, "Требуется значение ключа"},
    {-11, "Некорретный тип lock"},
    {-12, "Запись - владелец непустого набора(ов)"},
    {-13, "Запись - член набора(ов)"},
    {-14, "Запись уже член набора"},
    {-15, "Поле - составной ключ"},
    {-16, "Запись не включена в набор"},
    {-17, "Поле не ключевое"},
    {-18, "Тип записи не владелец набора"},
    {-19, "Тип записи не член набора"},
    {-20, "Ошибка в d_setpages (БД уже открыта или некорректный параметр)"},
    {-21, "Кривой файл словаря ( .dbd )"},
    {-22, "Попытка удалить системную запись"},
    {-23, "Попытка заблокироватьь уже заблокированную запись"},
    {-24, "Попытка доступа к незаблокированному набору/записи"},
    {-25, "ID транзакции не поддерживается"},
    {-26, "Транзакция уже активна"},
    {-27, "Транзакция не активна"},
    {-28, "Невозможно начать транзакцию. Файлы блокированы"},
    {-29, "Невозможно снять блокировку в транзакции"},
    {-30, "Изменено слишком много страниц БД"},
    {-31, "Невозможно изменить БД вне транзакции"},
    {-32, "Требуется эксклюзивный доступ к БД"},
    {-33, "Локировка записи на Static файл не возможна"},
    {-34, "Некорректный или дублируемый ID пользователя"},
    {-35, "Имя БД, путь или имя файла слишком длинные"},
    {-36, "invalid file number was passed to d_renfile"},
    {-37, "Поле не опциональный ключ"},
    {-38, "Поле не определено в типе текущей записи"},
    {-39, "Запись/поле имеет/входит в составной ключ"},
    {-40, "Некорректный номер типа записи или набора"},
    {-41, "Запись/набор без временных отметок"},
    {-42, "Ошибочный DBUSERID (есть недопустимые символы)"},
    {-43, "NetBIOS не обнаружен"},
    {-44, "Плохой # элемента в DBDPATH"},
    {-45, "Плохой # элемента в DBFPATH"},
    {-46, "Нет текущего типа записи"},
    {-47, "Плохая таблица сортировки (.CTB)"},
    {-48, "БД не закрыта"},
    {-49, "Плохой указатель"},
    {-50, "Плохой внутренний ID"},
    {-51, "Плохой тип сети для LMC"},
    {-52, "Некорректный идентификатор задачи"},
    {-53, "Lock Manager Communication не проинициализирована"},
    {-54, "Опция не поддерживается в данной версии"},
};

const ErrorText kSystemErrors[] = {
    {-900, "ошибка записи на диск. Возможно, на диске нет места"},
    {-901, "системная ошибка"},
    {-902, "плохая страница"},
    {-903, "не работает файл в dio"},
    {-904, "не хватает памяти"},
    {-905, "ошибка открытия файла"},
    {-906, "нет доступа к taf-файлу"},
    {-907, "ошибка taf/log файла"},
    {-908, "непоследовательные блокировки базы"},
    {-909, "превышен лимит на количество записей в файле"},
    {-910, "ключевой файл непоследователен"},
    {-911, "слишком много пользователей"},
    {-912, "ошибка позиционирования в базе"},
    {-913, "ошибка спецификации файла"},
    {-914, "ошибка чтения из базы"},
    {-915, "ошибка синхронизации LM"},
    {-916, "точка останова в отладке"},
    {-917, "ошибка в сети"},
    {-918, "произойдет автовосстановление"},
    {-919, "ошибка записи в базу"},
    {-920, "LM не установлен"},
    {-921, "DBUSERID уже занят"},
    {-922, "LM занят"},
    {-923, "попытка захвата discarded памяти"},
    {-924, "Ошибка открытия семафора"},
    {-925, "сетевые SEND или RECEIVE таймаут"},
    {-926, "сетевой сеанс завершен"},
    {-927, ""},
    {-928, "сетевые ресурсы не доступны"},
    {-929, "открытие сетевого сеанса отвергнуто"},
    {-930, "сетевое имя не найдено"},
    {-931, "сетевое имя уже есть"},
    {-932, "сетевое имя is deregistered, но не доступно"},
    {-933, "сетевой сеанс закончился ненормально"},
    {-934, "слишком много неверных сетевых комманд"},
    {-935, ""},
    {-936, "ошибка аппаратуры сети"},
    {-937, "ошибка закрытия файла"},
    {-938, "Sorquent не слинкован с rurur.dll"},
    {-939, "невозможно обновить файл, открытый как READONLY"},
    {-940, "файл используется"},
    {-941, "share не загружено"},
    {-942, "необходимо выполнять в защищенном режиме"},
    {-943, "восстановление не выполнено"},
    {-944, "TAF файл предназначен для другого режима работы"},
    {-945, "Блок ввод/вывода файлов должен быть кратен 512"},
    {-946, "файлы БД заняты другим приложением"},
};

// Longest text the handler passes on (in characters of code page 1251).
constexpr size_t kTextMax = 54;

// Holds only the latest message that had neither a callback nor a hook to go to. It stays until
// the next such message or an explicit clear; a successful call does not empty it.
std::string g_lastEngineError;
DbEngineErrorHook g_engineHook = nullptr;

// Linear search; nullptr means the code has no entry, which dbErrorText turns into an empty text.
const char* findText(const ErrorText* table, size_t n, int code) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return table[i].text;
  return nullptr;
}

// Replaces the whole task, so anything stored in it earlier is lost. It therefore has to run
// before any setting is made, and the initialised flag keeps dbEnter from running it twice.
void setDefaults(DbTask& t) {
  t = DbTask{};
  t.initialised = true;
  t.options = DBO_DELCHAIN | DBO_TRLOG;
  // With -1 here, the first switch in dbEnter has no previous database whose current record must
  // be saved.
  t.currDb = t.defaultDb = -1;
  t.lockTimeout = 10;
  t.lockMgrInUse = true;
  t.maxOpen = 8;
  t.handles.assign(20, DbHandleSlot{});
  t.backoff = 0.01;
  t.dataPages = 16;
  t.indexPages = 4;
  std::srand(unsigned(std::time(nullptr)));
}

} // namespace

DbTask& dbTask() {
  return g_task;
}

// Does not go through dbEnter, which would zero the very value the caller is asking for.
int d_getstatus() {
  return d_status;
}

int dbSetStatus(int code) {
  d_status = code;
  return code;
}

// Both strings come back in code page 1251, and both stay empty for a code outside the handled
// ranges. A code inside a range but absent from its table gets a prefix and no text.
void dbErrorText(int code, std::string& prefix, std::string& text) {
  prefix.clear();
  text.clear();
  const char* t = nullptr;
  if (code == S_LMCERROR) {
    // No lock manager is installed, so there is never an error text of
    // its own: the text of -917 stands in.
    prefix = vToCp1251("Ошибка LMC");
    t = findText(kSystemErrors, std::size(kSystemErrors), S_NETERR);
  } else if (code >= -54 && code <= -1) {
    prefix = vToCp1251("Ошибка доступа");
    t = findText(kUserErrors, std::size(kUserErrors), code);
  } else if (code >= -946 && code <= -900) {
    prefix = vToCp1251("Системная ошибка");
    t = findText(kSystemErrors, std::size(kSystemErrors), code);
  }
  if (t) text = vToCp1251(t);
  // The cut comes after the conversion: in code page 1251 a character is one byte, so 54 bytes are
  // 54 characters. Cutting the UTF-8 source could split a Cyrillic letter.
  if (text.size() > kTextMax) text.resize(kTextMax);
}

void dbSetEngineErrorHook(DbEngineErrorHook hook) {
  g_engineHook = hook;
}
const std::string& dbLastEngineError() {
  return g_lastEngineError;
}
void dbClearLastEngineError() {
  g_lastEngineError.clear();
}

// Only negative codes produce a message; zero and positive codes are just stored. The message has
// one destination: the callback if set, otherwise the hook, otherwise the saved last error.
int d_reporterror(int code) {
  DbTask& t = dbTask();
  if (code < 0) {
    std::string prefix, text;
    dbErrorText(code, prefix, text);
    if (t.errorCallback) {
      // The callback gets the bare text without the prefix, since the code is passed separately.
      // The pointer is valid only during the call.
      t.errorCallback(code, text.c_str());
    } else {
      // The hook receives this stack buffer, so it must copy the line if it wants to keep it.
      char line[256];
      std::snprintf(line, sizeof line, "%s: %d %s", prefix.c_str(), code, text.c_str());
      if (g_engineHook)
        g_engineHook(line);
      else
        g_lastEngineError = line;
    }
  }
  // Stored after the message is delivered, so a callback or hook that itself changes the status
  // has no effect on the result. S_DEBUG is reported but counts as success.
  d_status = code == S_DEBUG ? 0 : code;
  return d_status;
}

// The notice is delivered like an error, then the status is cleared so that the calling operation
// can carry on.
int dbReportRecovery() {
  d_reporterror(S_RECOVERY);
  return dbSetStatus(0);
}

int d_seterrorcallback(DbErrorCallback callback) {
  // Entering first matters: on an uninitialised task, a later dbEnter would run setDefaults and
  // wipe the callback just stored.
  if (int s = dbEnter(NO_DB)) return s;
  dbTask().errorCallback = callback;
  return dbSetStatus(0);
}

// NO_DB returns before the open check, so configuration calls work with nothing open. Otherwise -1
// and -2 both select the default database.
int dbEnter(int dbn) {
  DbTask& t = dbTask();
  if (!t.initialised) setDefaults(t);
  d_status = 0;
  if (dbn == NO_DB) return 0;
  if (t.dbs.empty()) return d_reporterror(S_DBOPEN);
  if (dbn == -1 || dbn == -2) dbn = t.defaultDb;
  if (dbn < 0 || dbn >= int(t.dbs.size())) return d_reporterror(S_INVDB);
  if (dbn != t.currDb) {
    // The live current record is in the task, and the copy in the database entry is refreshed only
    // on a switch. Going from database 0 to 1 saves the record into entry 0 and loads the one from
    // entry 1. The range test skips the save when the old number no longer names an open database.
    if (t.currDb >= 0 && t.currDb < int(t.dbs.size())) t.dbs[t.currDb].currRec = t.currRec;
    t.currDb = dbn;
    t.currRec = t.dbs[dbn].currRec;
  }
  return 0;
}

// Needs a successful dbEnter with a database, because currDb is used here unchecked. With the
// database's records starting at 5 in the combined table, RECMARK + 2 gives index 7. On failure
// index is left untouched.
int dbCheckRecord(int rec, int& index) {
  DbTask& t = dbTask();
  const DbEntry& db = t.dbs[t.currDb];
  int i = rec - RECMARK;
  if (i < 0 || i >= db.count[TB_RECORD]) return d_reporterror(S_INVREC);
  index = db.first[TB_RECORD] + i;
  return 0;
}

// Same scheme as dbCheckRecord, with SETMARK as the base and the same need for a current database.
int dbCheckSet(int set, int& index) {
  DbTask& t = dbTask();
  const DbEntry& db = t.dbs[t.currDb];
  int i = set - SETMARK;
  if (i < 0 || i >= db.count[TB_SET]) return d_reporterror(S_INVSET);
  index = db.first[TB_SET] + i;
  return 0;
}

int dbCheckField(int fld, int& index) {
  DbTask& t = dbTask();
  const DbEntry& db = t.dbs[t.currDb];
  // Tested before the division, since a small negative number would divide to record 0 and pass
  // the record check.
  if (fld < 0) return d_reporterror(S_INVFLD);
  // A field number is record * FLDMARK + position, both counted from zero within the database.
  int r = fld / FLDMARK, f = fld % FLDMARK;
  if (r >= db.count[TB_RECORD]) return d_reporterror(S_INVFLD);
  const DbRecordEntry& re = t.records[db.first[TB_RECORD] + r];
  // Refuses records without fields, including system records, whose count is -1.
  if (re.fieldCount <= 0) return d_reporterror(S_INVFLD);
  // firstField is an index into the combined table, so the database's own start is subtracted
  // before the range check. With fields starting at 40, firstField 47 and position 2, rel is 9 and
  // the final index 49.
  int rel = re.firstField - db.first[TB_FIELD] + f;
  if (rel >= db.count[TB_FIELD]) return d_reporterror(S_INVFLD);
  index = db.first[TB_FIELD] + rel;
  return 0;
}
