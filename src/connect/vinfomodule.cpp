/*
 * Builds a module object from its description file, keeps its view settings in the application
 * profile and answers questions about its fields, availability and exclusive use. loadDescription
 * drives the reading: it clears the old state, opens the description, switches to a cached copy
 * where needed and then reads the rest. The id comes first because the cache folder and the
 * profile keys are formed from it. saveDescription puts part of the state back into the open
 * description, while the view settings go to the profile through the source's shell. A module
 * known only by its id has neither scheme nor description, so getScheme may return null.
 */
#include "connect/vinfomodule.h"

#include <unistd.h>

#include <cstdlib>

#include "connect/vclient.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsscheme.h"

namespace {

bool fileExists(const vString& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The file exists but cannot be opened for reading and writing.
bool isFileLocked(const vString& path) {
  return fileExists(path) && ::access(path.c_str(), R_OK | W_OK) != 0;
}

vString withExtension(const vString& path, const char* extension) {
  vString out(path);
  out.setExtension(extension);
  return out;
}

// Null and "" both stay empty instead of turning into the program's folder, so a folder that was
// not given can still be told from one that was.
vString absoluteFolder(const char* folder) {
  vString out(folder ? folder : "");
  out.setUnixStyle(true);
  if (!out.isEmpty()) out.makeFullPath(vShellProgramFolder().c_str());
  return out;
}

// Each component is cut to its low 8 bits, so 256 becomes 0 and -1 becomes 255. For example,
// rgb(250, 240, 160) gives 0xA0F0FA, the colour readLayers uses for its default layer.
uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
}

// The reverse of pageTypeName. Text other than these three names reads as mpNone, for which
// pageTypeName returns null and saveDescription writes no Type.
int32_t pageTypeOf(const vString& text) {
  if (text == "RequestPage") return mpRequest;
  if (text == "ModulePage") return mpModule;
  if (text == "OptionPage") return mpOption;
  return mpNone;
}

const char* pageTypeName(int32_t type) {
  switch (type) {
    case mpOption:
      return "OptionPage";
    case mpRequest:
      return "RequestPage";
    case mpModule:
      return "ModulePage";
    default:
      return nullptr;
  }
}

} // namespace

// hasRight demands a non-null session besides the flag bit, so without this marker a remote module
// would have no rights whatever its flags say.
vsLoginSession* vRemoteSessionMarker() {
  // Any unique non-null address will do; it is never dereferenced.
  static char marker;
  return reinterpret_cast<vsLoginSession*>(&marker);
}

vInfoModule::vInfoModule(const char* path, const char* sources, const char* archive,
                         const char* images, vDataSource* dataSource)
    : descriptionPath(path ? path : ""),
      sourceFolder(absoluteFolder(sources)),
      archiveFolder(absoluteFolder(archive)),
      imagesFolder(absoluteFolder(images)),
      source(dataSource) {
  descriptionPath.setUnixStyle(true);
  date.set(1901, 1, 1);
  // A module of the local base starts with a null session and zero flags, so every right is
  // refused until setSession and setFlags have been called.
  if (source && !source->isLocalBase()) session = vRemoteSessionMarker();
  loadDescription();
}

// Nothing is read from disk here: description and scheme stay null, so saveDescription returns
// false and the field lookups find nothing. If no active module has the id, the name stays empty
// and the program icon 580 remains.
vInfoModule::vInfoModule(int32_t moduleId, vDataSource* dataSource)
    : id(uint32_t(moduleId)), flags(vsRightAll), source(dataSource) {
  date.set(1901, 1, 1);
  session = vRemoteSessionMarker();
  icon.programIcon = 580;
  if (vInfoModule* active = vActiveModules().findById(moduleId)) {
    name = active->name;
    quotedName = active->quotedName;
    icon = active->icon;
  }
}

vInfoModule::~vInfoModule() {
  // The active list holds plain pointers, so a module left in it would be found by later lookups
  // after its memory is gone.
  if (vActiveModules().contains(this)) vActiveModules().remove(this);
}

