// The card of a document: its template, one value per field of the template,
// the document body (the text in the stored HTML form), the warnings of its
// last load, and the INI sections it came with. Also the two small records
// that travel with document lists: the sort key set (vsSortSpec) and
// what the service tells about one document (vsDocInfo).
//
// The document store, the request service, the card window and editor and the
// group editing of cards build and read cards. The card's stored form (an HTML
// head carrying the sections, then the body) is written by putHtml and read by
// load; the field anchors "<A VFIELD=...>" of the body are handled here too.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "storage/vsfieldvalue.h"

class vMemStream;
class vStream;
class vsCardSections;
class vsScheme;
class vsTemplate;

// Field ids of the built-in fields the card code relies on.
constexpr int32_t vsFieldBody = 5;      // the document body ("DocText")
constexpr int32_t vsFirstCardField = 6; // fields carried in the card's sections

class vsCard : public vStatus {
 public:
  // At most this many warnings are kept; the last one turns into erDocLoad.
  static constexpr int32_t maxWarnings = 100;

  explicit vsCard(uint32_t docNo = 0);
  vsCard(const vsCard&) = delete;
  vsCard& operator=(const vsCard&) = delete;
  // Deletes the temporary file from disk when one is named, releases the
  // template.
  ~vsCard() override;

  // The card's put is its stored form.
  bool put(vStream* stream) override { return putHtml(stream); }
  // Updates the sections from the values and writes them.
  virtual bool writeSections(vStream* stream);

  // ---- stored form (vscardform.cpp)
  // Head line, sections, "[]", empty line, "'></HEAD>", then the body bytes.
  // sections, when given, holds what writeSections wrote for the card as it
  // stands (a store that has just archived them): copied, not written again.
  bool putHtml(vStream* stream, const vMemStream* sections = nullptr);
  // Reads a stored form: sections, template, values, body. True when
  // sections were read and the card holds no error. With check, a stream
  // without sections is the error erDocLoad "Нет карты" and values failing
  // their check are warnings (which leave the card without a body).
  bool load(vsScheme* scheme, vStream* stream, bool check);
  // The empty card of a template of the scheme.
  bool loadTemplate(vsScheme* scheme, int32_t templateNo);
  // One value per field of the template, filled from the sections. True.
  bool readValues(vsCardSections* sections, bool check);
  // Reads the body that follows the line "[]" of a stored form.
  bool readBody(vStream* stream);
  // Adds to the collector, for every document listed in a field anchor of
  // the body, the anchor's field value when it is marked changed.
  void collectLinkedValues(vsDocValuesList* collector);
  // Marks the values that have anchors as linked; anchors of values
  // modified at `date` get the value's first text (HTML-escaped) and, with a
  // collector, hand the value to the listed documents.
  void refreshFieldAnchors(const vDateTime& date, vsDocValuesList* collector);

  // ---- the card object (vscard.cpp)
  // Ignored while the card holds an error; the 100th warning makes the
  // card's status erDocLoad.
  void addWarning(const vStatus& warning);
  vArray& getWarnings() { return warnings; }
  // A new empty body (4096 bytes, growth 4096); sets the body field's date
  // when the card has that value and a date is given, and the body kind.
  void startBody(int32_t kind, const vDateTime* date = nullptr);
  // Forgets the body (the card then has none).
  void dropBody();

  vsFieldValue* getValue(int32_t id);
  vsFieldValueList& getValues() { return values; }
  vMemStream* getBody() { return body.get(); }
  int32_t getBodyKind() const { return bodyKind; }
  vsCardSections* getSections() { return sections.get(); }
  vsTemplate* getTemplate() { return cardTemplate; }
  // Takes over a use of the template that the caller holds
  // (vsScheme::getTemplate takes one) and releases the one held before.
  void setTemplate(vsTemplate* t);
  uint32_t getDocNo() const { return docNo; }
  void setDocNo(uint32_t n) { docNo = n; }
  const vString& getTempFile() const { return tempFile; }
  void setTempFile(const char* path) { tempFile.assign(path); }

