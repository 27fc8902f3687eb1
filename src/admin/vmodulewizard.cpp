/*
 * Holds the logic behind the pages that create or edit a module's description, apart from the
 * windows themselves. The free functions judge and propose the identity, rule the field list, the
 * field dialog and the search page editor, and read the link rows. vModuleWizard ties them
 * together: its constructor opens a temporary template or an existing description as a module, the
 * pages change that module in memory, takeIdentity records the target, and finish writes the file
 * and brings the data source up to date. Without a target or an opened module, finish does
 * nothing.
 */
#include "admin/vmodulewizard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "users/vsecuser.h"

namespace {

// The literals here are UTF-8, while the vString texts they are formatted with are in code page
// 1251.
vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

std::string utf8(const vString& text) {
  return vFromCp1251(text.c_str());
}

// The status's message (UTF-8), or the fallback when it has none.
std::string errorText(vStatus& status, const char* fallback) {
  vString text;
  status.getErrorText(text);
  return text.isEmpty() ? std::string(fallback) : utf8(text);
}

// One *.mdf file of whatever name is enough for the folder to count as occupied.
bool holdsDescription(const vString& folder) {
  vString mask = vFolderWithSeparator(folder.c_str());
  mask.append("*.mdf");
  vDirEnum e(mask.c_str(), vDirEnum::kindFiles);
  return e.next();
}

bool readWhole(const std::string& path, std::string& out, uint32_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
  out.clear();
  char block[8192];
  while (ok) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(block, size_t(n));
    // Checked again while reading, because the file can grow after fstat has given its size.
    ok = out.size() <= limit;
  }
  ::close(fd);
  return ok;
}

} // namespace

// ------------------------------------------------------------ identity page

int32_t vProposeModuleId(int32_t start, const std::function<bool(int32_t)>& taken,
                         const vString& workFolder) {
  // Counts up from start to the first number that is neither taken nor has a description in its
  // folder. With start 100, 100 taken and a description in module101, the answer is 102. The range
  // is not looked at here; vCheckIdentity does that.
  for (int32_t v = start;; ++v) {
    vString folder;
    folder.format("%smodule%d", vFolderWithSeparator(workFolder.c_str()).c_str(), int(v));
    if ((taken && taken(v)) || holdsDescription(folder)) continue;
    return v;
  }
}

// The first rule that fails decides. Both limits are themselves excluded, and an existing module
// is held to the range alone, since its folder and number are naturally in use. The owner's
// answers are those of vModuleWizard::owner: 0 nobody has the number, 1 this user may replace the
// module, 2 this user may not.
vIdentityVerdict vCheckIdentity(int32_t id, const vString& folder, bool creating,
                                const std::function<int(int32_t)>& owner) {
  if (id <= vDesignIdLow || id >= vDesignIdHigh) return ivRange;
  if (!creating) return ivOk;
  if (holdsDescription(folder)) return ivModuleThere;
  const int who = owner ? owner(id) : 0;
  if (who == 2) return ivIdRefused;
  if (who == 1) return ivIdConfirm;
  return ivOk;
}

std::string vIdentityMessage(vIdentityVerdict verdict, int32_t id, const vString& folder) {
  // The text is put together in 1251, like the folder name that goes into it, and converted once
  // at the end; ivOk gives an empty message.
  vString text;
  switch (verdict) {
    case ivRange:
      text.format(cp("Номер модуля должен быть больше %d и меньше %d.").c_str(), int(vDesignIdLow),
                  int(vDesignIdHigh));
      break;
    case ivModuleThere:
      text.format(cp("По данному пути \"%s\" уже находится другой модуль.").c_str(),
                  folder.c_str());
      break;
    case ivIdRefused:
      text.format(cp("Модуль с идентификатором %d уже существует. Заменить его может только его "
                     "администратор.")
                      .c_str(),
                  int(id));
      break;
    case ivIdConfirm:
      text.format(
          cp("Модуль с идентификатором %d уже существует. Продолжить создание модуля?").c_str(),
          int(id));
      break;
    case ivOk:
      break;
  }
  return utf8(text);
}

std::string vFolderFailedMessage(const vString& folder) {
  vString text;
  text.format(
      cp("Ошибка создания директории %s. Неправильное имя или диск защищен по записи.").c_str(),
      folder.c_str());
  return utf8(text);
}