void vInfoModule::loadDescription() {
  // 1. Forget what the previous reading gave.
  icon = vModuleIcon();
  iconOwned = 0;
  scheme.reset();
  linkTypes.reset();
  // A description writes its file when deleted, so the old one has to go before the file is opened
  // again. Otherwise the new object would read the file as it was before pending changes.
  description.reset();
  pages.deleteAll();
  layers.deleteAll();
  sectors.deleteAll();
  friends.deleteAll();
  members.clear();
  searchState.reset();

  // 2. Open the description.
  description = std::make_unique<vIniFile>(descriptionPath.c_str());
  // Read before the cached copy is considered, because useCachedCopy asks the source for the cache
  // folder of this id.
  id = uint32_t(description->getInt("Module", "Id", 0));

  // 3. A remote module whose description cannot be written reads a copy in
  // its cache folder.
  if (source && !source->isLocalBase() && isFileLocked(descriptionPath)) useCachedCopy();

  // 4. The icon.
  static const int32_t builtIn[5] = {427, 431, 428, 429, 430};
  // Ids 1 to 5 take their program icon from the table without looking for an icon file: id 3 gives
  // builtIn[2], which is 428.
  if (id >= 1 && id <= 5) {
    icon.programIcon = builtIn[id - 1];
  } else if (vLoadIconFile(withExtension(descriptionPath, "ico").c_str(), icon)) {
    iconOwned = 1;
  } else {
    icon.programIcon = 580;
  }

  // 5. Identity and texts.
  name = description->getString("Module", "Name", "");
  quotedName.assign("\"");
  quotedName.append(name);
  quotedName.append("\"");
  descriptionText = description->getString("Module", "Description", "");
  absentText = description->getString("Module", "InfoAbsent",
                                      vToCp1251("Документ отсутствует в модуле %s.").c_str());
  single = description->getBool("Module", "Single", false) ? 1 : 0;
  const vString shared = description->getString("InfoShare", "Modules", "");
  // The added outer semicolons let includes() search for a whole id: "3;17" is kept as ";3;17;".
  // An empty list leaves members empty, which is what makes a module not composite.
  if (!shared.isEmpty()) members.format(";%s;", shared.c_str());
  showAttachment = description->getBool("Module", "ShowAttachment", true) ? 1 : 0;
  showOriginal = description->getBool("Module", "ShowOriginal", false) ? 1 : 0;

  // 6. Scheme and link types, then the view settings that refer to them.
  scheme = std::make_unique<vsScheme>(descriptionPath.c_str());
  linkTypes = std::make_unique<vsLinkTypeList>(*description);
  loadViewSettings();

  // 7. The status field.
  statusField = description->getInt("Module", "StatusField", 0);
  // Cleared first so that a second reading without a status field does not keep the switches of
  // the first.
  showStatusText = showStatusIcon = 0;
  if (statusField != 0) {
    showStatusText = description->getBool("Module", "ShowStatusText", false) ? 1 : 0;
    showStatusIcon = description->getBool("Module", "ShowStatusIcon", false) ? 1 : 0;
  }

  // 8. Friends, up to the first 0.
  for (int32_t i = 1; i <= maxFriends; ++i) {
    vString key;
    key.format("ModuleFriend%d", i);
    const int32_t friendId = description->getInt("Friends", key.c_str(), 0);
    // A gap ends the list: with ModuleFriend1 and ModuleFriend3 set but ModuleFriend2 absent, only
    // the first friend is read.
    if (friendId == 0) break;
    friends.add(new vPrm(friendId));
  }

  // 9 to 12. Pages, layers and sectors.
  readPages();
  readLayers();
  readSectors();
  // Loading must not count as a change to the file; saveDescription sets the mark again when there
  // is something to write.
  description->setModified(false);
}

// Moves the module over to its cache folder: description, icon and all three folders. As
// descriptionPath then names the copy, getDbPath returns the cache folder and a later
// loadDescription starts from the copy.
void vInfoModule::useCachedCopy() {
  if (!source) return;
  vString copy;
  copy.setUnixStyle(true);
  copy.format("%s/%s", source->getModuleCacheFolder(int32_t(id)).c_str(),
              descriptionPath.getFileName().c_str());
  copy.setExtension("mdc");
  const vString folder = copy.getDirectory();
  sourceFolder = archiveFolder = imagesFolder = folder;
  // The folder must exist before the two copies below can be written into it.
  vCreateFolder(folder.c_str());
  vCopyFile(descriptionPath.c_str(), copy.c_str());
  const vString iconFile = withExtension(descriptionPath, "ico");
  // The icon goes beside the copy under the same base name, because loadDescription looks for it
  // next to descriptionPath.
  if (fileExists(iconFile)) vCopyFile(iconFile.c_str(), withExtension(copy, "ico").c_str());
  // Changed only now, since both copies above still read from the original path.
  descriptionPath = copy;
  description = std::make_unique<vIniFile>(descriptionPath.c_str());
}

