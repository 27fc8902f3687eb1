/*
 * Registers the program's file types in the user's desktop folders. It first gathers the
 * extensions that other types claim, because the mime package leaves those out, then builds a
 * desktop entry, the package and the list of defaults as text. Each text is compared with the file
 * on disk and written only if it differs. The text builders touch no files and all draw on the
 * same type table. The database tools come last, since they read what was just written.
 */
#include "shell/vfiletypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/vdurablefile.h"
#include "foundation/vsystem.h"
#include "searchcore/vshtmlescape.h"
#include "service/vsprocess.h"

namespace {

constexpr const char* kDesktopName = "vlaw.desktop";
constexpr size_t kMaxReadBytes = 8u << 20; // a database file larger than this is not read

// Changes only ASCII letters, whatever the locale; the bytes of UTF-8 letters pass through as they
// are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// A variable that is not set arrives as null and is treated like an empty or relative value.
bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text;
  char buffer[16384];
  // The last, short read fails but still leaves bytes in the buffer; the gcount test keeps that
  // tail.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, size_t(in.gcount()));
    if (text.size() > kMaxReadBytes) return std::string();
  }
  return text;
}

bool makeFolders(const std::string& folder) {
  std::string path;
  std::stringstream parts(folder);
  std::string part;
  // For "/home/u" the loop makes "/home/" and then "/home/u/". Folders that exist pass through
  // EEXIST, and the empty part before the leading slash is skipped.
  if (!folder.empty() && folder[0] == '/') path = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += part + "/";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the text when the file holds another; true when it was written.
bool writeWhenChanged(const std::string& path, const std::string& text, vFileTypeReport& report) {
  // A missing file also reads as empty text, so access is needed to tell it from a file that
  // really is empty.
  if (readText(path) == text && ::access(path.c_str(), F_OK) == 0) return false;
  std::string folder = path.substr(0, path.rfind('/'));
  if (!makeFolders(folder) || !vWriteFileDurably(path, text, 0666)) {
    // A failure is only noted here; the caller goes on to the remaining files.
    if (report.error.empty()) report.error = path;
    return false;
  }
  report.changed = true;
  return true;
}

// A value of a desktop entry's string: no line breaks, a backslash doubled.
std::string entryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

// The program's path as an argument of Exec: quoted when it holds a
// reserved character, '%' doubled.
std::string execArgument(const std::string& path) {
  bool quote = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string out;
  for (char c : path) {
    // A single '%' in Exec starts a field code such as %f, so a folder "100%" has to be written
    // "100%%". That alone needs no quotes.
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return quote ? "\"" + out + "\"" : out;
}

bool ours(const std::string& mimeType) {
  for (const vFileType& t : vShellFileTypes())
    if (mimeType == t.mimeType) return true;
  return false;
}

} // namespace

const std::vector<vFileType>& vShellFileTypes() {
  // Built on the first call and then shared by reference. The extensions must stay in lower case,
  // because vTakenExtensions compares them with lowered patterns.
  static const std::vector<vFileType> types = {
      {"application/x-vestorin32-mar", "vtq", "Весторин Закладка на текст"},
      {"application/x-vestorin3-lawlist", "vdq", "Весторин Список документов"},
      {"application/x-vq-find", "vfq", "Весторин_Поиск_документов"},
      {"application/x-vestorin32-text", "sdf", "Весторин Текст документа"},
  };
  return types;
}

vDesktopFolders vDesktopFoldersFrom(const char* xdgDataHome, const char* xdgConfigHome,
                                    const char* xdgDataDirs, const char* home) {
  vDesktopFolders f;
  // Without a usable HOME the defaults are placed under /tmp, so both folders still come out as
  // full paths.
  std::string homeFolder = absolute(home) ? home : "/tmp";
  f.dataHome = absolute(xdgDataHome) ? xdgDataHome : homeFolder + "/.local/share";
  f.configHome = absolute(xdgConfigHome) ? xdgConfigHome : homeFolder + "/.config";
  if (xdgDataDirs != nullptr && *xdgDataDirs) {
    std::stringstream list(xdgDataDirs);
    std::string dir;
    while (std::getline(list, dir, ':'))
      if (absolute(dir.c_str())) f.dataDirs.push_back(dir);
  }
  // Also reached when the variable was set but held only relative entries.
  if (f.dataDirs.empty()) f.dataDirs = {"/usr/local/share", "/usr/share"};
  return f;
}

vDesktopFolders vDesktopFoldersOfProcess() {
  return vDesktopFoldersFrom(std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME"),
                             std::getenv("XDG_DATA_DIRS"), std::getenv("HOME"));
}

std::string vDesktopEntryText(const std::string& programPath, const std::string& productName) {
  std::string types;
  for (const vFileType& t : vShellFileTypes()) types += std::string(t.mimeType) + ";";
  // The program path is escaped twice, first as an Exec argument and then as an entry string,
  // because a reader undoes the string layer first. The path /opt/a$b becomes "/opt/a\$b" and is
  // written as "/opt/a\\$b", quotes included. The %f is added outside both steps so that its
  // percent sign stays single.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         entryValue(productName) +
         "\n"
         "Comment=Правовая справочная система\n"
         "Exec=" +
         entryValue(execArgument(programPath)) +
         " %f\n"
         "Terminal=false\n"
         "Categories=Office;\n"
         "MimeType=" +
         types + "\n";
}

std::string vMimePackageText(const std::vector<std::string>& taken) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const vFileType& t : vShellFileTypes()) {
    text += "  <mime-type type=\"" + std::string(t.mimeType) + "\">\n";
    // The name becomes XML text, so its markup characters must be escaped.
    text += "    <comment>" + vsHtmlEscaped(t.name) + "</comment>\n";
    if (std::find(taken.begin(), taken.end(), t.extension) == taken.end())
      text += "    <glob pattern=\"*." + std::string(t.extension) + "\"/>\n";
    text += "  </mime-type>\n";
  }
  return text + "</mime-info>\n";
}

