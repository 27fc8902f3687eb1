/*
 * Builds the frame's command list from two static arrays and answers, for a command id, whether it
 * can run and how it should be shown. The constructor copies kRows into the table and adds the
 * reasons from kLater; after that no row is added or removed, only handlers and enablers are
 * filled in. run() and update() both look the row up through find(), so a single registerHandler()
 * call affects running and enabling alike. Two free functions at the end translate command ids to
 * window ids and back, independently of the table.
 */
#include "shell/vcommandtable.h"

namespace {

// One command, or one range of commands, as plain constants; the constructor turns each into a
// vCommandRow with its own strings and handler.
struct RowText {
  int32_t id;
  int32_t last;
  const char* text;
  const char* prompt;
  vEnableRule rule;
  // Read only by the constructor: empty gives the row a do-nothing handler, later marks it and
  // fetches its reason, and own leaves the handler unset, just as later does, until
  // registerHandler() is called.
  enum Kind { own, later, empty } kind;
};

// The frame's message map. "own": the shell registers the handler; "later":
// another library does; "empty": routed here and doing nothing (an active
// document window's own handler runs first).
const RowText kRows[] = {
    {cmFindDocuments, cmFindDocuments, "Поиск &документов...", "Поиск документов", erReadableModule,
     RowText::own},
    {cmFindInModule, cmFindInModule, "Поиск документов в текущем модуле", "Поиск", erReadableModule,
     RowText::own},
    {cmSelectModule, cmSelectModule, "Выбрать &модуль\tCtrl+Shift+M", "Выбрать модуль", erAlways,
     RowText::own},
    {cmPageSetup, cmPageSetup, "Настройка &страниц...", "Настройка страниц", erAlways,
     RowText::own},
    // Printing of the active window's base view (vwxprintcommands.cpp).
    {cmPrint, cmPrint, "&Печать...\tCtrl+P", "Печать", erChildActive, RowText::own},
    {cmPrintPreview, cmPrintPreview, "Просмотр п&ечати", "Просмотр печати", erChildActive,
     RowText::own},
    {cmShowPages, cmShowPages, "Показать страницы", "Показать страницы", erChildActive,
     RowText::own},
    {cmCloseAll, cmCloseAll, "Закрыть все", "Закрыть все", erChildActive, RowText::own},
    {cmModuleSettings, cmModuleSettings, "Настройка &модулей...", "Настройка модулей", erAlways,
     RowText::own},
    {cmOptions, cmOptions, "&Настройки...", "Настройки", erAlways, RowText::own},
    {cmDial, cmDial, "&Дозвониться", "Дозвониться", erDial, RowText::own},
    {cmHangUp, cmHangUp, "&Прервать соединение", "Прервать соединение", erHangUp, RowText::own},
    {cmAdministrator, cmAdministrator, "&Администратор...", "Администратор", erAlways,
     RowText::later},
    {cmOrganiseFavourites, cmOrganiseFavourites, "Упорядочить избранное...",
     "Упорядочить избранное", erNoChange, RowText::later},
    {cmMakeBookmark, cmMakeBookmark, "Сделать закладку ...", "Сделать закладку", erNever,
     RowText::empty},
    {cmAddToList, cmAddToList, "Добавить в список ...", "Добавить в список", erNever,
     RowText::empty},
    {cmZoom, cmZoom, "Изменить масштаб", "Масштаб", erToolbarBox, RowText::own},
    {cmParagraphBox, cmParagraphBox, "Параграф", "Параграф", erToolbarBox, RowText::empty},
    {cmContentsBox, cmContentsBox, "Оглавление", "Оглавление", erToolbarBox, RowText::empty},
    {cmWordSearchBox, cmWordSearchBox, "Поиск слов", "Поиск слов", erToolbarBox, RowText::empty},
    {cmFavouritesDrop, cmFavouritesDrop, "Список закладок", "Избранное", erAlways, RowText::own},
    {cmCustomiseToolbars, cmCustomiseToolbars, "&Панели инструментов...", "Панели инструментов",
     erNoChange, RowText::own},
    {cmShortcuts, cmShortcuts, "&Горячие клавиши...", "Горячие клавиши", erAlways, RowText::own},
    {cmNewList, cmNewList, "&Новый список", "Новый список", erAlways, RowText::later},
    {cmNewDocument, cmNewDocument, "Новый &документ", "Новый документ", erAlways, RowText::later},
    {cmNewModule, cmNewModule, "Новый &модуль", "Новый модуль", erNoChildActive, RowText::later},
    {cmReportTemp, cmReportTemp, "", "Отчет модуля", erAlways, RowText::later},
    {cmOpen, cmOpen, "&Открыть ...\tCtrl+O", "Открыть", erAlways, RowText::own},
    {cmWebFirst, cmWebLast, "Web", "Web", erAlways, RowText::own},
    {cmCourses, cmCourses, "Обучение работе с системой", "Обучение", erCourses, RowText::own},
    {cmShowAssistant, cmShowAssistant, "Показать помощника", "Показать помощника", erAssistant,
     RowText::later},
    {cmContextHelp, cmContextHelp, "&Контекстная помощь...\tF1", "Контекстная помощь", erAlways,
     RowText::own},
    {cmHelpIndex, cmHelpIndex, "&Статьи помощи...", "Статьи помощи", erAlways, RowText::own},
    {cmHelpDefault, cmHelpDefault, "Помощь", "Помощь", erAlways, RowText::own},
    {cmWhatsThis, cmWhatsThis, "&Что это?", "Что это?", erAlways, RowText::own},
    {cmIntroduction, cmIntroduction, "Знакомство с системой...", "Знакомство с системой", erAlways,
     RowText::own},
    {cmAbout, cmAbout, "&О программе...", "О программе", erAlways, RowText::own},
    {cmExit, cmExit, "В&ыход", "Выход", erAlways, RowText::own},
    {cmCascade, cmCascade, "&Каскад", "Каскад", erChildActive, RowText::own},
    {cmTile, cmTile, "&Мозаика", "Мозаика", erChildActive, RowText::own},
    {cmFavouriteFirst, cmFavouriteLast, "", "Избранное", erFavouriteItem, RowText::later},
    {cmUsersFirst, cmUsersLast, "", "Пользователи", erAlways, RowText::later},
    {cmWindowBar, cmWindowBar, "Строка окон", "Строка окон", erAlways, RowText::own},
    {cmWizard, cmWizard, "Волшебник поиска\tCtrl+W", "Волшебник поиска", erReadableModule,
     RowText::later},
    // Routed to empty handlers. The search commands that open nothing yet
    // stay disabled (enabled, they did nothing at all) until a window that
    // handles them enables them.
    {cmQuickSearch, cmQuickSearch, "Быстрый поиск", "Быстрый поиск", erNever, RowText::empty},
    {cmKnowledge, cmKnowledge, "Поиск знаний", "Поиск знаний", erNever, RowText::empty},
    {cmCatalogues, cmCatalogues, "Каталоги документов текущего модуля", "Каталоги", erNever,
     RowText::empty},
    {cmIndexModule, cmIndexModule, "Индексировать модуль", "Индексировать модуль", erAlways,
     RowText::empty},
    {cmSearchBar, cmSearchBar, "Строка п&оиска", "Строка поиска", erNever, RowText::empty},
    {cmQuickSearchGo, cmQuickSearchGo, "Искать", "Искать", erNoChange, RowText::empty},
    {cmStop, cmStop, "Стоп", "Прервать", erNever, RowText::empty},
    {cmDeleteItem, cmDeleteItem, "Удалить", "Удалить", erAlways, RowText::empty},
    {cmClearItems, cmClearItems, "Очистить", "Очистить", erAlways, RowText::empty},
    {cmSave, cmSave, "&Сохранить", "Сохранить", erNever, RowText::empty},
    {cmSaveAs, cmSaveAs, "Сохранить &как...", "Сохранить как", erNever, RowText::empty},
    {cmExport, cmExport, "Экспорт\tCtrl+E", "Экспорт", erNever, RowText::empty},
    {cmDuplicateDocument, cmDuplicateDocument, "Дублировать документ", "Дублировать документ",
     erNever, RowText::empty},
};

// Who registers each handler that the shell leaves to a later library; the
// row stays disabled until then.
struct LaterRow {
  // Must be the first id of the row in kRows, because laterReason() compares for equality and
  // knows nothing of ranges: the favourites are found under 5000, while 5001 would find nothing.
  int32_t id;
  const char* reason;
};
const LaterRow kLater[] = {
    {cmAdministrator, "the administration library installs the module administration sheet"},
    {cmOrganiseFavourites, "the bookmark library opens the favourites window"},
    {cmNewList, "the document-list library opens a new list window"},
    {cmWizard, "the search-form library opens the search wizard"},
    {cmNewDocument, "the document editing library runs the new-document dialog"},
    {cmNewModule, "the administration library runs the module wizard"},
    {cmReportTemp, "the administration library asks the module for its report"},
    {cmShowAssistant, "the Assistant library switches its window"},
    {cmFavouriteFirst, "the bookmark library runs the favourites"},
    {cmUsersFirst, "the administration library shows a server's users"},
};

// Falls back to an empty string, so a new "later" row in kRows without an entry in kLater raises
// no error; it just carries no reason.
const char* laterReason(int32_t id) {
  for (const LaterRow& r : kLater)
    if (r.id == id) return r.reason;
  return "";
}

} // namespace