void vInfoModule::readPages() {
  const int32_t count = description->getInt("Module", "PageCount", 0);
  // PageCount comes from the file, so maxPages bounds the loop whatever number stands there.
  for (int32_t i = 1; i <= count && i <= maxPages; ++i) {
    vString section;
    section.format("Page%d", i);
    auto page = std::make_unique<vModuleTemplate>();
    page->name = description->getString(section.c_str(), "PageName", "");
    // A page without a name is skipped and the reading goes on, unlike layers and sectors, where
    // the first nameless section ends the list.
    if (page->name.isEmpty()) continue;
    const vString type = description->getString(section.c_str(), "Type", "");
    if (!type.isEmpty()) page->pageType = pageTypeOf(type);
    page->topLeft = description->getInt(section.c_str(), "TopLeft", -1);
    page->topRight = description->getInt(section.c_str(), "TopRight", -1);
    page->bottomLeft = description->getInt(section.c_str(), "BottomLeft", -1);
    page->bottomRight = description->getInt(section.c_str(), "BottomRight", -1);
    pages.add(page.release());
  }
}

void vInfoModule::readLayers() {
  for (int32_t i = 1; i <= maxLayers; ++i) {
    vString section;
    section.format("InfoLayer%d", i);
    // The pointer stays valid because section is not changed again within this pass.
    const char* s = section.c_str();
    vString layerName = description->getString(s, "Name", "");
    if (layerName.isEmpty()) break;
    auto layer = std::make_unique<vInfoLayer>();
    layer->index = i - 1;
    layer->name = layerName;
    layer->modules = description->getString(s, "Modules", "");
    layer->colour = rgb(description->getInt(s, "R", 0), description->getInt(s, "G", 0),
                        description->getInt(s, "B", 0));
    layer->split = description->getBool(s, "Diff", true) ? 1 : 0;
    layer->opacity = description->getInt(s, "T", 0);
    layer->colourF = rgb(description->getInt(s, "FR", 0), description->getInt(s, "FG", 0),
                         description->getInt(s, "FB", 0));
    layer->sizeF = description->getInt(s, "FD", 20);
    layer->colourI = rgb(description->getInt(s, "IR", 0), description->getInt(s, "IG", 0),
                         description->getInt(s, "IB", 0));
    layer->sizeI = description->getInt(s, "ID", 20);
    layers.add(layer.release());
  }
  // Ensures at least one layer for the code that draws them. For a module with id 7 it carries the
  // module's own name and covers just "7".
  if (layers.getCount() == 0) {
    auto layer = std::make_unique<vInfoLayer>();
    layer->name = name;
    layer->modules.format("%u", id);
    layer->colour = 0xA0F0FA;
    layer->opacity = 0;
    layer->split = 0;
    layers.add(layer.release());
  }
}

void vInfoModule::readSectors() {
  for (int32_t i = 1; i <= maxSectors; ++i) {
    vString section;
    section.format("InfoSector%d", i);
    const char* s = section.c_str();
    vString sectorName = description->getString(s, "Name", "");
    // The first nameless section ends the reading. No default is made here, so a module may have
    // no sectors at all.
    if (sectorName.isEmpty()) break;
    auto sector = std::make_unique<vInfoSector>();
    sector->index = i - 1;
    sector->name = sectorName;
    sector->modules = description->getString(s, "Modules", "");
    sector->colour = rgb(description->getInt(s, "R", 0), description->getInt(s, "G", 0),
                         description->getInt(s, "B", 0));
    sector->colourF = rgb(description->getInt(s, "FR", 0), description->getInt(s, "FG", 0),
                          description->getInt(s, "FB", 0));
    sector->sizeF = description->getInt(s, "FD", 20);
    sectors.add(sector.release());
  }
}

