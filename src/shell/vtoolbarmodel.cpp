/*
 * Keeps the toolbar data and rules that need no window: default bars, button groups, command
 * names, message delivery to buttons, the busy count and the stored layout. Buttons are reached
 * through one process-wide registry of plain pointers, which asks them for their command when a
 * message is sent. A layout starts from the default bars, and load() replaces them only when the
 * whole stored list has parsed. save() writes the text that parseBar() reads, so the two must
 * change together, and a changed format needs a new version number.
 */
#include "shell/vtoolbarmodel.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstring.h"

// The order of the bars matters: vToolbarGroups() takes three of them by their index in this list.
const std::vector<vToolbarDef>& vDefaultToolbars() {
  static const std::vector<vToolbarDef> bars = {
      // The module box stands on the standard bar: it is where the user
      // picks the current module, and Ctrl+Shift+M drops it.
      {59392,
       "Стандартная",
       {32855, 32856, 0,     255, 32771, 0, 32820, 0,     32839, 32841, 0,
        32900, 32853, 57607, 0,   402,   0, 32797, 32798, 33169, 0,     33033},
       false,
       dsTop,
       true},
      {59397,
       "Редактор",
       {33088, 57603, 0, 32912, 57643, 32914, 32915, 0, 32913, 33122},
       false,
       dsTop,
       false},
      {59398,
       "Таблицы",
       {32901, 32902, 32948, 0, 32881, 32883, 32925, 0,     32882, 32884, 32926, 0,     32927, 0,
        32885, 32886, 32887, 0, 33043, 33044, 33045, 33046, 33047, 0,     33067, 33065, 33066},
       true,
       dsRight,
       false},
      {59399, "Окна", {57650, 57651, 32812}, true, dsRight, false},
      {59400, "Закладки", {32876, 0, 32867, 32868, 57632, 0, 32871}, true, dsLeft, false},
      {59401,
       "Список",
       {32847, 32848, 32850, 0, 32805, 57632, 32830, 32807, 0, 33134, 33149},
       true,
       dsLeft,
       false},
  };
  return bars;
}

const std::vector<vToolbarGroup>& vToolbarGroups() {
  static const std::vector<vToolbarGroup> groups = [] {
    // Separators have meaning only on a bar, so a group leaves them out: 32876, 0, 32867 becomes
    // 32876, 32867.
    auto without = [](const std::vector<int32_t>& b) {
      std::vector<int32_t> out;
      for (int32_t id : b)
        if (id != 0) out.push_back(id);
      return out;
    };
    // Indexes 2, 4 and 5 below are the table, bookmark and list bars. Moving a bar in the default
    // list would put its buttons under the wrong group title.
    const auto& bars = vDefaultToolbars();
    return std::vector<vToolbarGroup>{
        {"Стандартная", {32855, 32856, 255,   32771, 32820, 32839, 32841, 32900, 32853,
                         33033, 32845, 32846, 57607, 33140, 32827, 57665, 57609, 33111,
                         57670, 57669, 32822, 402,   32797, 32798, 33169, 2202,  2203}},
        {"Редактор", {33088, 57603, 32912, 57643, 32914, 33122, 32929, 57635, 57634, 57637, 32913,
                      32915, 32911, 57856, 33082, 33117, 33124, 33125, 33126, 33185, 33190}},
        {"Таблицы", without(bars[2].buttons)},
        {"Окна", {57650, 57651, 32812}},
        {"Закладки", without(bars[4].buttons)},
        {"Список", without(bars[5].buttons)},
        {"Текст", {402, 32797, 32798, 33169, 2202, 2203}},
    };
  }();
  return groups;
}

std::string vToolbarButtonName(int32_t command) {
  static const std::map<int32_t, const char*> names = {
      {255, "Модуль"},
      {402, "Поиск слов"},
      {2202, "Растянуть схему"},
      {2203, "Сжать схему"},
      {32771, "Поиск документов"},
      {32797, "Поиск слова"},
      {32798, "Поиск следующего"},
      {32812, "Закрыть все"},
      {32820, "Избранное"},
      {32822, "Настройки"},
      {32827, "Настройка модулей"},
      {32839, "Прервать"},
      {32841, "Обновить"},
      {32845, "Дозвониться"},
      {32846, "Прервать соединение"},
      {32853, "Экспорт"},
      {32867, "Добавить папку"},
      {32871, "Свойства"},
      {32876, "Перейти по закладке"},
      {32855, "Назад"},
      {32856, "Вперед"},
      {32900, "Масштаб"},
      {32912, "Параграф"},
      {32914, "Оглавление"},
      {33033, "Web"},
      {33111, "Поиск"},
      {33140, "Обучение"},
      {33169, "Показать обратные ссылки"},
      {57603, "Сохранить"},
      {57607, "Печать"},
      {57609, "Предварительный просмотр"},
      {57632, "Удалить"},
      {57634, "Копировать"},
      {57635, "Вырезать"},
      {57637, "Вставить"},
      {57643, "Отменить"},
      {57650, "Каскад"},
      {57651, "Мозаика"},
      {57665, "Выход"},
      {57669, "Что это?"},
      {57670, "Помощь"},
  };
  auto it = names.find(command);
  if (it != names.end()) return it->second;
  return "Команда " + std::to_string(command);
}