vCommandTable::vCommandTable() {
  table.reserve(std::size(kRows));
  for (const RowText& r : kRows) {
    vCommandRow row;
    row.id = r.id;
    row.last = r.last;
    row.text = r.text;
    row.prompt = r.prompt;
    row.rule = r.rule;
    row.registeredLater = r.kind == RowText::later;
    if (row.registeredLater) row.laterReason = laterReason(r.id);
    // A handler that does nothing still counts as one: hasHandler() and run() return true, and
    // update() does not force the row to disabled. The rule alone then decides how such a command
    // looks.
    if (r.kind == RowText::empty) row.handler = [](int32_t) {};
    table.push_back(std::move(row));
  }
}

// The first row whose range holds the id wins, so 5003 finds the row 5000 to 6000. The ranges in
// kRows do not overlap; a new row that overlapped an earlier one would be hidden for the shared
// ids. The pointer stays valid while the table lives unchanged, since rows are appended only in
// the constructor.
const vCommandRow* vCommandTable::find(int32_t id) const {
  for (const vCommandRow& row : table)
    if (row.covers(id)) return &row;
  return nullptr;
}

// Reuses the const search so that there is one lookup rule. Casting const away is sound because
// this method is itself non-const and the rows belong to this object.
vCommandRow* vCommandTable::findRow(int32_t id) {
  return const_cast<vCommandRow*>(static_cast<const vCommandTable*>(this)->find(id));
}

