/*
 * Reads a module's description, an ini file, into templates made of fields, and writes them back
 * into such a file. A scheme reads template 0 from the section "Module" as it is constructed; the
 * other templates get only their names then and load their fields when the first user acquires
 * them. Each field is read in two steps, read and then readOptions, because the second needs the
 * section and id that the first finds. Automatic numbers rest on a counter file beside the
 * description, which holds the next number to give out and is shared by everyone who takes numbers
 * for that field.
 */
#include "protocol/vsprotocol.h"
#include "storage/vsscheme.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vfileversion.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"

namespace {

// A count read from the description is at most what the file can hold (room:
// the sections or lines its items need); a larger or negative one is damage,
// refused with the file's name, never looped over.
bool countFits(vStatus& owner, vIniFile& ini, int32_t count, int32_t room) {
  if (count >= 0 && count <= room) return true;
  return owner.check(false, erFileRead, ini.getFileName().c_str(), count);
}

// The description's folder, with a trailing '/', or empty for a bare name.
vString folderOf(const vString& path) {
  const char* s = path.c_str();
  const char* slash = std::strrchr(s, '/');
  if (!slash) return vString();
  return vString(s, int32_t(slash - s + 1));
}

// A bare file name: no separator of either kind, no "..".
bool isBareName(const char* name) {
  // The pair of dots is looked for anywhere in the name, so "a..b.ico" is refused too.
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
         std::strstr(name, "..") == nullptr;
}

// The literal is UTF-8 while the texts here are Windows-1251, so it is converted once, at first
// use, and kept.
const std::string& refusedNameText() {
  static const std::string text = vToCp1251("Имя файла вне папки описания модуля: %s");
  return text;
}

struct TypeName {
  vsFieldType type;
  const char* keyword;
};
// ftLine has no row here because it is the fallback both ways: an unknown or absent keyword is
// read as ftLine, and a type without a row is written as "Line".
const TypeName typeKeywords[] = {
    {ftShortLine, "ShortLine"}, {ftDate, "Date"},   {ftRubric, "Rubric"},     {ftMemo, "Memo"},
    {ftArchive, "Archive"},     {ftGroup, "Group"}, {ftLongDate, "LongDate"}, {ftNumber, "Number"},
};

struct BuiltIn {
  int32_t id;
  const char* section;
  const char* nameUtf8;
  vsFieldType type;
};
// Ids 1 to 6 belong to these fields. Their types come from this table and not from the
// description, and a new template starts with them in this order.
const BuiltIn builtIns[] = {
    {1, "DateLoad", "Дата попадания", ftDate},    {2, "DateChange", "Дата изменения", ftDate},
    {3, "WrdName", "Слова в названии", ftWords},  {4, "WrdText", "Слова в тексте", ftWords},
    {5, "DocText", "Текст документа", ftArchive}, {6, "DocName", "Наименование документа", ftMemo},
};

} // namespace

// ---------------------------------------------------------------- vsField

vsField::vsField(uint16_t n) : number(n) {}

// The dictionary is owned through a plain pointer, so it has to be deleted here and in read before
// a new one is built.
vsField::~vsField() {
  delete dictionary;
}

// The length limit goes with the type, so a type set without this call would keep the limit of the
// previous one.
void vsField::setType(vsFieldType t) {
  type = t;
  maxLength = (t == ftDate || t == ftLongDate || t == ftNumber) ? 10 : 4096;
}

// A counter path that is not empty is what makes a field automatic for write. The path itself is
// not written: readOptions derives it again from the section name, as "<section>.anf" in the
// description's folder.
void vsField::setAuto(const char* counterPath, const char* fmt, int32_t length) {
  counterFile.assign(counterPath);
  format.assign(fmt);
  numberLength = length;
}

