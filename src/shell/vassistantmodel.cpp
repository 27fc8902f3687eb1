/*
 * Turns window events into Assistant scripts. An event's section in the ini file lists script
 * section names; resolve picks the first one that was not muted at start, and loadScript fills the
 * model's one shared script from that section. Script files are read through readIni, which parses
 * a file again when its time or size changes. A window's own script waits in pending beside a
 * context with an empty path, and removeContext drops the two together. A missing or broken file
 * ends in a vAssException, so callers of resolve, getScript and shownContexts must expect one.
 * vFocusContext chooses among the shown contexts by keyboard focus.
 */
#include "shell/vassistantmodel.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"

namespace {

// Commands of the document window that its annotation links send.
constexpr int32_t cmNavigatorPane = 6900;
constexpr int32_t cmSimilarPane = 6902;
constexpr int32_t cmBackLinks = 33169;

std::string missingFileText(const std::string& path) {
  vString text;
  text.format(vToCp1251("Error. Assistant. Файл %s отсутствует или не содержит необходимых данных.")
                  .c_str(),
              path.c_str());
  return text.c_str();
}

// Logs the text and carries the same text in the exception. Since it never returns, callers use
// the pointer or section they have just checked without a further test.
[[noreturn]] void throwScriptFile(const char* where, const char* what, const std::string& path) {
  const std::string text = missingFileText(path);
  vLog(text.c_str(), 0);
  throw vAssException(where, what, text);
}

// Strips bytes 1 to 32 from both ends, which also takes the CR of a CR LF line. Zero bytes and
// code page 1251 letters stay.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && uint8_t(s[a]) >= 1 && uint8_t(s[a]) <= 32) ++a;
  while (b > a && uint8_t(s[b - 1]) >= 1 && uint8_t(s[b - 1]) <= 32) --b;
  return s.substr(a, b - a);
}

// Removes one pair of equal quotes only: "a" gives a, while "a' and a lone quote stay as they are.
std::string unquoted(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

} // namespace

// Command 0 has to pass, because loadScript gives it to an item without a BtnCmd key. loadScript
// itself stores whatever number the file holds, so the check belongs where a command is sent.
bool vAssistantCommandAllowed(int32_t command) {
  switch (command) {
    case 0:
    case vIdOk:
    case vIdCancel:
    case vIdYes:
    case vIdNo:
    case vCmdNotShowAgain:
    case cmNavigatorPane:
    case cmSimilarPane:
    case cmBackLinks:
    case cmWhatsThis:
    case cmHelpIndex:
    case cmContextHelp:
    case cmHelpDefault:
      return true;
    default:
      return false;
  }
}

// assist.ini as read at its last modification: the INI object for the
// script sections (names without regard to case) and the event sections'
// values in file order (names matched exactly).
struct CAssistantModel::IniCache {
  bool present = false;
  struct timespec mtime = {};
  off_t size = -1;
  std::unique_ptr<vIniFile> ini;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;

  // Null means no such section, and an empty list a section without lines; resolve throws for
  // both. Of two sections with the same name the first wins.
  const std::vector<std::string>* eventValues(const std::string& name) const {
    for (const auto& s : sections)
      if (s.first == name) return &s.second;
    return nullptr;
  }
};

// The reference holds until the next readIni of the same path, which may replace the slot and free
// the old object. Another path does no harm, since map entries stay in place.
CAssistantModel::IniCache& CAssistantModel::readIni(const std::string& path) {
  std::shared_ptr<IniCache>& slot = cache[path];
  struct stat st = {};
  const bool present = ::stat(path.c_str(), &st) == 0;
  // A file that was missing and still is counts as unchanged, so its empty parse is reused until
  // the file appears.
  if (slot && slot->present == present &&
      (!present || (slot->mtime.tv_sec == st.st_mtim.tv_sec &&
                    slot->mtime.tv_nsec == st.st_mtim.tv_nsec && slot->size == st.st_size)))
    return *slot;
  auto fresh = std::make_shared<IniCache>();
  std::string bytes;
  if (present) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // If stat finds the file but it cannot be opened, present stays false here. The comparison
    // above then fails next time and the read is tried again.
    fresh->present = bool(in) || in.eof();
    fresh->mtime = st.st_mtim;
    fresh->size = st.st_size;
  }
  vMemStream stream;
  stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  // Without a file the stream is empty, yet ini is still made, so callers can use it unchecked and
  // get their defaults.
  fresh->ini = std::make_unique<vIniFile>(&stream);
  // The event sections in file order.
  size_t at = 0;
  std::vector<std::string>* values = nullptr;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = trimmed(bytes.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      fresh->sections.push_back({line.substr(1, line.size() - 2), {}});
      // push_back may move the sections in memory, so values is taken anew after each one.
      values = &fresh->sections.back().second;
      continue;
    }
    if (!values) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // A line without '=' counts as an empty value, so a section holding just that line is not
      // empty for resolve.
      values->push_back("");
      continue;
    }
    // Only the first '=' splits, and blanks go before quotes do: the line k = " a=b " gives " a=b
    // " with its inner blanks kept.
    values->push_back(unquoted(trimmed(line.substr(eq + 1))));
  }
  slot = fresh;
  return *slot;
}