// Works on the whole row: registering for any id of a range sets the handler for the entire range.
// A second call replaces the earlier handler, including the do-nothing one of an "empty" row.
bool vCommandTable::registerHandler(int32_t id, vCommandHandler handler) {
  vCommandRow* row = findRow(id);
  if (row == nullptr) return false;
  row->handler = std::move(handler);
  return true;
}

bool vCommandTable::registerEnabler(int32_t id, std::function<bool()> enabler) {
  vCommandRow* row = findRow(id);
  // Only the erNever branch of update() asks an enabler, so one stored on a row with another rule
  // would be ignored; refusing it tells the caller.
  if (row == nullptr || row->rule != erNever) return false;
  row->enabler = std::move(enabler);
  return true;
}

bool vCommandTable::hasHandler(int32_t id) const {
  const vCommandRow* row = find(id);
  return row != nullptr && row->handler != nullptr;
}

bool vCommandTable::run(int32_t id) const {
  const vCommandRow* row = find(id);
  if (row == nullptr || !row->handler) return false;
  // The id asked for is passed on, not row->id, so that a range's single handler can tell its
  // items apart: 33034 arrives as 33034, not as 33033.
  row->handler(id);
  return true;
}

// Applies the row's rule to the state first and the missing-handler check last. For example,
// cmNewList has erAlways, so the switch enables it, but until its handler is registered the final
// check disables it again.
vCommandUi vCommandTable::update(int32_t id, const vCommandState& s) const {
  vCommandUi ui;
  const vCommandRow* row = find(id);
  // Must come before ui.change is set: an unknown id and an erNoChange row both return the default
  // answer, which tells the caller to leave the item as it is, whether or not a handler exists.
  if (row == nullptr || row->rule == erNoChange) return ui;
  ui.change = true;
  switch (row->rule) {
    case erAlways:
      ui.enable = true;
      break;
    case erNever:
      // Asked anew at each update, so the answer may follow the active window. Without an enabler
      // the command stays disabled.
      ui.enable = row->enabler && row->enabler();
      break;
    case erReadableModule:
      ui.enable = s.readableModule;
      break;
    case erChildActive:
      ui.enable = s.childActive;
      break;
    case erNoChildActive:
      ui.enable = !s.childActive;
      break;
    case erDial:
      // The opposite test of dialActive in erHangUp means that dialling and hanging up are not
      // enabled together.
      ui.enable = s.dialOption && s.phoneEntries && !s.dialActive;
      break;
    case erHangUp:
      ui.enable = s.dialOption && s.dialActive;
      break;
    case erCourses:
      ui.enable = s.coursesFile;
      break;
    case erAssistant:
      ui.enable = s.assistantExists;
      // The check mark needs an existing Assistant too, so a leftover assistantOn flag alone
      // cannot show one.
      ui.check = s.assistantExists && s.assistantOn;
      break;
    // The frame's own answer: the box window disabled; an active document
    // window that shows the box enables it in its own handler.
    case erToolbarBox:
      // The rule is shared by several boxes, hence the test on the id: only the zoom box is
      // enabled here, and only over a page view.
      ui.enable = id == cmZoom && s.pageView;
      break;
    case erFavouriteItem:
      // Asks about the single item, not the row, so neighbours in the range 5000 to 6000 can
      // differ. Testing for a null function first avoids calling an empty std::function, which
      // would throw.
      ui.enable = !s.favouriteReadable || s.favouriteReadable(id);
      break;
    case erNoChange:
      break;
  }
  // Overrides whatever the rule decided, but leaves ui.check alone.
  if (!row->handler) ui.enable = false;
  return ui;
}