// False has two meanings: without an error no name was given, with an error the name was refused.
// In both cases out is left empty, so callers may store it as it is.
bool vsField::confinedPath(const vString& folder, const char* fileName, vString& out) {
  out.clear();
  if (!fileName || !*fileName) return false;
  if (!isBareName(fileName)) {
    vString text;
    text.format(refusedNameText().c_str(), fileName);
    setError(erFileOpen, text.c_str());
    return false;
  }
  out.assign(folder);
  out.append(fileName);
  return true;
}

// Returns false without an error for a field that has no name, which readFields skips, and false
// with an error for an impossible dictionary count, which ends the reading of the template. The
// field's data may live in a section of another name, given by "Section"; otherwise the mapping
// section, such as "Template2.3", holds it directly.
bool vsField::read(const char* templateSection, vIniFile& ini) {
  vString mapping;
  mapping.format("%s.%d", templateSection, int(number));
  section = ini.getString(mapping.c_str(), "Section");
  if (section.isEmpty()) section.assign(mapping);
  name = ini.getString(section.c_str(), "Name");
  if (name.isEmpty()) return false;
  id = ini.getInt(section.c_str(), "ID", 0);
  iniFolder = folderOf(ini.getFileName());
  // Only ids above 6 describe themselves in the file. For the built-in ones the type comes from
  // the table, and their text is kept as entered.
  if (id > 6) {
    vString keyword = ini.getString(section.c_str(), "FieldType", "Line");
    vsFieldType t = ftLine;
    for (const TypeName& k : typeKeywords)
      if (keyword.compareNoCase(k.keyword) == 0) t = k.type;
    setType(t);
    sortLevel = ini.getInt(section.c_str(), "Sort", 0);
    sortable = ini.getBool(section.c_str(), "Sortable", false);
    filterable = ini.getBool(section.c_str(), "Filterable", false);
    fast = ini.getBool(section.c_str(), "Fast", false);
    autoDelete = ini.getBool(section.c_str(), "AutoDel", true);
    vString mode = ini.getString(section.c_str(), "Case");
    caseMode = caseUp;
    if (mode.compareNoCase("LOW") == 0)
      caseMode = caseLow;
    else if (mode.compareNoCase("CAPS") == 0)
      caseMode = caseCaps;
    else if (mode.compareNoCase("NO") == 0)
      caseMode = caseNo;

    icons.deleteAll();
    vString iconPath;
    vString icon = ini.getString(section.c_str(), "Icon");
    if (confinedPath(iniFolder, icon.c_str(), iconPath) && !vFileExists(iconPath.c_str()))
      iconPath.clear();
    // Slot 0 is the field's own icon and slot i that of dictionary item i. An empty path is
    // therefore added as well when an icon is missing, to keep the positions in step.
    icons.add(new vString(iconPath));

    int32_t items = ini.getInt(section.c_str(), "DictionaryItems", 0);
    delete dictionary;
    dictionary = nullptr;
    const vIniSection* own = ini.findSection(section.c_str());
    // Each item takes a line of the field's own section, so the count cannot exceed that
    // section's. The old dictionary is already gone here, so a refused field does not keep stale
    // items.
    if (!countFits(*this, ini, items, own ? own->getCount() : 0)) return false;
    if (items > 0) {
      dictionary = new vArrayOf<vString>;
      for (int32_t i = 1; i <= items; ++i) {
        vString key;
        key.format("%s%d", "DictionaryItems", int(i));
        vString* item = new vString(ini.getString(section.c_str(), key.c_str()));
        // Items are upper-cased even for LOW and CAPS, in the same modes in which foldForCompare
        // upper-cases, so folded input can be matched against them.
        if (caseMode != caseNo) item->toUpper();
        dictionary->add(item);
        key.format("DictionaryIcon%d", int(i));
        vString itemIcon = ini.getString(section.c_str(), key.c_str());
        if (confinedPath(iniFolder, itemIcon.c_str(), iconPath) && !vFileExists(iconPath.c_str()))
          iconPath.clear();
        icons.add(new vString(iconPath));
      }
    }
  } else {
    for (const BuiltIn& b : builtIns)
      if (b.id == id) setType(b.type);
    caseMode = caseNo;
  }
  return true;
}