bool vInfoModule::saveDescription() {
  if (!description) return false;
  if (scheme) scheme->write(*description);
  description->setInt("Module", "Id", int32_t(id));
  description->setString("Module", "Name", name.c_str());
  description->setString("Module", "Description", descriptionText.c_str());
  // The old count must be read before it is overwritten below. With five pages before and three
  // now, Page1 to Page5 are deleted and Page1 to Page3 written anew.
  const int32_t previous = description->getInt("Module", "PageCount", 0);
  for (int32_t i = 1; i <= previous && i <= maxPages; ++i) {
    vString section;
    section.format("Page%d", i);
    description->deleteSection(section.c_str());
  }
  description->setInt("Module", "PageCount", pages.getCount());
  // Pages are numbered by their place in the list, so if Page2 was skipped for lack of a name, the
  // former Page3 is written as Page2.
  for (int32_t i = 0; i < pages.getCount(); ++i) {
    vModuleTemplate* page = pages.item(i);
    vString section;
    section.format("Page%d", i + 1);
    const char* s = section.c_str();
    description->setString(s, "PageName", page->name.c_str());
    if (const char* type = pageTypeName(page->pageType)) description->setString(s, "Type", type);
    // A corner of -1 is left out and reads back as -1. This works only because the old section was
    // deleted; a value left in it would return at the next reading.
    if (page->topLeft != -1) description->setInt(s, "TopLeft", page->topLeft);
    if (page->topRight != -1) description->setInt(s, "TopRight", page->topRight);
    if (page->bottomLeft != -1) description->setInt(s, "BottomLeft", page->bottomLeft);
    if (page->bottomRight != -1) description->setInt(s, "BottomRight", page->bottomRight);
  }
  description->setModified(true);
  return true;
}

int32_t vInfoModule::getFieldCheck(int32_t fieldId) const {
  for (const auto& [fid, mark] : fieldChecks)
    if (fid == fieldId) return mark;
  // Field 5 is marked by default. Keep this in step with the fallback in loadViewSettings, which
  // uses the same rule for fields the profile does not know.
  return fieldId == 5 ? 1 : 0;
}

void vInfoModule::setFieldCheck(int32_t fieldId, int32_t mark) {
  // Replaces an existing mark before thinking of adding one, so a field id occurs once and
  // getFieldCheck can stop at the first match.
  for (auto& [fid, m] : fieldChecks)
    if (fid == fieldId) {
      m = mark;
      return;
    }
  fieldChecks.emplace_back(fieldId, mark);
}

int32_t vInfoModule::getLinkVisible(int32_t linkType) const {
  // Link types that were never set count as visible.
  if (linkType < 0 || size_t(linkType) >= linkVisible.size()) return 1;
  return linkVisible[size_t(linkType)];
}

void vInfoModule::setLinkVisible(int32_t linkType, int32_t visible) {
  // The upper bound keeps the vector from growing past 65536 entries on a stray type number.
  if (linkType < 0 || linkType > 0xFFFF) return;
  // New places are filled with 1, so types in between stay visible: hiding type 3 in an empty
  // vector gives 1, 1, 1, 0.
  if (size_t(linkType) >= linkVisible.size()) linkVisible.resize(size_t(linkType) + 1, 1);
  linkVisible[size_t(linkType)] = visible;
}