CAssistantModel::CAssistantModel(std::string programFolder, vIniFile* profile)
    : folder(std::move(programFolder)), profile(profile) {
  // programFolder has been moved from by now, so the paths are built from the member.
  regionFile.open(folder + "Images/ImgRgns.dat");
  IniCache& ini = readIni(folder + "assist.ini");
  vString name = ini.ini->getString("Default", "Image", "idle");
  // The default passed to getString covers a missing key; this test covers a key that is there but
  // empty.
  defaultName = name.isEmpty() ? "idle" : name.c_str();
}

// Pairs are numbered from 1 without gaps: the first empty path ends the list, so with pairs 1, 2
// and 4 stored only 1 and 2 are read. Both lists start equal; afterwards mutedAtStart stays as it
// is for isMuted, while mutedToSave grows through mute.
void CAssistantModel::loadSettings() {
  if (!profile) return;
  visibleSetting = profile->getInt("Assistant", "Visible", 1);
  topLeftX = profile->getInt("Assistant", "TopLeftX", 0);
  topLeftY = profile->getInt("Assistant", "TopLeftY", 0);
  mutedAtStart.clear();
  mutedToSave.clear();
  for (int32_t i = 1;; ++i) {
    const std::string n = std::to_string(i);
    vString path = profile->getString("Assistant", ("notShowCtxIni" + n).c_str(), "");
    if (path.isEmpty()) break;
    vString name = profile->getString("Assistant", ("notShowCtxName" + n).c_str(), "");
    mutedAtStart.push_back({path.c_str(), name.c_str(), nullptr});
    mutedToSave.push_back(mutedAtStart.back());
  }
}

void CAssistantModel::saveSettings() {
  if (!profile) return;
  profile->setInt("Assistant", "Visible", visibleSetting);
  profile->setInt("Assistant", "TopLeftX", topLeftX);
  profile->setInt("Assistant", "TopLeftY", topLeftY);
  // Pairs of an earlier run are emptied first, up to the first empty one,
  // so that fewer pairs now leave no stale ones behind.
  for (int32_t i = 1;; ++i) {
    const std::string n = std::to_string(i);
    if (profile->getString("Assistant", ("notShowCtxIni" + n).c_str(), "").isEmpty()) break;
    profile->setString("Assistant", ("notShowCtxIni" + n).c_str(), "");
    profile->setString("Assistant", ("notShowCtxName" + n).c_str(), "");
  }
  // With five old pairs and three now, 1 to 5 were emptied above and 1 to 3 are written here, so
  // the next load stops at 4.
  int32_t i = 1;
  for (const vAssistantContext& c : mutedToSave) {
    const std::string n = std::to_string(i++);
    profile->setString("Assistant", ("notShowCtxIni" + n).c_str(), c.path.c_str());
    profile->setString("Assistant", ("notShowCtxName" + n).c_str(), c.event.c_str());
  }
}

// The event field of a muted pair is compared with a script section's name, the value resolve is
// trying, and not with the name of the event that led to it.
bool CAssistantModel::isMuted(const std::string& path, const std::string& section) const {
  for (const vAssistantContext& c : mutedAtStart)
    if (c.path == path && c.event == section) return true;
  return false;
}

// If the event's section lists A and B and A is muted, the outputs get B and the result is false.
// When both are muted the outputs are cleared and the result is true.
bool CAssistantModel::resolve(const vAssistantContext& context, std::string* outPath,
                              std::string* outSection) {
  if (context.path.empty() || context.event.empty()) return false;
  IniCache& ini = readIni(context.path);
  const std::vector<std::string>* values = ini.eventValues(context.event);
  if (!values || values->empty())
    throwScriptFile("IsCtxUsed", "Invalid or corrupted file", context.path);
  for (const std::string& v : *values) {
    if (isMuted(context.path, v)) continue;
    if (outPath) *outPath = context.path;
    if (outSection) *outSection = v;
    return false;
  }
  if (outPath) outPath->clear();
  if (outSection) outSection->clear();
  return true;
}