  // folder/(docNo / 1000)/docNo.sdf
  vString getSourcePath(const char* sourceFolder) const;
  // The date of the body field's value; 1901-01-01 when the card lacks it.
  vDateTime getBodyDate();
  // First name|file| pair of the body field's attachments; true when the
  // file's extension is "BODY".
  bool isBodyRef(vString& name, vString& file);
  // The attachment lists of all values, in value order.
  vString collectAttachments();
  // Names of the gallery pictures of the body ("<IMG SRC=\"/galery/12.gif\""
  // gives 12.gif); null without a body.
  std::unique_ptr<vSortedStringArrayNoCase> collectPictureNames();

  // One token of a body: characters below 32 skipped, then a tag '<'...'>'
  // or a text up to (not including) the next '<'. False at the end of the
  // data before a token was complete; `text` then holds what was read.
  static bool readToken(vStream* stream, vString& text, bool& isTag);
  // True when a text token lies ahead; the position is restored.
  bool hasTextAhead(vStream* stream);

 private:
  void clearForLoad();

  vArray warnings;
  uint32_t docNo;
  vString tempFile;
  std::unique_ptr<vMemStream> body;
  vsFieldValueList values;
  int32_t bodyKind = 0;
  vsTemplate* cardTemplate = nullptr;
  std::unique_ptr<vsCardSections> sections;
};

// The sort order of a document list.
//
// Stream form (get/put; little-endian):
//   offset 0   i32  sort field id, level 1 (0: none)
//   offset 4   i32  sort field id, level 2
//   offset 8   i32  sort field id, level 3
//   offset 12  i32  reverse (boolean)
//   offset 16  i32  orderFlag
//   offset 20  i32  sortOnShow (boolean)
//   offset 24  u32  L, then L characters: fileName
class vsSortSpec : public vStatus {
 public:
  vsSortSpec() { clear(); }
  vsSortSpec(const vsSortSpec& other) : vStatus(other) { assign(other); }
  vsSortSpec& operator=(const vsSortSpec& other) {
    assign(other);
    return *this;
  }

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Field ids, sortOnShow and orderFlag 0, reverse 1, no file name.
  void clear();
  int32_t getField(int32_t level) const;
  void setField(int32_t level, int32_t id);
  int32_t countFields() const;
  // The three field ids and orderFlag are all 0.
  bool isEmpty() const;
  const vString& getFileName() const { return fileName; }
  void setFileName(const char* name) { fileName.assign(name); }
  void assign(const vsSortSpec& other);

  int32_t sortOnShow = 0;
  int32_t reverse = 1;
  int32_t orderFlag = 0;

 private:
  int32_t fields[3] = {0, 0, 0};
  vString fileName;
};

// What the service tells about one document.
//
// Stream form (get/put; little-endian):
//   offset 0   i32  requester
//   offset 4   u32  docNo
//   offset 8   i32  length
//   offset 12  u16  status
//   offset 14  i32  moduleId
//   offset 18  ...  attachments, name, sourcePath: each u32 length L and L
//                   characters
//   then       ...  markers: the number set's stream form (vlongset.h), each
//                   marker v held as v + the number sets' start number
class vsDocInfo : public vStatus {
 public:
  vsDocInfo() { clear(); }

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  void clear();
  void setMember(int32_t v, bool on);
  bool hasMember(int32_t v) const;
  // As vsCard::isBodyRef, on the attachments text.
  bool isBodyRef(vString& name, vString& file) const;
  // "%lu\%lu.sdf" of docNo / 1000 and docNo: the path as the workstation
  // names it.
  void setSourcePathFor(uint32_t docNo);

  int32_t requester = 0;
  uint32_t docNo = 0;
  int32_t moduleId = 0;
  int32_t length = 0;
  vLongSet markers;
  uint16_t status = 0;
  vString attachments;
  vString name;
  vString sourcePath;
};

// Splits the first name|file| pair of an attachment list; true when the file's
// extension is "BODY" (without regard to case).
bool vsSplitBodyRef(const char* attachments, vString& name, vString& file);
