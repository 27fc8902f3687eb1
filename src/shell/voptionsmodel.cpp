/*
 * Holds the values of the options pages apart from the settings until the sheet is confirmed. Each
 * page model copies its settings in when constructed, the controls change the copies, and apply
 * writes them back, clamping or resolving values on the way. The sheet's apply runs the export
 * page first because it alone can refuse, so a refusal leaves the settings of the other pages
 * untouched. The colour page's return to defaults is the exception: it changes the settings at
 * once.
 */
#include "shell/voptionsmodel.h"

#include <cstdio>

#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vdialup.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"

const char* const vOptionsSheetCaption = "Настройки";
const char* const vOptionsPageCaption[opPageCount] = {"Оформление", "Экспорт",    "Интернет",
                                                      "Печать",     "Старт/Окна", "Администратор"};

namespace {

// The literals here are UTF-8, while the vString texts of the models are in code page 1251.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

} // namespace

// ---- colours and fonts ----

vColourPageModel::vColourPageModel(vViewSettings& v, CAppSettings& s) : view(v), settings(s) {
  lines = {{{"Рамка текущего документа", vViewSettings::frame, 0},
            {"Выделенные документы в списке", vViewSettings::docSelect, 0},
            {"Просмотренные документы и ссылки", vViewSettings::docOld, 0},
            {"Ссылки", vViewSettings::refer, 0},
            {"Слова в тексте", vViewSettings::word, 0},
            {"Найденные слова в тексте", vViewSettings::findWord, 0}}};
  const char* captions[styleCount] = {"Заголовок документа...",  "Заголовок раздела, главы, ...",
                                      "Центрированный текст...", "Нормальный текст...",
                                      "Правосторонний текст...", "Таблицы...",
                                      "Моноширинный текст...",   "Список документов..."};
  // The captions must stay in the order of the style kinds, since the same index is later passed
  // to styleOf. Index 6 is the monospace style, and index 7 has no kind in the view settings.
  for (int32_t i = 0; i < styleCount; ++i) {
    styles[size_t(i)].caption = captions[i];
    styles[size_t(i)].fixedPitchOnly = i == 6;
  }
  fill();
}

void vColourPageModel::fill() {
  for (Line& line : lines) line.working = view.colours[line.setting];
  for (int32_t i = 0; i < styleCount; ++i) {
    Style& s = styles[size_t(i)];
    if (i < 7) {
      vParagraphStyle* style = view.styleOf(uint32_t(i));
      // A missing style is skipped, so its working copy keeps what it held; apply skips the same
      // index.
      if (!style) continue;
      if (style->baseFont()) s.font = style->baseFont()->getLogFont();
      s.colour = style->color();
      s.name = style->name();
    } else {
      s.font = settings.docListFont;
      s.colour = settings.docListColor;
      s.name = cp("Список документов");
    }
  }
}

void vColourPageModel::restoreDefaults() {
  view.setDefaults();
  defaultLogFont(settings.docListFont);
  settings.docListColor = 0;
  // Must come last: the working copies still hold the old values, and a later apply would write
  // them over the defaults.
  fill();
}

bool vColourPageModel::apply() {
  for (const Line& line : lines) view.colours[line.setting] = line.working;
  for (int32_t i = 0; i < 7; ++i) {
    vParagraphStyle* style = view.styleOf(uint32_t(i));
    if (!style) continue;
    // Each style gets a new font object of its own, built from the working copy and handed over to
    // it. The style's name is for display and is not written back.
    style->setFont(std::make_unique<vFont>(styles[size_t(i)].font));
    style->setColor(styles[size_t(i)].colour);
  }
  settings.docListFont = styles[7].font;
  settings.docListColor = styles[7].colour;
  return true;
}

// ---- export ----

vString vResolveFolder(const char* text, const vString& base) {
  vString path(text);
  // An empty text stays empty instead of being joined to the base, so that the export page can
  // refuse it.
  if (!path.isEmpty()) path.makeFullPath(base.c_str());
  return path;
}