// Null and repeated pointers are ignored, so a button gets a message once however often it is
// added. The registry does not own the button, which must be removed before it is destroyed.
void vToolbarButtons::add(vToolbarButton* button) {
  if (button && std::find(buttons.begin(), buttons.end(), button) == buttons.end())
    buttons.push_back(button);
}

void vToolbarButtons::remove(vToolbarButton* button) {
  buttons.erase(std::remove(buttons.begin(), buttons.end(), button), buttons.end());
}

int32_t vToolbarButtons::send(int32_t command, uint32_t message, void* data) {
  // A button may go while it handles its message: the list is copied.
  std::vector<vToolbarButton*> now = buttons;
  int32_t knew = 0;
  for (vToolbarButton* b : now) {
    // A handler may have removed, and even destroyed, a later button of the copy. The pointer is
    // therefore looked up in the live list before it is used. Buttons added during the sending are
    // not in the copy and miss this message.
    if (std::find(buttons.begin(), buttons.end(), b) == buttons.end()) continue;
    if (b->command() == command && b->onMessage(message, data)) ++knew;
  }
  return knew;
}

int32_t vToolbarButtons::count(int32_t command) const {
  return int32_t(std::count_if(buttons.begin(), buttons.end(),
                               [&](vToolbarButton* b) { return b->command() == command; }));
}

// The registry is created at the first call and then shared by all callers.
vToolbarButtons& vToolbarButtonRegistry() {
  static vToolbarButtons registry;
  return registry;
}

int32_t SendToolbarButtonMessage(int32_t command, uint32_t message, void* data) {
  return vToolbarButtonRegistry().send(command, message, data);
}

// Sends tbmControl with the address of an empty pointer for a button to fill. The pointer stays
// null when no button of the command puts a control there.
void* vToolbarControl(int32_t command) {
  void* control = nullptr;
  SendToolbarButtonMessage(command, tbmControl, &control);
  return control;
}

// Only the step from 0 to 1 calls run(true), and only the step back to 0 calls run(false). Two
// overlapping uses, start, start, stop, stop, thus switch the animation on once and off once. The
// count is already raised when the callback runs, so running() is true inside it.
void vBusyCount::start() {
  if (count++ == 0 && run) run(true);
}

void vBusyCount::stop() {
  // A stop without a matching start is ignored; a negative count would make a later start go
  // unnoticed.
  if (count == 0) return;
  if (--count == 0 && run) run(false);
}

// Ends all uses together with a single run(false). Late stop() calls from those uses do nothing as
// long as the count stays 0.
void vBusyCount::stopAll() {
  if (count == 0) return;
  count = 0;
  if (run) run(false);
}

void vBusyCount::tick() {
  current = current >= 33035 ? 33033 : current + 1;
}

vToolbarLayout vToolbarLayout::defaults() {
  vToolbarLayout layout;
  layout.bars = vDefaultToolbars();
  return layout;
}

namespace {

constexpr const char* kSection = "Toolbar";
constexpr const char* kSwitches = "Toolbar-ToolBarManager";
constexpr size_t kMaxBars = 64;
constexpr size_t kMaxButtons = 200;

// Empty pieces are kept, so the number of pieces is one more than the number of separators: "1;;3"
// gives three, and an empty text gives one empty piece. parseBar() relies on this to count its
// fields.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(by, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Accepts decimal values from 0 to 65535 and writes out only on success. Text after the digits, as
// in "12a", leaves end short of the terminator and is refused.
bool number(const std::string& text, int32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != 0 || v < 0 || v > 0xFFFF) return false;
  out = int32_t(v);
  return true;
}

// Reads one bar line. "59399;T;57650,57651;1;3;1" becomes bar 59399 titled T with two buttons,
// allowed on any side, docked right (3) and shown. On false the bar may be partly filled, so the
// caller has to discard it.
bool parseBar(const std::string& text, vToolbarDef& bar) {
  std::vector<std::string> f = split(text, ';');
  if (f.size() != 6) return false;
  int32_t side = 0, dock = 0, shown = 0;
  if (!number(f[0], bar.id) || bar.id == 0 || f[1].empty() || !number(f[3], side) ||
      !number(f[4], dock) || !number(f[5], shown) || dock > dsRight || side > 1 || shown > 1)
    return false;
  bar.title = vFromCp1251(f[1]);
  bar.anySide = side != 0;
  bar.dock = vDockSide(dock);
  bar.shown = shown != 0;
  bar.buttons.clear();
  // An empty field means a bar without buttons. Splitting it would yield one empty piece, which
  // number() refuses, and the whole line would fail.
  if (!f[2].empty()) {
    for (const std::string& b : split(f[2], ',')) {
      int32_t id = 0;
      if (!number(b, id) || bar.buttons.size() >= kMaxButtons) return false;
      bar.buttons.push_back(id);
    }
  }
  return true;
}

} // namespace