// A context that is already open keeps its old place, so raising the same event again does not
// make it the newest.
void CAssistantModel::pushContext(void* window, const std::string& path, const std::string& event) {
  const vAssistantContext c{path, event, window};
  if (std::find(active.begin(), active.end(), c) == active.end()) active.push_back(c);
}

// Closes at most one context, the newest that matches. An empty path or event stands for the
// window's own script, which is matched by window and empty path alone.
void CAssistantModel::removeContext(void* window, const std::string& path,
                                    const std::string& event) {
  const bool own = path.empty() || event.empty();
  for (auto it = active.rbegin(); it != active.rend(); ++it) {
    const bool match =
        it->window == window && (own ? it->path.empty() : it->path == path && it->event == event);
    if (!match) continue;
    // A reverse iterator's base lies one element further on, so next(it).base() points at the very
    // element it refers to. The erase invalidates the loop's iterators, hence the return below.
    active.erase(std::next(it).base());
    if (own) {
      // The script handed over for this context goes with it, newest first; otherwise getScript
      // would find it again for a later context of the same window.
      for (auto p = pending.rbegin(); p != pending.rend(); ++p)
        if (p->window == window) {
          pending.erase(std::next(p).base());
          break;
        }
    }
    return;
  }
}

// Null when no context is open, when all scripts of the event are muted, or when the window has
// nothing pending. A script from the file lives in the shared member and is overwritten by the
// next load; a pending one lasts only until pending changes.
const vAssistantScript* CAssistantModel::getScript(const vAssistantContext& context) {
  if (active.empty()) return nullptr;
  if (!context.path.empty() && !context.event.empty()) {
    std::string path, section;
    if (resolve(context, &path, &section)) return nullptr;
    return &loadScript(path, section);
  }
  if (context.path.empty()) {
    for (auto p = pending.rbegin(); p != pending.rend(); ++p)
      if (p->window == context.window) return &p->script;
  }
  return nullptr;
}

// A window's own scripts cannot be muted, so they pass without resolve, which would look for a
// file.
std::vector<vAssistantContext> CAssistantModel::shownContexts() {
  std::vector<vAssistantContext> out;
  for (const vAssistantContext& c : active)
    if (c.path.empty() || !resolve(c)) out.push_back(c);
  return out;
}

// Later contexts win, and out is left alone when the window has none.
bool CAssistantModel::findShownContext(void* window, vAssistantContext& out) {
  const std::vector<vAssistantContext> shown = shownContexts();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (it->window == window) {
      out = *it;
      return true;
    }
  return false;
}

// Works from the newest shown context back. Contexts whose scripts are all muted are not found
// this way and stay in active.
void CAssistantModel::endContextsOf(void* window) {
  vAssistantContext c;
  while (findShownContext(window, c)) removeContext(window, c.path, c.event);
}

// Goes into mutedToSave only, so the present run goes on showing the script. The window is dropped
// because a pointer means nothing to the next run.
void CAssistantModel::mute(const vAssistantContext& context) {
  if (context.path.empty() || context.event.empty()) return;
  mutedToSave.push_back({context.path, context.event, nullptr});
}

void CAssistantModel::muteScriptOf(const vAssistantContext& context) {
  std::string path, section;
  if (context.path.empty() || context.event.empty() || resolve(context, &path, &section)) return;
  mute({path, section, nullptr});
}

// Opens no context: the window also needs pushContext with an empty path before getScript will
// give this script out.
void CAssistantModel::addPending(const vAssistantScript& s, void* window) {
  pending.push_back({s, window});
}

bool CAssistantModel::hasPending(void* window) const {
  return std::any_of(pending.begin(), pending.end(),
                     [window](const Pending& p) { return p.window == window; });
}

// The items are cleared before anything can throw, so a failed load leaves none from the script
// before.
const vAssistantScript& CAssistantModel::loadScript(const std::string& path,
                                                    const std::string& section) {
  script.items.clear();
  IniCache& cached = readIni(path);
  vIniFile& ini = *cached.ini;
  if (!ini.findSection(section.c_str()))
    throwScriptFile("LoadPrtcl", "Invalid Assistant file", path);
  const char* s = section.c_str();
  for (int32_t i = 1;; ++i) {
    const std::string n = std::to_string(i);
    // The -1 default marks the end: with BtnType1 and BtnType3 but no BtnType2, the script has one
    // item.
    const int32_t type = ini.getInt(s, ("BtnType" + n).c_str(), -1);
    if (type == -1) break;
    vInfoText item;
    item.type = type;
    item.command = ini.getInt(s, ("BtnCmd" + n).c_str(), 0);
    item.fontHeight = ini.getInt(s, ("BtnFntSz" + n).c_str(), 14);
    item.text = ini.getString(s, ("BtnData" + n).c_str(), "").c_str();
    script.items.push_back(std::move(item));
  }
  script.picture = ini.getString(s, "Image", "").c_str();
  script.modal = ini.getBool(s, "Modal", false);
  return script;
}