// A name without an extension, as proposedFile offers it for a new module, gets its .mdf here:
// "module7" becomes "module7.mdf".
vString vDescriptionPathOf(const vString& folder, const vString& file) {
  vString path = vFolderWithSeparator(folder.c_str());
  path.append(file);
  path.setExtension("mdf");
  return path;
}

// ---------------------------------------------------------- field list page

vFieldListButtons vFieldButtons(vsTemplate& card, int32_t row) {
  vFieldListButtons b;
  if (row < 0 || row >= card.getCount()) return b;
  b.change = true;
  b.remove = card.item(row)->getId() > 6;
  // The first six rows stay in place. Row 6 may go down but not up, as that would push it among
  // them, and the last row cannot go down: of nine rows, row 8 only moves up.
  b.up = row > 6;
  b.down = row > 5 && row + 1 < card.getCount();
  return b;
}

std::unique_ptr<vsField> vNewDesignField(vsTemplate& card) {
  // Starting at 6 keeps the ids up to 6 for the built-in fields, so the first added field gets at
  // least 7. Rows can be moved, so the id comes from the highest one found and the number from the
  // last row: ids ending in 9, 7 give the new field id 10. The field is not put into the card
  // here; the caller owns it.
  int32_t number = 0, id = 6;
  for (int32_t i = 0; i < card.getCount(); ++i) {
    id = std::max(id, card.item(i)->getId());
    number = card.item(i)->getNumber();
  }
  auto f = std::make_unique<vsField>(uint16_t(number + 1));
  f->setNumber(number + 1);
  f->setId(id + 1);
  f->setVisible(true);
  return f;
}

bool vMoveDesignField(vsTemplate& card, int32_t row, int32_t delta) {
  // Asks the same rule that enables the buttons, so a call with a forbidden row changes nothing.
  // Only the sign of delta counts; a move is one row.
  const vFieldListButtons b = vFieldButtons(card, row);
  if ((delta < 0 && !b.up) || (delta > 0 && !b.down) || delta == 0) return false;
  vsField* f = card.item(row);
  card.remove(f);
  // The new row is counted with the field already taken out. Moving row 7 down, the former row 8
  // has slipped to 7, and inserting at 8 puts the field behind it.
  card.insert(f, row + (delta < 0 ? -1 : 1));
  card.renumber();
  return true;
}

// ------------------------------------------------------------- field dialog

const std::vector<vFieldTypeEntry>& vFieldTypeEntries() {
  // The position in this table is the entry number that vFieldDialogRule tests, so a change of
  // order must be made there too. ftLine stands twice, and only the dictionary flag tells the two
  // apart.
  static const std::vector<vFieldTypeEntry> entries = {
      {"Строка", ftLine, false},
      {"Рубрикатор", ftRubric, false},
      {"Дата", ftDate, false},
      {"Текст с форматированием", ftArchive, false},
      {"Текст без форматирования", ftMemo, false},
      {"Группа полей", ftGroup, false},
      {"Словарь", ftLine, true},
      {"Число", ftNumber, false},
  };
  return entries;
}

int32_t vFieldTypeEntryOf(const vsField& field) {
  // Short lines and long dates have no entry of their own and show as the plain line and date. A
  // line counts as a dictionary only when it has at least one value; a type found in no entry
  // gives -1.
  vsFieldType t = field.getType();
  if (t == ftShortLine) t = ftLine;
  if (t == ftLongDate) t = ftDate;
  const bool dictionary = t == ftLine && const_cast<vsField&>(field).getDictionary() != nullptr &&
                          const_cast<vsField&>(field).getDictionary()->getCount() > 0;
  const auto& entries = vFieldTypeEntries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].type == t && entries[i].dictionary == dictionary) return int32_t(i);
  return -1;
}

vFieldDialogView vFieldDialogRule(int32_t t, bool nameEmpty, bool builtIn) {
  vFieldDialogView v;
  const bool selected = t >= 0 && t < int32_t(vFieldTypeEntries().size());
  // The numbers are positions in vFieldTypeEntries: 3 and 4 are the texts, 5 the group, 1 the
  // rubric, 2 the date, 6 the dictionary, 7 the number. Entry 7 thus allows required, multi,
  // sortable, fast and auto-fill, but neither the short key nor values; entry 3 allows none of
  // them.
  v.required = v.multi = selected && t != 3 && t != 4 && t != 5;
  v.sortable = v.required && t != 1 && t != 6;
  v.shortKey = v.required && t == 0;
  v.fast = v.autoFill = v.required && (t == 2 || t == 7);
  v.values = t == 6;
  // A built-in field needs no type from the list, because vApplyFieldDialog changes only its name.
  v.ok = !nameEmpty && (selected || builtIn);
  return v;
}

