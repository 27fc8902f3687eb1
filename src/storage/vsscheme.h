// Field scheme of an information module: which fields a document's card has,
// of which type, how values are normalised, sorted, required, auto-numbered or
// offered from a dictionary, and which document link types the module knows.
//
// The scheme is read from the module description (".mdf", an INI text opened
// as vIniFile, code page 866 or 1251) when a module is opened; the document
// store, the request service and the card, search and administration windows
// look fields up in it, and the module design wizard writes it back.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vIniFile;
class vStream;

// Field types; the value is stored in the descriptor, the keyword is the value
// of the INI key "FieldType".
enum vsFieldType : int32_t {
  ftLine = 0,      // "Line", also the default and any unknown keyword
  ftShortLine = 1, // "ShortLine"
  ftRubric = 2,    // "Rubric"
  ftDate = 3,      // "Date"
  ftMemo = 4,      // "Memo"
  ftGroup = 5,     // "Group"
  ftArchive = 6,   // "Archive"
  ftWords = 7,     // no keyword: built-in fields 3 and 4 only
  ftLongDate = 8,  // "LongDate"
  ftNumber = 9,    // "Number"
};

// Letter-case modes; the keyword is the value of the key "Case".
enum vsCaseMode : uint8_t {
  caseUp = 0,   // "UP", the default of user fields
  caseLow = 1,  // "LOW"
  caseCaps = 2, // "CAPS": capitalise sentences
  caseNo = 3,   // "NO": leave the text as typed
};

// Looks up the first value of a card's field by id (for auto date fields that
// copy another field); false when the card has no value there.
using vsFirstValueLookup = std::function<bool(int32_t fieldId, vString& firstValue)>;

// One field of a template.
//
// File names read from the module description ("Icon", "DictionaryIcon%d",
// the counter file derived from the section name) are confined to the
// description's folder: a name holding '/', '\\' or ".." is refused, the field
// records erFileOpen with the name and the entry stays empty.
class vsField : public vStatus {
 public:
  explicit vsField(uint16_t number = 0);
  ~vsField() override;

  // Reads the keys of field `number` of template section templateSection;
  // false when the field has no name (it is then not loaded).
  bool read(const char* templateSection, vIniFile& ini);
  // Keys every field may carry: Visible, Request, MultiCount, Need, Calc,
  // Auto (+ Format, Len). Always true.
  bool readOptions(vIniFile& ini);
  bool write(const char* templateSection, vIniFile& ini);

  int32_t getId() const { return id; }
  int32_t getNumber() const { return number; }
  const vString& getName() const { return name; }
  const vString& getSection() const { return section; }
  vsFieldType getType() const { return type; }
  vsCaseMode getCaseMode() const { return caseMode; }
  int32_t getMaxLength() const { return maxLength; }
  bool isVisible() const { return visible != 0; }
  bool isMultiValue() const { return multiValue != 0; }
  bool isRequired() const { return required != 0; }
  bool isAutoNumber() const { return !counterFile.isEmpty(); }
  bool isSortable() const { return sortable != 0; }
  bool isFilterable() const { return filterable != 0; }
  vArrayOf<vString>* getDictionary() { return dictionary; }
  int32_t getRequestCode() const { return valueRequest; }
  int32_t getRequestCode2() const { return valueRequest2; }
  int32_t getSortLevel() const { return sortLevel; }
  bool isSortField() const { return sortLevel != 0 || sortable != 0; }
  bool isFast() const { return fast != 0; }
  bool isAutoDel() const { return autoDelete != 0; }
  const vString& getCalcText() const { return calc; }
  bool isCalculated() const { return !calc.isEmpty(); }
  const vString& getCounterFile() const { return counterFile; }
  const vString& getFormat() const { return format; }
  int32_t getNumberLength() const { return numberLength; }

  void setId(int32_t v) { id = v; }
  void setNumber(int32_t v) { number = v; }
  void setName(const char* v) { name.assign(v); }
  void setSection(const char* v) { section.assign(v); }
  // Also sets the maximum length (10 for dates and numbers, 4096 otherwise).
  void setType(vsFieldType t);
  void setCaseMode(vsCaseMode m) { caseMode = m; }
  void setRequired(bool on) { required = on ? 1 : 0; }
  void setMultiValue(bool on) { multiValue = on ? 1 : 0; }
  void setVisible(bool on) { visible = on ? 1 : 0; }
  void setSortLevel(int32_t v) { sortLevel = v; }
  void setAuto(const char* counterPath, const char* fmt, int32_t length);