vExportPageModel::vExportPageModel(CAppSettings& s, const vString& workFolder)
    : settings(s), base(workFolder) {
  fill();
}

void vExportPageModel::fill() {
  const vExportLayout& layout = settings.exportLayout;
  folder = layout.exportFolder;
  // Only the working copy is cut to the limit; the stored folder changes when the page is applied.
  if (folder.getLength() > folderLimit) folder.truncate(folderLimit);
  blockSeparator = layout.blockSeparator;
  documentSeparator = layout.documentSeparator;
  exportText = layout.exportText != 0;
  exportCard = layout.exportCard != 0;
  runEditor = layout.runEditor != 0;
}

// The folder is resolved and made before any setting is touched, so a refusal leaves the export
// layout as it was. The error of an earlier attempt is cleared first, so error() speaks of the
// last attempt only.
bool vExportPageModel::apply() {
  lastError.clear();
  vString full = vResolveFolder(folder.c_str(), base);
  if (full.isEmpty() || !vCreateFolder(full.c_str())) {
    char text[1024];
    // The format is converted first because the folder is already in code page 1251; the message
    // is then in one code page. snprintf cuts a long text to 1023 bytes and the closing zero.
    std::snprintf(text, sizeof text,
                  vToCp1251("Ошибка создания директории %s. Неправильное имя или диск защищен по "
                            "записи.")
                      .c_str(),
                  folder.c_str());
    lastError = text;
    return false;
  }
  vExportLayout& layout = settings.exportLayout;
  layout.exportText = exportText ? 1 : 0;
  layout.exportCard = exportCard ? 1 : 0;
  // The full path is stored, so the setting no longer depends on the work folder; the folder
  // member keeps the text as typed.
  layout.exportFolder = full;
  layout.runEditor = runEditor ? 1 : 0;
  layout.blockSeparator = blockSeparator;
  layout.documentSeparator = documentSeparator;
  return true;
}

// ---- Internet ----

vPhonePageModel::vPhonePageModel(CAppSettings& s, bool dialUp) : available(dialUp), settings(s) {
  fill();
}

void vPhonePageModel::fill() {
  // Without the dial-up service the option shows as off whatever is stored, which also keeps
  // detailsEnabled false.
  dialOpt = available && settings.dialOpt != 0;
  entries.clear();
  if (vRasEntryList* list = rasEntries())
    for (int32_t i = 0; i < list->getCount(); ++i)
      entries.push_back({list->entry(i)->getName(), list->entry(i)->getOption() != 0});
  userName = settings.dialUserName;
  password = settings.dialPassword;
  if (userName.getLength() > textLimit) userName.truncate(textLimit);
  if (password.getLength() > textLimit) password.truncate(textLimit);
}

bool vPhonePageModel::apply() {
  // Entries are matched by name, not by position, so the list may have changed since fill; a name
  // no longer found is passed over.
  if (vRasEntryList* list = rasEntries())
    for (const Entry& e : entries)
      if (vRasEntry* entry = list->findByName(e.name.c_str())) entry->setOption(e.use ? 1 : 0);
  settings.dialUserName = userName;
  settings.dialPassword = password;
  settings.dialOpt = dialOpt ? 1 : 0;
  return true;
}

// ---- printing ----

void vSetPreviewSamples(vColontitle& c) {
  vDateTime now;
  now.setNow();
  c.setPrintDate(now);
  c.setPageCount(10);
  c.setPage(3);
  c.setWindowTitle(cp("Письмо ГТК N375...").c_str());
  c.setModuleTitle(cp("Личные документы").c_str());
}