// Has to follow read, since it uses the section and id found there. An empty name keeps the one
// already set, and a field is visible by default only from id 5 on.
bool vsField::readOptions(vIniFile& ini) {
  const char* s = section.c_str();
  vString newName = ini.getString(s, "Name");
  if (!newName.isEmpty()) name.assign(newName);
  visible = ini.getBool(s, "Visible", id > 4);
  bool request = ini.getBool(s, "Request", false);
  valueRequest = request ? RQ_GETFIELDVALUES : 0;
  valueRequest2 = request ? RQ_GETFIELDVALUES2 : 0;
  multiValue = ini.getBool(s, "MultiCount", false);
  required = ini.getBool(s, "Need", false);
  calc = ini.getString(s, "Calc");
  // Cleared first, because a path left from an earlier reading would keep the field automatic
  // after "Auto" was switched off.
  counterFile.clear();
  if (ini.getBool(s, "Auto", false)) {
    if (iniFolder.isEmpty()) iniFolder = folderOf(ini.getFileName());
    vString counterName;
    // The counter is named after the section: "Module.7" counts in "Module.7.anf". Renaming a
    // section thus starts a new counter.
    counterName.format("%s.anf", s);
    confinedPath(iniFolder, counterName.c_str(), counterFile);
    format = ini.getString(s, "Format");
    numberLength = ini.getInt(s, "Len", 1);
  }
  return true;
}

// Flags such as Sortable are written only when they differ from what read assumes. This relies on
// vsTemplate::write having deleted the old section, or a flag since switched off would survive
// there. Built-in fields get just their name and id; their sections are not deleted.
bool vsField::write(const char* templateSection, vIniFile& ini) {
  vString mapping;
  mapping.format("%s.%d", templateSection, int(number));
  if (section.isEmpty())
    section.assign(mapping);
  else
    ini.setString(mapping.c_str(), "Section", section.c_str());
  const char* s = section.c_str();
  ini.setString(s, "Name", name.c_str());
  ini.setInt(s, "ID", id);
  if (id <= 6) return true;
  const char* keyword = "Line";
  for (const TypeName& k : typeKeywords)
    if (k.type == type) keyword = k.keyword;
  ini.setString(s, "FieldType", keyword);
  // These types do not change the case of their text. The mode is reset in the field itself, not
  // just in the file.
  if (type == ftMemo || type == ftArchive || type == ftGroup) caseMode = caseNo;
  if (sortLevel) ini.setInt(s, "Sort", sortLevel);
  if (sortable) ini.setBool(s, "Sortable", true);
  if (filterable) ini.setBool(s, "Filterable", true);
  if (fast) ini.setBool(s, "Fast", true);
  if (!autoDelete) ini.setBool(s, "AutoDel", false);
  static const char* const caseWords[] = {"UP", "LOW", "CAPS", "NO"};
  // The words are indexed by the case mode, so their order must follow its values, and the upper
  // bound keeps the index inside the table. UP is left out as it is what read assumes.
  if (caseMode != caseUp && caseMode <= caseNo) ini.setString(s, "Case", caseWords[caseMode]);
  if (dictionary && dictionary->getCount() > 0) {
    ini.setInt(s, "DictionaryItems", dictionary->getCount());
    for (int32_t i = 0; i < dictionary->getCount(); ++i) {
      vString key;
      key.format("%s%d", "DictionaryItems", int(i + 1));
      ini.setString(s, key.c_str(), dictionary->item(i)->c_str());
    }
  }
  ini.setBool(s, "Visible", visible != 0);
  if (valueRequest) ini.setBool(s, "Request", true);
  if (multiValue) ini.setBool(s, "MultiCount", true);
  if (required) ini.setBool(s, "Need", true);
  if (!calc.isEmpty()) ini.setString(s, "Calc", calc.c_str());
  if (!counterFile.isEmpty()) {
    ini.setBool(s, "Auto", true);
    ini.setString(s, "Format", format.c_str());
    ini.setInt(s, "Len", numberLength);
  }
  return true;
}

