/*
 * Loads the program's ini file once, in the constructor, and spreads its values: some stay in
 * fields, while the engine, common, box and activity paths go to the module base. The [Modules]
 * section is copied into a separate in-memory ini, which later answers the queries for module
 * names and sort numbers. The newest settings object is the global one, and destroying it brings
 * back its predecessor.
 */
#include "connect/vprogramsettings.h"

#include "connect/vshellhooks.h"
#include "connect/vupdateclient.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"

namespace {

vProgramSettings* current = nullptr;

// A folder named in program.ini, made absolute against base, with a
// trailing separator.
vString resolveFolder(const vString& value, const vString& base) {
  vString folder(value);
  folder.setUnixStyle(true);
  folder.makeFullPath(base.c_str());
  folder.addTrailingSeparator();
  return folder;
}

} // namespace

// previous takes the old global before the body replaces it. dbsCreateBase comes ahead of the
// dbsSet calls below and is paired with dbsDestroyBase in the destructor.
vProgramSettings::vProgramSettings(const char* name) : previous(current) {
  current = this;
  dbsCreateBase();

  const vString programFolder = vShellProgramFolder();
  fileName.assign(name ? name : "program.ini");
  fileName.setUnixStyle(true);
  // A name without an extension gets one, so "test" becomes "test.ini"; a relative name is then
  // taken from the program folder.
  if (fileName.getExtension().isEmpty()) fileName.setExtension("ini");
  fileName.makeFullPath(programFolder.c_str());
  vIniFile ini(fileName.c_str());

  title = ini.getString("Program", "Title", "");
  if (title.isEmpty()) title.assign(vShellProductName());
  additionalRights = ini.getBool("Program", "enableAdditionalRights", true);
  docOpening = ini.getBool("Program", "enableDocOpening", true);
  logoAddress = ini.getString("Program", "LogoButton", "");
  region = ini.getString("Program", "Region", "");
  defaultServerName = ini.getString("Program", "DefaultServerName", "");
  defaultServerPort = ini.getString("Program", "DefaultServerPort", "5005");
  defaultFtpName = ini.getString("Program", "defaultFTPServerName", "");
  defaultFtpPort = ini.getString("Program", "defaultFTPServerPort", "21");
  defaultFtpPath = ini.getString("Program", "defaultFTPServerPath", "/to");
  workPath = ini.getString("Program", "WorkPath", "");
  const int32_t depth = ini.getInt("UpdateSources", "FtpScanDepth", 0);
  const int32_t entries = ini.getInt("UpdateSources", "FtpScanEntries", 0);
  // Zero, negative and absent values all select the built-in scan limits.
  ftpScanDepth = depth > 0 ? uint32_t(depth) : vFTPCli::defaultScanDepth;
  ftpScanEntries = entries > 0 ? uint32_t(entries) : vFTPCli::defaultScanEntries;

  tempPath = ini.getString("DBServer", "TempPath", "");
  if (!tempPath.isEmpty()) {
    // A relative TempPath is resolved against the ini file's folder, whereas BoxPath below is
    // resolved against the program folder.
    tempPath = resolveFolder(tempPath, fileName.getDirectory());
    vString currentTemp = vGetTempFolder();
    currentTemp.setUnixStyle(true);
    currentTemp.addTrailingSeparator();
    // Both paths have been given Unix separators and a trailing one, so a plain text comparison
    // works. The override is assigned before create() is called on the registered process folder.
    if (currentTemp != tempPath) {
      vCreateFolder(tempPath.c_str());
      vTempFolderOverride().assign(tempPath);
      if (vProcessTempFolder::registered()) vProcessTempFolder::registered()->create();
    }
  }

  const vString engine = ini.getString("DBServer", "EnginePath", "");
  dbsSetEnginePath(engine.c_str());
  // CommonPath falls back to the engine path, as OrphoPath further down falls back to the resolved
  // box path.
  dbsSetCommonPath(ini.getString("DBServer", "CommonPath", engine.c_str()).c_str());
  vString box = ini.getString("DBServer", "BoxPath", "");
  box.setUnixStyle(true);
  box.makeFullPath(programFolder.c_str());
  dbsSetBoxPath(box.c_str());
  dbsSetActivityPath(ini.getString("DBServer", "ActivityPath", "").c_str());

  // The section is copied because ini ends with the constructor. Without the section modules stays
  // null, and the methods below test for that.
  if (vIniSection* section = ini.findSection("Modules")) {
    modules = std::make_unique<vIniFile>(static_cast<vStream*>(nullptr));
    for (int32_t i = 0; i < section->getCount(); ++i)
      modules->setString("Modules", section->line(i)->key(), section->line(i)->value().c_str());
    modules->setModified(false);
  }
  orphoPath = ini.getString("DBServer", "OrphoPath", box.c_str());
  ini.setModified(false);
}

// Only the current object hands back to its predecessor, so nested settings objects must be
// destroyed in reverse order of creation.
vProgramSettings::~vProgramSettings() {
  if (current == this) current = previous;
  dbsDestroyBase();
}

vProgramSettings* vProgramSettings::global() {
  return current;
}

void vProgramSettings::moduleAbsentText(vString& out, int32_t moduleId) {
  if (!modules) {
    out.assign(vToCp1251("Модуль не найден.").c_str());
    return;
  }
  const vString format =
      modules->getString("Modules", "ModuleAbsent", vToCp1251("Модуль '%s' не найден.").c_str());
  vString key;
  key.format("Module%d", moduleId);
  const vString name = modules->getString("Modules", key.c_str(), vToCp1251("Неизвестен").c_str());
  // The format comes from a settings file: only its first "%s" is filled,
  // everything else stands as written.
  out.clear();
  // The format is split by hand rather than passed to format(), where a stray specifier would read
  // a missing argument. "A %s B %s" with the name X gives "A X B %s".
  const int32_t at = format.find("%s");
  if (at < 0) {
    out.assign(format);
    return;
  }
  out.assign(format.c_str(), at);
  out.append(name);
  out.append(format.c_str() + at + 2);
}

int32_t vProgramSettings::readModuleSort(int32_t moduleId) {
  if (!modules) return 0x7FFFFFFF;
  vString key;
  key.format("Module%dSort", moduleId);
  const int32_t sort = modules->getInt("Modules", key.c_str(), 0);
  // Zero, whether written or by default, becomes the largest int32_t, so in ascending order such a
  // module follows those with smaller numbers. Negative numbers pass through unchanged.
  return sort == 0 ? 0x7FFFFFFF : sort;
}