vPrintPageModel::vPrintPageModel(vViewSettings& v) : view(v) {
  selPreview = view.selPreview != 0;
  markersPrintable = view.markersPrintable != 0;
  // The previews draw from this copy, so edits and sample values do not reach the view settings
  // before apply.
  working.assign(view.colontitle);
  working.setProgramName(vViewEnv().programName.c_str());
  vSetPreviewSamples(working);
  char text[16];
  // Offsets are kept in hundredths of a millimetre and edited in whole ones. The fraction is
  // dropped: 1250 shows as 12, and apply stores it as 1200.
  std::snprintf(text, sizeof text, "%d", int(working.offset(true) / 100));
  headerDistance = text;
  std::snprintf(text, sizeof text, "%d", int(working.offset(false) / 100));
  footerDistance = text;
  fontSize = working.fontScale();
}

// Reads a leading number and ignores what follows: "15 mm" gives 15, while "mm" or an empty text
// gives 0.
int32_t vPrintPageModel::number(const std::string& text) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) != 1) return 0;
  return int32_t(value);
}

// 5 becomes 10, 70 stays, 250 becomes 100.
int32_t vPrintPageModel::clampFontSize(int32_t percent) {
  return percent < 10 ? 10 : percent > 100 ? 100 : percent;
}

bool vPrintPageModel::apply() {
  view.selPreview = selPreview ? 1 : 0;
  view.markersPrintable = markersPrintable ? 1 : 0;
  // The size is limited only here, so the edit and its previews may go outside the range until the
  // sheet is confirmed.
  working.setFontScale(clampFontSize(fontSize));
  working.setOffset(number(headerDistance) * 100, true);
  working.setOffset(number(footerDistance) * 100, false);
  view.colontitle.assign(working);
  return true;
}

// ---- start ----

const vStartPageModel::Box vStartPageModel::boxes[8] = {
    {"На старте переключить клавиатуру на русский язык", soRussianKeyboard},
    {"Закрывать окно поиска", soCloseSearchAfterSearch},
    {"Сохранять реквизиты окна поиска", soKeepSearchParameters},
    {"Выбор параметров поиска по \"Enter\" (Поиск - \"Ctrl+Enter\")", soEnterPicksParameters},
    {"На старте открывать окно поиска", soOpenSearchAtStart},
    {"Максимизировать окна списка и просмотра документов", soMaximiseWindows},
    {"Закрывать окна по \"Esc\"", soCloseWithEsc},
    {"Отображать список слов ", soShowWordList},
};

vStartPageModel::vStartPageModel(CAppSettings& s) : settings(s) {
  // checked and boxes run in parallel: box i stands for the start option named by boxes[i].word,
  // so reordering the table needs no change here.
  for (size_t i = 0; i < checked.size(); ++i)
    checked[i] = settings.startOptions[boxes[i].word] != 0;
}

// Writes only the words named in the table; the refresh interval in the same array belongs to the
// administrator page.
bool vStartPageModel::apply() {
  for (size_t i = 0; i < checked.size(); ++i)
    settings.startOptions[boxes[i].word] = checked[i] ? 1 : 0;
  return true;
}

// ---- administrator ----

std::vector<vAdmSource> vAdmSourcesOfProgram() {
  // Copies plain values out of the sources, so the page works on a snapshot and holds no pointers
  // to them. Without a source list the result is empty.
  std::vector<vAdmSource> out;
  vDataSourceList* list = vDataSources();
  if (!list) return out;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vDataSource* ds = list->source(i);
    vAdmSource s;
    s.host = ds->getHost();
    s.login = ds->getLogin();
    s.password = ds->getPassword();
    s.connected = ds->isConnected();
    // The search ends at the first module that qualifies. Membership in the active modules is
    // tested first, so canAdmin is asked of active ones only.
    for (int32_t m = 0; m < ds->getCount() && !s.administrable; ++m) {
      vInfoModule* module = ds->module(m);
      s.administrable = vActiveModules().contains(module) && module->canAdmin();
    }
    out.push_back(std::move(s));
  }
  return out;
}