// A name to show, not the keyword of the file: ShortLine and a plain line share one name, a line
// with a dictionary has its own, and ftWords gives an empty text.
vString vsField::getTypeName() const {
  const char* utf8 = "";
  switch (type) {
    case ftLine:
      utf8 = (dictionary && dictionary->getCount() > 0) ? "Словарь" : "Строка";
      break;
    case ftShortLine:
      utf8 = "Строка";
      break;
    case ftRubric:
      utf8 = "Рубрикатор";
      break;
    case ftDate:
    case ftLongDate:
      utf8 = "Дата";
      break;
    case ftMemo:
      utf8 = "Текст без форматирования";
      break;
    case ftGroup:
      utf8 = "Группа полей";
      break;
    case ftArchive:
      utf8 = "Текст с форматированием";
      break;
    case ftNumber:
      utf8 = "Число";
      break;
    case ftWords:
      break;
  }
  return vString(vToCp1251(utf8).c_str());
}

// Asks about slot 0 only, so icons given just to dictionary items do not count.
bool vsField::hasIcons() {
  return icons.getCount() > 0 && !icons.item(0)->isEmpty();
}

vString vsField::getIcon(int32_t i) {
  if (i < 0 || i >= icons.getCount()) return vString();
  return vString(*icons.item(i));
}

void vsField::applyCase(vString& text) const {
  switch (caseMode) {
    case caseUp:
      text.toUpper();
      break;
    case caseLow:
      text.toLower();
      break;
    case caseCaps:
      text.capitalizeSentences();
      break;
    case caseNo:
      break;
  }
}

// LOW and CAPS are folded to upper case too, so a comparison ignores case wherever the field
// normalises it; only with NO does case matter.
void vsField::foldForCompare(vString& text) const {
  if (caseMode != caseNo) text.toUpper();
}

// Builds a printf pattern from the format by replacing its first '#' with an integer conversion.
// With format "N-#/A" and length 4 the pattern is "N-%04d/A", and 7 becomes "N-0007/A". The length
// is a minimum, so 12345 is not cut. A format without '#' gives an empty pattern.
vString vsField::makeNumberPattern() const {
  vString pattern;
  int32_t hash = format.findCharFrom('#');
  if (format.isEmpty() || hash < 0) return pattern;
  vString prefix = format.left(hash);
  // A literal '%' of the format must not become a conversion.
  auto appendLiteral = [&pattern](const vString& text) {
    for (const char* p = text.c_str(); *p; ++p) {
      if (*p == '%') pattern.appendChar('%');
      pattern.appendChar(*p);
    }
  };
  appendLiteral(prefix);
  if (numberLength < 2) {
    pattern.append("%d");
  } else {
    vString conv;
    conv.format("%%0%dd", int(numberLength));
    pattern.append(conv);
  }
  appendLiteral(format.mid(hash + 1));
  return pattern;
}

// Gives the number in a text of this field's format, or 0 when the text is not one. The number is
// formatted again and must reproduce the text apart from case: with format "N-#" and length 4,
// "n-0012" gives 12, but "N-12" gives 0 because it comes back as "N-0012". The prefix test comes
// first, so the offset behind the prefix stays inside the text.
int32_t vsField::parseNumber(const char* text) const {
  int32_t hash = format.findCharFrom('#');
  if (format.isEmpty() || hash < 0 || !text) return 0;
  vString prefix = format.left(hash);
  vString given(text);
  if (given.left(prefix.getLength()).compareNoCase(prefix.c_str()) != 0) return 0;
  int32_t n = int32_t(std::atol(text + prefix.getLength()));
  vString back;
  back.format(makeNumberPattern().c_str(), int(n));
  return back.compareNoCase(text) == 0 ? n : 0;
}