vFieldDialogState vFieldDialogStateOf(vsField& field) {
  vFieldDialogState s;
  s.name = field.getName();
  s.entry = vFieldTypeEntryOf(field);
  s.required = field.isRequired();
  s.multi = field.isMultiValue();
  s.sortable = field.isSortable();
  // vFieldTypeEntryOf has folded the short line into the plain one, so the difference is carried
  // here and vApplyFieldDialog can restore it.
  s.shortKey = field.getType() == ftShortLine;
  s.fast = field.isFast();
  s.autoFill = field.isAutoNumber();
  if (vArrayOf<vString>* d = field.getDictionary())
    for (int32_t i = 0; i < d->getCount(); ++i) s.values.push_back(*d->item(i));
  return s;
}

namespace {

// The field changed through its stored form: written into a scratch
// description (its keys in the numbered section), the keys edited, and read
// back, as a description's reader would read them.
void reshape(vsField& field, const std::function<void(vIniFile&, const char*)>& edit) {
  const vString keep = field.getSection();
  vIniFile ini(static_cast<vStream*>(nullptr));
  field.setSection("");
  field.write("Module", ini);
  // Asked for only after write, which settles the section the keys went into; edit must change the
  // keys in that same section.
  const vString section = field.getSection();
  edit(ini, section.c_str());
  field.read("Module", ini);
  field.readOptions(ini);
  // The scratch section's name served only this round trip, so the field gets back the one it came
  // with, after both reads are through.
  field.setSection(keep.c_str());
}

const char* typeKeyword(vsFieldType t) {
  switch (t) {
    case ftShortLine:
      return "ShortLine";
    case ftRubric:
      return "Rubric";
    case ftDate:
      return "Date";
    case ftMemo:
      return "Memo";
    case ftGroup:
      return "Group";
    case ftArchive:
      return "Archive";
    case ftLongDate:
      return "LongDate";
    case ftNumber:
      return "Number";
    // ftLine comes here too, along with whatever type has no keyword above.
    default:
      return "Line";
  }
}

} // namespace

// The name is set directly, the rest goes through reshape. An entry outside the list returns false
// with only the name set; an empty name returns false although the other settings have been
// applied.
bool vApplyFieldDialog(vsField& field, const vFieldDialogState& s) {
  field.setName(s.name.c_str());
  // A built-in field keeps everything but its name.
  if (field.getId() <= 6) return !s.name.isEmpty();
  const auto& entries = vFieldTypeEntries();
  if (s.entry < 0 || s.entry >= int32_t(entries.size())) return false;
  const vFieldTypeEntry& e = entries[size_t(s.entry)];
  // The short key counts for the plain line alone: with it entry 0 becomes ftShortLine, while a
  // dictionary stays ftLine.
  const vsFieldType type = s.shortKey && e.type == ftLine && !e.dictionary ? ftShortLine : e.type;
  std::vector<vString> values;
  if (e.dictionary)
    for (const vString& v : s.values)
      if (!v.isEmpty()) values.push_back(v);
  const bool wasAuto = field.isAutoNumber();
  const vString format = field.getFormat();
  reshape(field, [&](vIniFile& ini, const char* section) {
    ini.setString(section, "FieldType", typeKeyword(type));
    ini.setBool(section, "Visible", true);
    ini.setBool(section, "Need", s.required);
    ini.setBool(section, "MultiCount", s.multi);
    ini.setBool(section, "Sortable", s.sortable);
    ini.setBool(section, "Fast", s.fast);
    ini.setBool(section, "Auto", s.autoFill);
    // Auto-fill that has just been switched on gets a starting format, "#" for a number, and
    // length 1. Where it was on before, the format the field had is written back; without
    // auto-fill neither key is touched.
    if (s.autoFill && !wasAuto) {
      ini.setString(section, "Format", type == ftNumber ? "#" : "");
      ini.setInt(section, "Len", 1);
    } else if (s.autoFill) {
      ini.setString(section, "Format", format.c_str());
    }
    ini.setInt(section, "DictionaryItems", int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      vString key;
      key.format("DictionaryItems%d", int(i + 1));
      ini.setString(section, key.c_str(), values[i].c_str());
    }
  });
  // The entries as typed (the reader folds them to the field's case).
  if (vArrayOf<vString>* d = field.getDictionary())
    for (int32_t i = 0; i < d->getCount() && size_t(i) < values.size(); ++i)
      d->item(i)->assign(values[size_t(i)]);
  return !s.name.isEmpty();
}