void vInfoModule::loadViewSettings() {
  fieldChecks.clear();
  linkVisible.clear();
  // Without a source or a profile the defaults still have to be filled in, so the loops below run
  // either way.
  vIniFile* profile = source ? source->shell().profile : nullptr;
  if (vsTemplate* card = getScheme()) {
    for (int32_t i = 0; i < card->getCount(); ++i) {
      vsField* field = card->item(i);
      vString key;
      // The module id in the key keeps modules with the same field sections apart in the shared
      // profile.
      key.format("%s%u", field->getSection().c_str(), id);
      const int32_t fallback = field->getId() == 5 ? 1 : 0;
      setFieldCheck(field->getId(),
                    profile ? profile->getInt("FieldCheckItem", key.c_str(), fallback) : fallback);
    }
  }
  if (linkTypes) {
    for (int32_t i = 0; i < linkTypes->getCount(); ++i) {
      vString key;
      key.format("LinkType%u.%d", id, i);
      setLinkVisible(i, profile ? profile->getInt("LinkType", key.c_str(), 1) : 1);
      if (profile) {
        key.format("LinkColor%u.%d", id, i);
        // A colour is replaced only if one was stored; otherwise the link type keeps its own. The
        // value was saved as unsigned, so -1 stands as 4294967295 and the cast turns it back into
        // -1.
        const vString stored = profile->getString("LinkColor", key.c_str(), "");
        if (!stored.isEmpty())
          linkTypes->item(i)->colour = int32_t(strtoul(stored.c_str(), nullptr, 10));
      }
    }
  }
  // Cleared before the early return, so a reading without a profile does not leave the previous
  // sort order in place.
  sortSpec.clear();
  if (!profile) return;
  vString key;
  key.format("szSortLayout%u", id);
  void* block = nullptr;
  uint32_t size = 0;
  if (!profile->getBinary("SortSection", key.c_str(), &block, &size)) return;
  vMemStream in(block, size, 0);
  // A block that cannot be read in full must not leave a half-filled sort order behind.
  if (!sortSpec.get(&in)) sortSpec.clear();
}

void vInfoModule::saveViewSettings() {
  vIniFile* profile = source ? source->shell().profile : nullptr;
  if (!profile) return;
  // Field marks and link settings are stored only for an active module; for others the profile
  // keeps its earlier values. The sort order below is stored in both cases.
  if (isInActiveList()) {
    if (vsTemplate* card = getScheme()) {
      for (int32_t i = 0; i < card->getCount(); ++i) {
        vsField* field = card->item(i);
        vString key;
        key.format("%s%u", field->getSection().c_str(), id);
        profile->setInt("FieldCheckItem", key.c_str(), getFieldCheck(field->getId()));
      }
    }
    if (linkTypes) {
      for (int32_t i = 0; i < linkTypes->getCount(); ++i) {
        vString key, value;
        key.format("LinkType%u.%d", id, i);
        value.format("%lu", static_cast<unsigned long>(uint32_t(getLinkVisible(i))));
        profile->setString("LinkType", key.c_str(), value.c_str());
        key.format("LinkColor%u.%d", id, i);
        value.format("%lu", static_cast<unsigned long>(uint32_t(linkTypes->item(i)->colour)));
        profile->setString("LinkColor", key.c_str(), value.c_str());
      }
    }
  }
  vMemStream out(1024, 1024);
  // If the sort order cannot be written to the stream, the block already in the profile is left
  // alone.
  if (!sortSpec.put(&out)) return;
  vString key;
  key.format("szSortLayout%u", id);
  profile->setBinary("SortSection", key.c_str(), out.getBuffer(), out.getContentSize());
}

int32_t vInfoModule::friendPosition(int32_t friendId) const {
  for (int32_t i = 0; i < friends.getCount(); ++i)
    if (friends.getInt(i) == friendId) return i + 1;
  return 0;
}

vsTemplate* vInfoModule::getScheme() {
  return scheme ? scheme->getTemplate(0) : nullptr;
}

vString vInfoModule::getDbPath() const {
  vString folder = descriptionPath.getDirectory();
  folder.addTrailingSeparator();
  return folder;
}

bool vInfoModule::includes(int32_t other) const {
  // A composite module includes just the ids it lists, so its own id counts only if it is among
  // them.
  if (!isComposite()) return uint32_t(other) == id;
  vString token;
  // The semicolons prevent partial matches: in ";3;17;" a search for 7 looks for ";7;" and fails.
  token.format(";%d;", other);
  return members.find(token.c_str()) >= 0;
}

bool vInfoModule::isLocal() const {
  return source && source->isLocalBase();
}

bool vInfoModule::isAvailable() const {
  // A local module is available without a connection; one without a source is not available.
  return isLocal() || (source && source->isConnected());
}

bool vInfoModule::isExclusive(int32_t* lockFlag) const {
  // Returns before lockFlag is written, so the caller must set that variable beforehand if the
  // module may be remote.
  if (!isLocal()) return false;
  if (lockFlag) *lockFlag = lockedForAdmin;
  // Exclusive means locked for administration, or opened with a session that is not shared. The
  // shared switch alone, without a session, does not count.
  return lockedForAdmin != 0 || (session != nullptr && shared == 0);
}