// The first line holds the next number to give out, not the last one given. A file that is missing
// or empty means that numbering starts at 1.
int32_t vsField::readCounter() const {
  int32_t counter = 1;
  if (counterFile.isEmpty()) return counter;
  vFileStream f;
  if (f.openRead(counterFile.c_str())) {
    vString line;
    if (f.readLine(line, 64) || !line.isEmpty()) counter = int32_t(std::atol(line.c_str()));
  }
  return counter;
}

bool vsField::writeCounter(const vString& line, bool mayDefer) {
  // Inside a request whose syncs wait for its end, an existing counter is
  // written over in place: one write of a few bytes, which a process that
  // dies leaves whole or not made. The counter only grows, so the new line
  // is never shorter than the old, and only the first line is read. A power
  // failure before the request's end can take the write back: the request's
  // marker then has the next open raise the counter above the stored
  // numbers (raiseCounter).
  vDeferredSyncs* deferred = mayDefer ? vDeferredSyncs::current() : nullptr;
  if (deferred != nullptr && vFileExists(counterFile.c_str())) {
    vFileStream file(-1, 256);
    // Creation is masked out, so a counter removed after the check makes the open fail instead of
    // being created in place. A failure at any step here falls through to the full rewrite below.
    if (file.open(counterFile.c_str(), vFileStream::modeUpdate & ~vFileStream::flagCreate) &&
        file.writeBlock(line.c_str(), uint32_t(line.getLength())) && file.flush(-1) &&
        file.close()) {
      deferred->add(counterFile);
      return true;
    }
  }
  // Otherwise the counter file is rewritten whole through a temporary file.
  vTempFileStream file(counterFile.getDirectory().c_str(), 256);
  return file.isOpen() && file.writeBlock(line.c_str(), uint32_t(line.getLength())) &&
         file.commit(counterFile.c_str(), mayDefer);
}

// Ensures that the counter lies above the highest stored number. With highest 41, a counter of 41
// or less becomes 42, and one of 42 or more is left alone. The write is not deferred, since this
// repair must not itself wait for a request's end.
bool vsField::raiseCounter(int32_t highest) {
  if (counterFile.isEmpty() || readCounter() > highest) return true;
  vString line;
  line.format("%ld\r\n", long(highest) + 1);
  if (writeCounter(line, false)) return true;
  setError(erFileWrite, counterFile.c_str());
  return false;
}

// True means that text received a value. A date field is filled only when it is empty and has a
// Format, whose number is passed to the lookup. For other fields, assign gives out a number, while
// without it a number typed above the counter only moves the counter on.
bool vsField::takeNumber(vString& text, bool assign, const vsFirstValueLookup& values) {
  if (type == ftDate || type == ftLongDate) {
    if (format.isEmpty() || !text.isEmpty()) return false;
    vString first;
    if (values && values(int32_t(std::atol(format.c_str())), first)) {
      text.assign(first);
      return true;
    }
    return false;
  }
  int32_t counter = readCounter();
  int32_t n = 0;
  if (!text.isEmpty()) {
    n = parseNumber(text.c_str());
    // Text that does not fit the format is kept as entered and leaves the counter untouched.
    if (n == 0) return false;
  }
  if (assign || counter < n) {
    // With the counter at 10 and "N-0012" given, the counter becomes 12 and the file gets 13. With
    // the counter at 15, assign replaces the same text with number 15 and the file gets 16.
    if (counter < n) counter = n;
    if (assign) text.format(makeNumberPattern().c_str(), int(counter));
    vString line;
    line.format("%ld\r\n", long(counter) + 1);
    if (!writeCounter(line)) setError(erFileWrite, counterFile.c_str());
  }
  // The text has already been replaced when the counter cannot be written, so on false with an
  // error it must not be taken as the assigned number.
  return assign && !isError();
}