// -------------------------------------------------------- search page editor

const std::vector<const char*>& vPageTypeNames() {
  static const std::vector<const char*> names = {"Обычная", "Избранное", "Выбор модулей",
                                                 "Дополнительные параметры"};
  return names;
}

// The first quadrant is offered no empty choice (id 0), the others are. Texts, groups and the
// fields with ids up to 2 are left out, and so is a field another quadrant shows. With chosen 7,
// 9, 0, 0, the second quadrant is offered 9, its own, but not 7.
std::vector<vQuadrantChoice> vQuadrantChoices(vsTemplate& card, int32_t quadrant,
                                              const int32_t chosen[4]) {
  std::vector<vQuadrantChoice> out;
  if (quadrant != 0) out.push_back({0, vString()});
  for (int32_t i = 0; i < card.getCount(); ++i) {
    vsField* f = card.item(i);
    const vsFieldType t = f->getType();
    if (t == ftMemo || t == ftGroup || t == ftArchive || f->getId() <= 2) continue;
    bool elsewhere = false;
    for (int32_t q = 0; q < 4; ++q)
      if (q != quadrant && chosen[q] == f->getId()) elsewhere = true;
    if (!elsewhere) out.push_back({f->getId(), f->getName()});
  }
  return out;
}

bool vPageEditorAccepts(const vString& name, int32_t type, const int32_t chosen[4]) {
  if (name.isEmpty()) return false;
  // Only a page made of fields needs a field in one of its quadrants; for the other types the name
  // is enough.
  if (type != mpNone) return true;
  for (int32_t q = 0; q < 4; ++q)
    if (chosen[q] > 0) return true;
  return false;
}

void vApplyPageEditor(vModuleTemplate& page, const vString& name, int32_t type,
                      const int32_t chosen[4]) {
  page.name = name;
  page.pageType = type;
  // A negative value means that nothing was picked in the first quadrant, and the page keeps the
  // field it had there.
  if (chosen[0] >= 0) page.topLeft = chosen[0];
  page.topRight = chosen[1];
  page.bottomLeft = chosen[2];
  page.bottomRight = chosen[3];
}

vSearchTab vPreviewTab(vInfoModule* module, const vModuleTemplate& page) {
  vSearchTab t;
  t.kind = page.pageType;
  t.caption = page.name;
  switch (page.pageType) {
    case mpRequest:
      t.quadrants[0].type = spStoredQuery;
      break;
    case mpModule:
      t.quadrants[0].type = spModules;
      break;
    case mpOption:
      t.quadrants[0].type = spTextPresence;
      t.quadrants[2] = {spDate, 1};
      t.quadrants[3] = {spDate, 2};
      break;
    default: {
      // The same order of quadrants as chosen has in vApplyPageEditor: top left, top right, bottom
      // left, bottom right.
      const int32_t ids[4] = {page.topLeft, page.topRight, page.bottomLeft, page.bottomRight};
      for (int q = 0; q < 4; ++q) t.quadrants[q] = vFieldPage(module, ids[q]);
      break;
    }
  }
  return t;
}

// --------------------------------------------------------- link types page

std::vector<vLinkRow> vReadLinkRows(vIniFile& ini) {
  std::vector<vLinkRow> rows;
  // The count comes from the file, so it is held between 0 and 65535 before it drives the loop. A
  // count of 2 reads LinkType1, LinkType1Back, LinkType2 and LinkType2Back; the keys start at 1.
  const int32_t n = std::clamp(ini.getInt("LinkType", "LinkType", 0), 0, 0xFFFF);
  for (int32_t i = 1; i <= n; ++i) {
    vString key, back;
    key.format("LinkType%d", int(i));
    back.format("LinkType%dBack", int(i));
    rows.push_back(
        {ini.getString("LinkType", key.c_str()), ini.getString("LinkType", back.c_str())});
  }
  return rows;
}

// -------------------------------------------------------------- the wizard

bool vMayDesignModules(vDataSource* local) {
  if (!local) return false;
  uint32_t isSuper = 0;
  vStatus status;
  // When the central users cannot be loaded, the answer rests on the modules alone: administering
  // one of them is enough.
  if (loadCentralUsers(local->getLogin().c_str(), local->getPassword().c_str(), isSuper, status) &&
      isSuper)
    return true;
  for (int32_t i = 0; i < local->getCount(); ++i)
    if (local->module(i)->canAdmin()) return true;
  return false;
}