bool vToolbarLayout::load(vIniFile& profile) {
  *this = defaults();
  // The switches have their own section and are read before the version check, so they keep the
  // user's values even when the stored bars are refused.
  toolTips = profile.getBool(kSwitches, "ToolTips", true);
  coolLook = profile.getBool(kSwitches, "CoolLook", true);
  largeButtons = profile.getBool(kSwitches, "LargeButtons", false);
  // A missing key reads as 0, which never equals the version, so a fresh profile ends here with
  // the default bars.
  if (profile.getInt(kSection, "LayoutVersion", 0) != version) return false;
  int32_t count = profile.getInt(kSection, "Bars", 0);
  if (count <= 0 || size_t(count) > kMaxBars) return false;
  // Bars are collected aside and moved in only after the last one has passed. A bad or repeated id
  // in the third bar therefore leaves the defaults whole, not a mixture.
  std::vector<vToolbarDef> read;
  for (int32_t i = 0; i < count; ++i) {
    vString key;
    key.format("Bar%d", int(i));
    vToolbarDef bar;
    if (!parseBar(profile.getString(kSection, key.c_str()).c_str(), bar)) return false;
    for (const vToolbarDef& other : read)
      if (other.id == bar.id) return false;
    read.push_back(std::move(bar));
  }
  bars = std::move(read);
  perspective = profile.getString(kSection, "Perspective").c_str();
  return true;
}

void vToolbarLayout::save(vIniFile& profile) const {
  // Clearing the section first removes keys of a longer earlier list: going from eight bars to six
  // would otherwise leave Bar6 and Bar7 behind.
  profile.deleteSection(kSection);
  profile.setInt(kSection, "LayoutVersion", version);
  profile.setInt(kSection, "Bars", int32_t(bars.size()));
  for (size_t i = 0; i < bars.size(); ++i) {
    const vToolbarDef& bar = bars[i];
    // A ';' in a title would add a seventh field, and load() would then refuse the whole layout.
    std::string title = vToCp1251(bar.title);
    for (char& c : title)
      if (c == ';') c = ',';
    std::string text = std::to_string(bar.id) + ";" + title + ";";
    for (size_t j = 0; j < bar.buttons.size(); ++j)
      text += (j ? "," : "") + std::to_string(bar.buttons[j]);
    text += ";" + std::to_string(bar.anySide ? 1 : 0) + ";" + std::to_string(int(bar.dock)) + ";" +
            std::to_string(bar.shown ? 1 : 0);
    vString key;
    key.format("Bar%d", int(i));
    profile.setString(kSection, key.c_str(), text.c_str());
  }
  profile.setString(kSection, "Perspective", vStripCaptions(perspective).c_str());
  profile.setBool(kSwitches, "ToolTips", toolTips);
  profile.setBool(kSwitches, "CoolLook", coolLook);
  profile.setBool(kSwitches, "LargeButtons", largeButtons);
}

// Copies the text piece by piece around the caption fields: "name=a;caption=B;state=1" becomes
// "name=a;state=1".
std::string vStripCaptions(const std::string& perspective) {
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = perspective.find("caption=", from);
    if (at == std::string::npos) {
      out.append(perspective, from, std::string::npos);
      return out;
    }
    // Only a field start: the text's beginning, or after ';' or '|'.
    if (at != 0 && perspective[at - 1] != ';' && perspective[at - 1] != '|') {
      // Here the word is the tail of a longer key or part of a value, so it is copied and the
      // search resumes behind its 8 characters.
      out.append(perspective, from, at + 8 - from);
      from = at + 8;
      continue;
    }
    out.append(perspective, from, at - from);
    // The toolkit escapes ';' and '|' inside a value with a backslash.
    size_t end = at;
    // A backslash is skipped together with the character it protects, so an escaped ';' does not
    // end the value. A backslash at the very end carries end past the size, hence the >= test
    // below.
    while (end < perspective.size() && perspective[end] != ';' && perspective[end] != '|')
      end += perspective[end] == '\\' ? 2 : 1;
    if (end >= perspective.size()) return out;
    // The field's own ';' goes with it, but a '|' is kept because it also separates what follows.
    from = perspective[end] == ';' ? end + 1 : end;
  }
}

std::string vFavouriteLabel(const std::string& name, int32_t imageWidth,
                            const std::function<int32_t(const std::string&)>& measure) {
  if (measure(name) <= kFavouriteItemWidth) return name;
  // With an image 16 pixels wide, 300 - 16 - 12 leaves 272 pixels for the prefix.
  const int32_t room = kFavouriteItemWidth - imageWidth - 12;
  // Prefixes end at character boundaries (UTF-8 lead bytes).
  size_t best = 0;
  for (size_t end = 1; end <= name.size(); ++end) {
    // Bytes of the form 10xxxxxx continue a character, so a cut before one would split it. For a
    // two-byte letter, end 1 is skipped and end 2 is measured.
    if (end < name.size() && (uint8_t(name[end]) & 0xC0) == 0x80) continue;
    // The search takes it that a longer prefix is not narrower, and stops at the first one too
    // wide. If even the first character does not fit, the label is just "...".
    if (measure(name.substr(0, end)) > room) break;
    best = end;
  }
  return name.substr(0, best) + "...";
}