// Only proposes a value: the counter is read but not moved, so several callers can be shown the
// same number until takeNumber gives it out. A date field with a Format stays empty here because
// takeNumber fills it from the lookup.
void vsField::makeDefaultValue(vString& text) const {
  if (type == ftDate || type == ftLongDate) {
    text.clear();
    if (format.isEmpty()) {
      vDate today;
      today.setToday();
      text = today.formatDate();
    }
    return;
  }
  int32_t counter = readCounter();
  // A counter line that is not a number is read as 0, while proposed numbers start at 1.
  if (counter < 1) counter = 1;
  vString pattern = makeNumberPattern();
  if (pattern.isEmpty())
    text.clear();
  else
    text.format(pattern.c_str(), int(counter));
}

// ---------------------------------------------------------------- vsTemplate

vsTemplate::vsTemplate(int32_t n, const char* path) : number(n), iniPath(path) {}

vsTemplate::~vsTemplate() = default;

vString vsTemplate::sectionName() const {
  vString s;
  if (number == 0)
    s.assign("Module");
  else
    s.format("Template%d", int(number));
  return s;
}

// Template 0 is filled by the scheme's constructor and stays loaded, so its count just goes to 1.
// The others read their fields when the count leaves 0.
int32_t vsTemplate::acquire() {
  if (number == 0) {
    if (users == 0) users = 1;
    return users;
  }
  if (number > 0 && users == 0) {
    deleteAll();
    vIniFile ini(iniPath.c_str());
    readFields(ini, sectionName().c_str());
  }
  return ++users;
}

// Balances one acquire. The last release deletes the fields, so pointers obtained from findField
// must not be used after it.
void vsTemplate::release() {
  if (number == 0) return;
  if (users > 0 && --users == 0) deleteAll();
}

bool vsTemplate::readFields(vIniFile& ini, const char* section) {
  // Field k lives in the section "<section>.k" or in the one that section
  // names: never more fields than sections.
  int32_t fieldCount = ini.getInt(section, "FieldCount", 0);
  // The second bound, 0xFFFF, is there because a field's number is held in 16 bits.
  if (!countFits(*this, ini, fieldCount, std::min<int32_t>(ini.getCount(), 0xFFFF))) return false;
  for (int32_t k = 1; k <= fieldCount; ++k) {
    // A field that is skipped still uses up its number: if only 1 and 3 have names, they stand at
    // positions 0 and 1 but keep the numbers 1 and 3.
    auto field = std::make_unique<vsField>(uint16_t(k));
    if (field->read(section, ini) && field->readOptions(ini)) {
      add(field.release());
    } else if (field->isError()) {
      copyError(*field);
      return false;
    }
  }
  return true;
}

void vsTemplate::createDefault() {
  // Counts as loaded from the start; with no users, acquire or write would drop these fields and
  // read the description instead.
  users = 1;
  for (const BuiltIn& b : builtIns) {
    vsField* field = new vsField(uint16_t(getCount() + 1));
    field->id = b.id;
    field->section.assign(b.section);
    field->name.assign(vToCp1251(b.nameUtf8).c_str());
    field->setType(b.type);
    field->caseMode = caseNo;
    field->visible = b.id > 4;
    if (b.id == 6) field->required = 1;
    add(field);
  }
}

// Makes the numbers follow the positions again. write stores the count of fields but files each
// under its number, so after a gap such as 1 and 3 the count of 2 would hide field 3 from
// readFields.
void vsTemplate::renumber() {
  for (int32_t i = 0; i < getCount(); ++i) item(i)->number = i + 1;
}