// Built on the first call and shared by later callers, who get a reference to the same constant
// list.
const std::vector<vMenuLayout>& vCommandTable::menus() {
  static const std::vector<vMenuLayout> bar = {
      {"&Файл",
       {cmOpen, cmNewList, cmNewDocument, cmNewModule, 0, cmSave, cmSaveAs, cmExport,
        cmDuplicateDocument, 0, cmPageSetup, cmShowPages, cmPrintPreview, cmPrint, 0, cmExit}},
      {"&Поиск",
       {cmFindDocuments, cmFindInModule, cmSelectModule, 0, cmWizard, cmQuickSearch, cmKnowledge,
        cmCatalogues}},
      {"&Избранное", {cmMakeBookmark, cmAddToList, cmOrganiseFavourites}},
      {"&Сервис",
       {cmOptions, cmModuleSettings, cmAdministrator, -cmUsersFirst, 0, cmDial, cmHangUp, 0,
        cmCustomiseToolbars, cmShortcuts, cmWindowBar}},
      {"&Окно", {cmCascade, cmTile, cmCloseAll}},
      {"П&омощь",
       {cmContextHelp, cmHelpIndex, cmWhatsThis, 0, cmShowAssistant, cmCourses, cmIntroduction, 0,
        cmAbout}},
  };
  return bar;
}

// The shifted ranges land side by side without meeting: 5000 becomes 12000, 32771 becomes 20003
// and 57601 becomes 24257. The highest result is 32191 for 65535, still below the toolkit's limit.
// Commands 12000 to 13000 give 0 because the favourites occupy those window ids.
int32_t vWindowIdOfCommand(int32_t c) {
  if (c >= 1 && c < cmFavouriteFirst) return c;
  if (c >= cmFavouriteFirst && c <= cmFavouriteLast) return c + 7000;
  if (c > cmFavouriteLast && c < 12000) return c;
  if (c >= cmUsersFirst && c <= cmUsersLast) return c;
  if (c >= 32768 && c < 36768) return c - 32768 + 20000;
  if (c >= 57344 && c <= 65535) return c - 57344 + 24000;
  return 0;
}

// The exact inverse of vWindowIdOfCommand(), branch by branch, so a range changed in one must be
// changed in the other. Window ids 5000 to 6000 give 0, since no command maps there; 12003 gives
// back 5003.
int32_t vCommandOfWindowId(int32_t w) {
  if (w >= 1 && w < cmFavouriteFirst) return w;
  if (w >= 12000 && w <= 13000) return w - 7000;
  if (w > cmFavouriteLast && w < 12000) return w;
  if (w >= cmUsersFirst && w <= cmUsersLast) return w;
  if (w >= 20000 && w < 24000) return w - 20000 + 32768;
  // The upper bound is the image of command 65535, that is 24000 + 8191 = 32191.
  if (w >= 24000 && w <= 24000 + 65535 - 57344) return w - 24000 + 57344;
  return 0;
}