// A failure is reported through the failure text and leaves module null, so card may be called
// only after a successful opening.
vModuleWizard::vModuleWizard(const std::string& path, vDataSource* localBase, const vString& work)
    : editPath(path), local(localBase), workFolder(vFolderWithSeparator(work.c_str())) {
  std::string file = path;
  if (creating()) {
    // The template goes into a file of this run alone.
    std::string name = vGetProcessTempFolder().c_str();
    name += "templateXXXXXX.mdf";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkstemps writes the name it picked into the buffer, hence the writable copy with its closing
    // zero; 4 is the length of the suffix ".mdf".
    const int fd = ::mkstemps(buffer.data(), 4);
    if (fd < 0) {
      failure = "Не удалось создать временный файл описания модуля.";
      return;
    }
    // Kept before the text is written, so that the destructor removes the file even when the
    // writing fails.
    templatePath = buffer.data();
    const std::string_view text = vModuleTemplateText();
    size_t done = 0;
    // write may take only part of the text or be interrupted by a signal; the loop goes on from
    // what was done, and a shortfall is caught by the comparison after it.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
    if (done != text.size()) {
      failure = "Не удалось создать временный файл описания модуля.";
      return;
    }
    file = templatePath;
  } else {
    std::string bytes;
    // The bytes themselves are not used: this reading only makes sure, before the module opens the
    // file, that it is a regular one and within the size limit.
    if (!readWhole(path, bytes, vMaxDescriptionSize)) {
      failure = "Файл описания модуля не читается или слишком велик.";
      return;
    }
  }
  const vString folder = vString(file.c_str()).getDirectory();
  module = std::make_unique<vInfoModule>(file.c_str(), folder.c_str(), folder.c_str(),
                                         folder.c_str(), local);
  if (!module->getDescription() || !module->getScheme()) {
    module.reset();
    failure = "Файл описания модуля не читается.";
    return;
  }
  links = vReadLinkRows(*module->getDescription());
  // A new module starts its search for a free number from the template's own id. An edited one
  // keeps its id and path, and newId is set at once because takeIdentity leaves it alone when
  // editing.
  if (creating()) {
    proposal = vProposeModuleId(
        int32_t(module->getId()),
        [this](int32_t id) { return local && local->findModule(id) != nullptr; }, workFolder);
  } else {
    target = vString(path.c_str());
    proposal = int32_t(module->getId());
    newId = proposal;
  }
}

vModuleWizard::~vModuleWizard() {
  // The edits live in the description in memory; with the mark cleared, none is left waiting to be
  // saved when the module goes. The template file is unlinked last, after the module opened from
  // it.
  if (module && module->getDescription()) module->getDescription()->setModified(false);
  module.reset();
  if (!templatePath.empty()) ::unlink(templatePath.c_str());
}

vsTemplate& vModuleWizard::card() {
  return *module->getScheme();
}

vString vModuleWizard::proposedFile() const {
  if (!creating()) return target.getFileName();
  vString s;
  s.format("module%d", int(proposal));
  return s;
}

vString vModuleWizard::proposedFolder() const {
  if (!creating()) return target.getDirectory();
  vString s;
  s.format("%smodule%d", workFolder.c_str(), int(proposal));
  return s;
}

int vModuleWizard::owner(int32_t id) const {
  vInfoModule* m = local ? local->findModule(id) : nullptr;
  // The result feeds vCheckIdentity: 0 lets the number pass, 1 asks for confirmation, 2 refuses. A
  // module's own administrator and a central super user both get 1.
  if (!m) return 0;
  if (m->canAdmin()) return 1;
  uint32_t isSuper = 0;
  vStatus status;
  if (loadCentralUsers(local->getLogin().c_str(), local->getPassword().c_str(), isSuper, status) &&
      isSuper)
    return 1;
  return 2;
}

bool vModuleWizard::takeIdentity(int32_t id, const vString& name, const vString& comment,
                                 const vString& folder, const vString& file) {
  if (creating()) {
    // The folder is made before anything is stored, so a failure leaves the identity taken earlier
    // untouched. When editing, id, folder and file are ignored and only the name and comment are
    // taken.
    if (!vCreateFolder(folder.c_str())) return false;
    newId = id;
    target = vDescriptionPathOf(folder, file);
  }
  newName = name;
  newComment = comment;
  identityTaken = true;
  return true;
}