std::vector<std::string> vTakenExtensions(const std::vector<std::string>& dataFolders) {
  std::vector<std::string> taken;
  for (const std::string& folder : dataFolders) {
    // globs2: "weight:type:pattern[:flags]" per line, '#' comments.
    std::stringstream lines(readText(folder + "/mime/globs2"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t first = line.find(':');
      // The npos is carried on by hand: adding 1 to it would wrap to 0 and start the search at the
      // beginning of the line again.
      size_t second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      // The line "50:text/x-foo:*.SDF:cs" gives the type "text/x-foo" and the pattern "*.SDF",
      // which marks "sdf" as taken.
      std::string type = line.substr(first + 1, second - first - 1);
      std::string pattern = line.substr(second + 1);
      pattern = pattern.substr(0, pattern.find(':'));
      // After an earlier registration the user's database lists our own globs. Counting them as
      // claimed would drop them from the package on the next run.
      if (ours(type)) continue;
      for (const vFileType& t : vShellFileTypes()) {
        // Only a pattern that is exactly "*.ext" counts; a longer one such as "*.foo.sdf" leaves
        // the extension free.
        if (lower(pattern) != std::string("*.") + t.extension) continue;
        // Several folders or types may claim the same extension; it is listed once.
        if (std::find(taken.begin(), taken.end(), t.extension) == taken.end())
          taken.push_back(t.extension);
      }
    }
  }
  return taken;
}

std::string vMimeAppsWithDefaults(const std::string& text, const std::string& desktopName) {
  // The lines of the defaults' group and the types it names already.
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  const std::string group = "[Default Applications]";
  // A start equal to lines.size() means the group is absent. The end is one past the group's last
  // line.
  size_t start = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == group) {
      start = i;
      end = lines.size();
      for (size_t j = i + 1; j < lines.size(); ++j)
        if (!lines[j].empty() && lines[j][0] == '[') {
          end = j;
          break;
        }
      break;
    }
  }
  std::vector<std::string> added;
  for (const vFileType& t : vShellFileTypes()) {
    bool named = false;
    for (size_t j = start + 1; start < lines.size() && j < end; ++j) {
      // A line without '=' serves as its own key, and spaces before the '=' are trimmed, so "a/b
      // =x" still names a/b.
      std::string key = lines[j].substr(0, lines[j].find('='));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (key == t.mimeType) named = true;
    }
    if (!named) added.push_back(std::string(t.mimeType) + "=" + desktopName + ";");
  }
  // The text goes back byte for byte, so the caller's comparison finds no difference and the file
  // is not rewritten.
  if (added.empty()) return text;
  if (start == lines.size()) {
    // A blank line sets the new group off from earlier text; an empty file gets none.
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(group);
    end = lines.size();
  } else {
    // After the group's last non-empty line.
    while (end > start + 1 && lines[end - 1].empty()) --end;
  }
  // For the lines "[Default Applications]", "a/b=x;", "" and "[Other]" the end is first 3 and
  // steps back to 2, so the new entries follow "a/b=x;" and the blank line stays before the next
  // group.
  lines.insert(lines.begin() + long(end), added.begin(), added.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

vFileTypeReport vRegisterFileTypes(const vDesktopFolders& folders, const std::string& programPath,
                                   const std::string& productName, bool runTools) {
  vFileTypeReport report;
  // Other types' globs: the system's databases and the user's own.
  std::vector<std::string> databases = folders.dataDirs;
  // The user's own database is searched too, so that a type the user has added keeps its
  // extension.
  databases.insert(databases.begin(), folders.dataHome);
  report.taken = vTakenExtensions(databases);

  const std::string applications = folders.dataHome + "/applications";
  const std::string mime = folders.dataHome + "/mime";
  bool entry = writeWhenChanged(applications + "/" + kDesktopName,
                                vDesktopEntryText(programPath, productName), report);
  bool package =
      writeWhenChanged(mime + "/packages/vlaw.xml", vMimePackageText(report.taken), report);
  const std::string mimeApps = folders.configHome + "/mimeapps.list";
  // A missing list reads as empty text, and the result is then just the group with our types.
  const std::string apps = readText(mimeApps);
  writeWhenChanged(mimeApps, vMimeAppsWithDefaults(apps, kDesktopName), report);

  if (runTools) {
    constexpr uint32_t kLimitMs = 20000;
    // Each tool runs only if its own input was written in this call; an unchanged or failed file
    // gives false and skips the rebuild.
    if (package && ::access("/usr/bin/update-mime-database", X_OK) == 0)
      runProcessAndWait("/usr/bin/update-mime-database", nullptr, {mime}, kLimitMs);
    if (entry && ::access("/usr/bin/update-desktop-database", X_OK) == 0)
      runProcessAndWait("/usr/bin/update-desktop-database", nullptr, {applications}, kLimitMs);
  }
  return report;
}