  // "Словарь"/"Строка", "Рубрикатор", ... in code page 1251.
  vString getTypeName() const;
  // Icons stand as the paths of their files (the window layer loads them);
  // entry 0 is the field's own, entry i that of dictionary item i.
  bool hasIcons();
  // The icon file of entry i; empty (the window layer then shows the system
  // warning icon) when out of range or missing.
  vString getIcon(int32_t i);

  void applyCase(vString& text) const;
  void foldForCompare(vString& text) const;

  // Format N-#/A with Len 4 gives N-%04d/A; empty without '#'.
  vString makeNumberPattern() const;
  // The number of an auto-numbered text, 0 when it does not match.
  int32_t parseNumber(const char* text) const;
  // Takes a number when a card is stored (see the .cpp for the rules).
  bool takeNumber(vString& text, bool assign, const vsFirstValueLookup& values);
  // The next number (or today's date) without changing the counter file.
  void makeDefaultValue(vString& text) const;
  // Makes the counter file give a number above `highest` when it would give
  // `highest` or less (a missing or unreadable file gives 1): rewritten whole
  // and committed to the disk at once, never left to a request's end. True
  // when nothing had to change or the file was written; false with the
  // reason on the field's status.
  bool raiseCounter(int32_t highest);

 private:
  bool confinedPath(const vString& folder, const char* fileName, vString& out);
  int32_t readCounter() const;
  // Writes the counter file's line; false when it could not be written.
  // mayDefer: inside a request, the wait for the disk may be left to its end.
  bool writeCounter(const vString& line, bool mayDefer = true);

  int32_t id = 0;
  int32_t visible = 0;
  int32_t number = 0;
  vString section;
  vsFieldType type = ftLine;
  int32_t valueRequest = 0;
  int32_t valueRequest2 = 0;
  int32_t maxLength = 4096;
  vsCaseMode caseMode = caseUp;
  int32_t sortLevel = 0;
  int32_t sortable = 0;
  int32_t filterable = 0;
  vString name;
  int32_t multiValue = 0;
  int32_t required = 0;
  int32_t autoDelete = 1;
  int32_t fast = 0;
  vArrayOf<vString>* dictionary = nullptr;
  vArrayOf<vString> icons;
  vString calc;
  vString counterFile;
  vString format;
  int32_t numberLength = 1;
  vString iniFolder; // the description's folder with a trailing '/'

  friend class vsTemplate;
};

// A template: the fields of one kind of card, in number order. Template 0 is
// the module card; its fields stay loaded. Others load on first acquire and
// unload on the last release.
class vsTemplate : public vArrayOf<vsField> {
 public:
  vsTemplate(int32_t number = 0, const char* iniPath = nullptr);
  ~vsTemplate() override;

  int32_t getNumber() const { return number; }
  const vString& getName() const { return name; }
  void setName(const char* v) { name.assign(v); }
  int32_t getUsers() const { return users; }

  int32_t acquire();
  void release();
  bool readFields(vIniFile& ini, const char* section);
  void createDefault();
  void renumber();
  bool write(vIniFile& ini);
  vsField* findField(int32_t id);
  vsField* findFieldBySection(const char* text);
  // Folder of the description + "Template/" + Src; empty without Src, when
  // the description is missing or when Src is not a bare file name.
  vString getFileName();
  // The template's empty card; the caller owns the stream.
  vStream* getCardText();

  // "Module" for template 0, "Template%d" otherwise.
  vString sectionName() const;

 private:
  int32_t number;
  int32_t users = 0;
  vString name;
  vString iniPath;
};

// The module's templates.
class vsScheme : public vArrayOf<vsTemplate> {
 public:
  explicit vsScheme(const char* iniPath = nullptr);
  ~vsScheme() override;

  vsTemplate* getTemplate(int32_t number);
  vsTemplate* addTemplate();
  bool write(vIniFile& ini);
  int32_t getCurrentTemplate() const { return currentTemplate; }
  void setCurrentTemplate(int32_t n) { currentTemplate = n; }
  const vString& getIniPath() const { return iniPath; }

 private:
  int32_t currentTemplate = 0;
  vString iniPath;
};

class vsLinkType : public vStatus {
 public:
  int32_t weight = 1;
  int32_t colour = 0;
  vString name;     // forward name
  vString backName; // backward name
};

// Section "LinkType": "LinkType" count, LinkType0Weight default weight,
// LinkType{i}, LinkType{i}Back, LinkType{i}Color, LinkType{i}Weight.
class vsLinkTypeList : public vArrayOf<vsLinkType> {
 public:
  explicit vsLinkTypeList(vIniFile& ini);
  // Forward or back name of link type i (from 0); null past the end.
  const char* getName(int32_t i, bool forward);
  int32_t getDefaultWeight() const { return defaultWeight; }

 private:
  int32_t defaultWeight = 1;
};