vAdmPageModel::vAdmPageModel(CAppSettings& s, std::vector<vAdmSource> list)
    : sources(std::move(list)), settings(s) {
  // Both lists start with the empty line, whose -1 must not be used as an index into sources.
  // Nothing is selected until a source is picked below.
  source.lines.push_back(-1);
  target.lines.push_back(-1);
  source.selected = target.selected = -1;
  auto offer = [](Side& side, int32_t index, const vAdmSource& ds, const vString& stored,
                  const vString& login, const vString& password) {
    side.lines.push_back(index);
    const bool pick =
        (side.selected <= 0 && stored.isEmpty()) || ds.host.compareNoCase(stored.c_str()) == 0;
    if (!pick) return;
    side.selected = int32_t(side.lines.size()) - 1;
    side.login = login;
    side.password = password;
  };
  for (int32_t i = 0; i < int32_t(sources.size()); ++i) {
    const vAdmSource& ds = sources[size_t(i)];
    if (!ds.connected) continue;
    offer(source, i, ds, settings.autoUpdateSource, settings.autoUpdateSourceLogin,
          settings.autoUpdateSourcePassword);
    if (ds.administrable)
      offer(target, i, ds, settings.autoUpdateTarget, settings.autoUpdateTargetLogin,
            settings.autoUpdateTargetPassword);
  }
  deleteFiles = (settings.autoUpdateFlags & deleteFilesBit) != 0;
  // One word holds both the switch and the interval: 0 is off, 90 reads as on with 60 seconds, and
  // a negative word as on with 0 seconds.
  const int32_t word = settings.startOptions[soRefreshSeconds];
  refreshOn = word != 0;
  refreshSeconds = refreshOn ? (word < 0 ? 0 : word > refreshMax ? refreshMax : word) : 0;
}

void vAdmPageModel::choose(bool isTarget, int32_t line) {
  Side& side = isTarget ? target : source;
  side.selected = line;
  if (line > 0 && line < int32_t(side.lines.size())) {
    const vAdmSource& ds = sources[size_t(side.lines[size_t(line)])];
    side.login = ds.login;
    side.password = ds.password;
  } else {
    side.login.clear();
    side.password.clear();
  }
}

bool vAdmPageModel::apply() {
  settings.autoUpdateFlags = deleteFiles ? deleteFilesBit : 0;
  // The names are cleared first, so a side with no source selected ends with an empty name; its
  // stored login and password are left as they were.
  settings.autoUpdateSource.clear();
  settings.autoUpdateTarget.clear();
  if (source.selected > 0 && source.selected < int32_t(source.lines.size())) {
    settings.autoUpdateSource = sources[size_t(source.lines[size_t(source.selected)])].host;
    settings.autoUpdateSourceLogin = source.login;
    settings.autoUpdateSourcePassword = source.password;
  }
  if (target.selected > 0 && target.selected < int32_t(target.lines.size())) {
    settings.autoUpdateTarget = sources[size_t(target.lines[size_t(target.selected)])].host;
    settings.autoUpdateTargetLogin = target.login;
    settings.autoUpdateTargetPassword = target.password;
  }
  // Limited again because refreshSeconds is a public field the controls may set freely. On with 0
  // seconds stores 0, which reads back as off.
  settings.startOptions[soRefreshSeconds] = refreshOn ? (refreshSeconds > refreshMax ? refreshMax
                                                         : refreshSeconds < 0        ? 0
                                                                              : refreshSeconds)
                                                      : 0;
  return true;
}

// ---- the sheet ----

bool vOptionsSheetModel::apply(int32_t* failedPage) {
  // failedPage is written only on refusal, so a caller should read it only after false.
  if (pages[opExport] && !pages[opExport]->apply()) {
    if (failedPage) *failedPage = opExport;
    return false;
  }
  // These pages return true in every case, so their results need no test. A null page was not
  // created and its settings stay as they are.
  for (int32_t page : {opInternet, opPrint, opStart, opAdmin, opColour})
    if (pages[size_t(page)]) pages[size_t(page)]->apply();
  return true;
}