// The icon and the button set are masked out of type separately. vMbYesNo with vMbIconQuestion
// gives four items: the name with the question icon, the text, "Да" and "Нет". A null text becomes
// an empty line.
const vAssistantScript& CAssistantModel::messageBoxScript(const char* text, uint32_t type) {
  script.items.clear();
  vInfoText title;
  title.type = vItemText;
  title.fontHeight = 15;
  title.text = productName;
  switch (type & vMbIconMask) {
    case vMbIconHand:
      title.icon = vAssistantIcon::error;
      break;
    case vMbIconQuestion:
      title.icon = vAssistantIcon::question;
      break;
    case vMbIconExclamation:
      title.icon = vAssistantIcon::warning;
      break;
    case vMbIconAsterisk:
      title.icon = vAssistantIcon::information;
      break;
    default:
      break;
  }
  script.items.push_back(title);
  vInfoText body;
  body.type = vItemText;
  body.fontHeight = 14;
  body.text = text ? text : "";
  script.items.push_back(body);
  auto button = [this](const char* utf8, int32_t command) {
    vInfoText b;
    b.type = vItemButton;
    b.fontHeight = 16;
    b.command = command;
    b.text = vToCp1251(utf8);
    script.items.push_back(std::move(b));
  };
  switch (type & vMbButtonsMask) {
    case vMbOkCancel:
      button("Ok", vIdOk);
      button("Отмена", vIdCancel);
      break;
    case vMbYesNoCancel:
      button("Да", vIdYes);
      button("Нет", vIdNo);
      button("Отмена", vIdCancel);
      break;
    case vMbYesNo:
      button("Да", vIdYes);
      button("Нет", vIdNo);
      break;
    // These sets would otherwise get a lone "Ok" whose answer none of
    // their callers expects: they get their own buttons.
    case vMbAbortRetryIgnore:
      button("Прервать", vIdAbort);
      button("Повтор", vIdRetry);
      button("Пропустить", vIdIgnore);
      break;
    case vMbRetryCancel:
      button("Повтор", vIdRetry);
      button("Отмена", vIdCancel);
      break;
    case vMbCancelTryContinue:
      button("Отмена", vIdCancel);
      button("Повторить", vIdTryAgain);
      button("Продолжить", vIdContinue);
      break;
    default:
      button("Ok", vIdOk);
      break;
  }
  return script;
}

// current is cleared before name is looked up, so pass a copy of currentPicture() and not its
// reference. After a failure no picture counts as current.
void CAssistantModel::regionsFor(const std::string& name, std::string& fileName,
                                 std::vector<vRegionBlock>& blocks) {
  blocks.clear();
  current.clear();
  if (!regionFile.get(name.c_str(), fileName, blocks)) {
    const std::string text = vToCp1251("Не могу инициализировать Помощника");
    vLog(("Error. Assistant. " + text).c_str(), 0);
    throw vAssException("LoadImgRgns", "Invalid imgrgn file", text);
  }
}

// Tries contexts from last to first, climbing from the focus until it meets the context's window
// or a top-level one. With a focus set, tree.parent and tree.isChild must be callable.
bool vFocusContext(const std::vector<vAssistantContext>& shown, const vWindowTree& tree,
                   vAssistantContext& out) {
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (!it->window || !tree.focus) continue;
    void* w = tree.focus;
    while (w && w != it->window && tree.isChild(w)) w = tree.parent(w);
    if (w != it->window) continue;
    // The main window's context counts only if the focus is on the main window itself or its
    // client area. Otherwise each focused child of the frame would bring it up.
    if (w != tree.mainWindow || tree.focus == tree.mainWindow ||
        (tree.mainClient && tree.focus == tree.mainClient)) {
      out = *it;
      return true;
    }
  }
  // With a modal dialog open and no match by focus, the active window's children are searched,
  // last child first. The active window itself is not among them.
  if (tree.mainDisabled && tree.activeWindow && tree.children) {
    const std::vector<void*> kids = tree.children(tree.activeWindow);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k)
      for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->window == *k) {
          out = *it;
          return true;
        }
  }
  return false;
}