bool vModuleWizard::writeDescription(std::string& message) {
  vIniFile& ini = *module->getDescription();
  module->saveDescription();
  // The identity and the link rows go in after saveDescription, so theirs are the values that
  // stand in the text written below.
  if (identityTaken) {
    ini.setInt("Module", "Id", newId);
    ini.setString("Module", "Name", newName.c_str());
    ini.setString("Module", "Description", newComment.c_str());
  }
  // The count limits what vReadLinkRows reads back: when three rows shrink to two, a remaining
  // LinkType3 key is no longer looked at.
  ini.setInt("LinkType", "LinkType", int32_t(links.size()));
  for (size_t i = 0; i < links.size(); ++i) {
    vString key, back;
    key.format("LinkType%d", int(i + 1));
    back.format("LinkType%dBack", int(i + 1));
    ini.setString("LinkType", key.c_str(), links[i].forward.c_str());
    ini.setString("LinkType", back.c_str(), links[i].back.c_str());
  }
  const vString folder = target.getDirectory();
  vCreateFolder(folder.c_str());
  // The text in code page 1251, written in 866 as descriptions are.
  vMemStream text(8192, 8192);
  ini.setModified(true);
  const bool made = ini.write(&text);
  ini.setModified(false);
  uint32_t size = 0;
  // detach hands the buffer over to this function, which copies it into oem and must then release
  // it with vFree.
  char* bytes = static_cast<char*>(text.detach(&size));
  vString oem;
  if (bytes) oem.assign(bytes, int32_t(size));
  vFree(bytes);
  oem.toOem();
  // The text goes to a temporary file in the target's folder and takes the target's name only at
  // the commit, so a write that fails midway leaves the former description in place.
  vTempFileStream out(folder.c_str(), 0x10000);
  if (!made || !out.isOpen() || !out.writeBlock(oem.c_str(), uint32_t(oem.getLength())) ||
      !out.commitAndClose(target.c_str())) {
    vString why;
    why.format(cp("Не удалось записать файл описания модуля %s.").c_str(), target.c_str());
    message = utf8(why);
    return false;
  }
  return true;
}

// The description is written first, because the data source is then given its path. Without a
// local base the file is the whole result; with one, a new module also gets its folders, its
// connection and its rights.
bool vModuleWizard::finish(std::string& message) {
  message.clear();
  warning.clear();
  finished = nullptr;
  if (!module || target.isEmpty()) return false;
  if (!writeDescription(message)) return false;
  if (!local) return true;
  if (!creating()) {
    // The base may not know a module at this path; finished then stays null and the call still
    // succeeds, as the file has been written.
    finished = local->findModuleByPath(target.c_str());
    if (finished) finished->loadDescription();
    return true;
  }
  const vString folder = vFolderWithSeparator(target.getDirectory().c_str());
  const vString src = folder + "Src", arx = folder + "Arxiv", images = folder + "Images";
  vCreateFolder(src.c_str());
  vCreateFolder(arx.c_str());
  vCreateFolder(images.c_str());
  const int32_t id = newId;
  finished = local->addModule(target.c_str(), src.c_str(), arx.c_str(), images.c_str(), true);
  if (!finished) {
    message = errorText(*local, "Модуль не удалось подключить.");
    return false;
  }
  // The creator gets every right on the new module.
  uint32_t isSuper = 0;
  vStatus status;
  if (vSecUser* user = loadCentralUsers(local->getLogin().c_str(), local->getPassword().c_str(),
                                        isSuper, status)) {
    // The module is already connected at this point, so rights that cannot be saved give a warning
    // and not a failure.
    user->setModuleRights(id, true, true, true, true, true);
    vStatus saved;
    if (!saveCentralUsers(saved))
      warning = errorText(saved, "Права на модуль не записаны.");
    else
      // The base's connections took the user's rights when they connected:
      // the next request connects anew and has those on the new module.
      local->emptyPool();
  }
  if (vDataSourceList* list = vDataSources()) list->refreshAll(true);
  // Looked up again by id, since the refresh may have replaced the object that addModule returned.
  finished = local->findModule(id);
  vActiveModules().setCurrentById(id);
  local->writeModuleList();
  if (vDataSourceList* list = vDataSources()) list->save();
  local->shell().refillModuleBoxes();
  return true;
}