bool vInfoModule::isInActiveList() const {
  return vActiveModules().contains(this);
}

void vInfoModule::getTitle(vString& out) const {
  out.assign("\"");
  out.append(name);
  out.append(" (");
  // A module without a source has no source name to show, so it falls back on its folder like a
  // local one.
  if (isLocal() || !source)
    out.append(getDbPath());
  else
    out.append(source->getName());
  out.append(")\"");
}

int32_t vInfoModule::getFieldName(int32_t fieldId, vString& out) {
  vsTemplate* card = getScheme();
  vsField* field = card ? card->findField(fieldId) : nullptr;
  // On failure out keeps its previous content, so check the result before using the text.
  if (!field) return 0;
  out.assign(field->getName());
  return out.getLength();
}

vString vInfoModule::getStatusIcon(int32_t value) {
  vsTemplate* card = getScheme();
  vsField* field = card && statusField ? card->findField(statusField) : nullptr;
  if (!field) return vString();
  return field->getIcon(value);
}

vString vInfoModule::getStatusText(int32_t n) {
  vsTemplate* card = getScheme();
  vsField* field = card && statusField ? card->findField(statusField) : nullptr;
  vArrayOf<vString>* values = field ? field->getDictionary() : nullptr;
  // Values are counted from 1: n = 1 takes item 0, and 0 or a number past the end gives an empty
  // string.
  if (!values || n < 1 || n > values->getCount()) return vString();
  return *values->item(n - 1);
}

bool vInfoModule::fillFieldValues(vsField* field, vAnswerTarget* target) {
  // The result is true in every case, so it does not tell whether values were delivered.
  if (!field || !target) return true;
  if (vArrayOf<vString>* values = field->getDictionary()) {
    for (int32_t i = 0; i < values->getCount(); ++i) {
      // This value lives on the stack for one pass of the loop, so the target has to take what it
      // needs during onNotify and not keep the pointer.
      vPrm value(*values->item(i));
      target->onNotify(0, &value);
    }
    target->onNotify(0, nullptr);
  } else if (field->getRequestCode() != 0) {
    // Not deleted here, because request takes over the list whatever its outcome.
    auto* list = new vPrmList;
    list->add(new vPrm(field->getId()));
    list->add(new vPrm(2));
    list->add(new vPrm(0xFFFF));
    list->add(new vPrm(""));
    request(uint32_t(field->getRequestCode()), list, target, 1);
  }
  return true;
}

bool vInfoModule::checkDatabase() {
  // A composite module may do without an id, as its member list identifies what it covers.
  if (!isComposite() && id == 0) {
    setError(erModuleDatabase2, descriptionPath.c_str());
    return false;
  }
  // Only a local module has its database file looked for; for a remote one the id test is all that
  // is checked.
  if (isLocal() && !fileExists(getDbPath() + "law.dbd")) {
    setError(erModuleDatabase, name.c_str());
    return false;
  }
  return true;
}

void vInfoModule::registerHotKeys(bool on) {
  auto one = [this, on](int32_t hotKeyId, int32_t key) {
    // Key 0 means that no hot key is assigned, so nothing is sent to the shell for it.
    if (key == 0 || !source) return;
    // Low byte: the virtual key; second byte: the hot-key control's modifier
    // bits (4 Alt, 2 Control, 1 Shift).
    const uint32_t bits = (uint32_t(key) >> 8) & 0xFF;
    // For example, key 0x0641 has modifier bits 6, that is Alt (4) and Control (2), with virtual
    // key 0x41.
    uint32_t modifiers = 0;
    if (bits & 0x04) modifiers |= vModAlt;
    if (bits & 0x02) modifiers |= vModControl;
    if (bits & 0x01) modifiers |= vModShift;
    source->shell().setHotKey(on, hotKeyId, modifiers, uint32_t(key) & 0xFF);
  };
  one(hotKeyId, hotKey);
  one(findHotKeyId, findHotKey);
}

bool vInfoModule::activate() {
  return source && source->activateModule(this);
}