bool vsTemplate::write(vIniFile& ini) {
  // The old field sections are deleted below, so a template that is not loaded must be read first
  // or nothing would take their place.
  if (number > 0 && users == 0) {
    acquire();
  }
  vString t = sectionName();
  ini.setString(t.c_str(), "Name", name.c_str());
  int32_t oldCount = ini.getInt(t.c_str(), "FieldCount", 0);
  for (int32_t k = 1; k <= oldCount; ++k) {
    vString mapping;
    mapping.format("%s.%d", t.c_str(), int(k));
    vString fieldSection = ini.getString(mapping.c_str(), "Section");
    if (fieldSection.isEmpty()) fieldSection.assign(mapping);
    // Sections of removed fields go away here, and those of kept fields are built afresh. Built-in
    // sections stay, as write sets only two values in them.
    if (ini.getInt(fieldSection.c_str(), "ID", 0) > 6) {
      ini.deleteSection(fieldSection.c_str());
      ini.deleteSection(mapping.c_str());
      ini.setModified();
    }
  }
  ini.setInt(t.c_str(), "FieldCount", getCount());
  bool ok = true;
  // The write stands before "&& ok", so the remaining fields are still written after one has
  // failed.
  for (int32_t i = 0; i < getCount(); ++i) ok = item(i)->write(t.c_str(), ini) && ok;
  return ok;
}

// Searches loaded fields only: a template that nobody has acquired gives null for any id.
vsField* vsTemplate::findField(int32_t id) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (item(i)->id == id) return item(i);
  return nullptr;
}

vsField* vsTemplate::findFieldBySection(const char* text) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (item(i)->section.compareNoCase(text ? text : "") == 0) return item(i);
  return nullptr;
}

namespace {

// The descriptions read for their templates' "Src", each kept as long as
// the file is the same (its identity, size and change times): the module
// list asks every template of every module for its file at each request,
// and reading the description each time was most of that request's work.
class DescriptionMemo {
 public:
  // The value of key in section of the description at path; false when
  // the file is not there.
  bool get(const vString& path, const char* section, const char* key, vString& value) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Held through the parsing and the lookup, so no other thread can replace the ini object while
    // a value is read from it.
    std::lock_guard<std::mutex> guard(lock);
    Entry& e = entries[path.c_str()];
    if (!e.ini || !vSameFileVersion(e.st, st)) {
      e.ini = std::make_unique<vIniFile>(path.c_str());
      // These data were taken before the file was read. If it changed in between, the next call
      // finds a different version and reads again.
      e.st = st;
    }
    value = e.ini->getString(section, key);
    return true;
  }

 private:
  struct Entry {
    struct stat st {};
    std::unique_ptr<vIniFile> ini;
  };
  std::mutex lock;
  std::map<std::string, Entry> entries;
};

DescriptionMemo& descriptions() {
  static DescriptionMemo* memo = new DescriptionMemo; // used until the process ends
  return *memo;
}

} // namespace

// Empty when the description is missing, "Src" is unset or the name is refused; only the last sets
// an error. "Src=a.rtf" in "/m/x.ini" gives "/m/Template/a.rtf".
vString vsTemplate::getFileName() {
  vString path;
  vString src;
  if (iniPath.isEmpty() || !descriptions().get(iniPath, sectionName().c_str(), "Src", src))
    return path;
  if (src.isEmpty()) return path;
  if (!isBareName(src.c_str())) {
    vString text;
    text.format(refusedNameText().c_str(), src.c_str());
    setError(erFileOpen, text.c_str());
    return path;
  }
  path = folderOf(iniPath);
  path.append("Template/");
  path.append(src);
  return path;
}

// Returns a new stream that the caller must delete. A file that cannot be opened still gives its
// stream, so the caller has to check its status; a template without a file gets a minimal card in
// memory, rewound for reading.
vStream* vsTemplate::getCardText() {
  vString path = getFileName();
  if (!path.isEmpty()) {
    vFileStream* f = new vFileStream;
    f->openRead(path.c_str());
    return f;
  }
  vMemStream* m = new vMemStream(1024, 1024);
  vString text;
  text.format("[Template]\r\nID=%d\r\n", int(number));
  m->write(text.c_str(), uint32_t(text.getLength()));
  m->seek(0);
  return m;
}

// ---------------------------------------------------------------- vsScheme

vsScheme::vsScheme(const char* path) : iniPath(path) {
  // Added before the file is looked at, so that getTemplate has something to fall back on even
  // without a description.
  vsTemplate* zero = new vsTemplate(0, path);
  add(zero);
  // A missing description gives template 0 without fields.
  if (!(path && *path && vFileExists(path))) return;
  vIniFile ini(path);
  // An error here is kept on the scheme but does not end the loading: the name and the other
  // templates are still read.
  if (!zero->readFields(ini, "Module")) copyError(*zero);
  zero->setName(ini.getString("Module", "Name").c_str());
  // Every template has a section of its own.
  int32_t count = ini.getInt("Module", "TemplateCount", 0);
  if (!countFits(*this, ini, count, ini.getCount())) count = 0;
  for (int32_t n = 1; n <= count; ++n) {
    vString section;
    section.format("Template%d", int(n));
    vString name = ini.getString(section.c_str(), "Name");
    // Leaves a gap in the numbers, which is why templates are found by number and not by position.
    if (name.isEmpty()) continue;
    vsTemplate* t = new vsTemplate(n, path);
    t->setName(name.c_str());
    add(t);
  }
}

vsScheme::~vsScheme() = default;

// An unknown number gives template 0 instead of null. That one is not acquired, but since release
// ignores template 0, callers can release whatever they got.
vsTemplate* vsScheme::getTemplate(int32_t n) {
  for (int32_t i = 0; i < getCount(); ++i) {
    if (item(i)->getNumber() == n) {
      item(i)->acquire();
      return item(i);
    }
  }
  return getCount() > 0 ? item(0) : nullptr;
}

vsTemplate* vsScheme::addTemplate() {
  // Continues from the last number, not from the count: after templates 0, 1 and 3 the new one is
  // 4.
  int32_t n = getCount() > 0 ? item(getCount() - 1)->getNumber() + 1 : 2;
  vsTemplate* t = new vsTemplate(n, iniPath.c_str());
  t->createDefault();
  add(t);
  return t;
}

bool vsScheme::write(vIniFile& ini) {
  int32_t last = getCount() > 0 ? item(getCount() - 1)->getNumber() : 1;
  // The last number is stored rather than the count: with templates 0, 1 and 3 it is 3, so the
  // constructor's loop reaches the third and skips the unnamed second again.
  ini.setInt("Module", "TemplateCount", last);
  // Written by number, so that a scheme that skipped an unnamed template is
  // written whole.
  bool ok = true;
  for (int32_t i = 0; i < getCount(); ++i) ok = item(i)->write(ini) && ok;
  return ok;
}

// ---------------------------------------------------------------- link types

vsLinkTypeList::vsLinkTypeList(vIniFile& ini) {
  // In this section the key "LinkType" is the count, and type 2, for example, takes its values
  // from "LinkType2", "LinkType2Back", "LinkType2Color" and "LinkType2Weight". Weights default to
  // 1.
  defaultWeight = ini.getInt("LinkType", "LinkType0Weight", 1);
  int32_t count = ini.getInt("LinkType", "LinkType", 0);
  for (int32_t i = 1; i <= count; ++i) {
    vString k, key;
    k.format("LinkType%d", int(i));
    vsLinkType* t = new vsLinkType;
    t->name = ini.getString("LinkType", k.c_str());
    key.format("%sBack", k.c_str());
    t->backName = ini.getString("LinkType", key.c_str());
    key.format("%sColor", k.c_str());
    t->colour = ini.getInt("LinkType", key.c_str(), 0);
    key.format("%sWeight", k.c_str());
    t->weight = ini.getInt("LinkType", key.c_str(), 1);
    add(t);
  }
}

// Indexes start at 0, so "LinkType1" of the file is index 0. The pointer refers to text inside the
// list and must not outlive it; an index out of range gives null.
const char* vsLinkTypeList::getName(int32_t i, bool forward) {
  if (i < 0 || i >= getCount()) return nullptr;
  return forward ? item(i)->name.c_str() : item(i)->backName.c_str();
}
