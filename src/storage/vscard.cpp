// The card object, the sort key set and the document information
// record. The card's stored form and its field anchors are in vscardform.cpp.
#include "storage/vscard.h"

#include <unistd.h>

#include <cstring>

#include "foundation/vbmsearch.h"
#include "foundation/vfilestreama.h"
#include "foundation/vstream.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"

// ---------------------------------------------------------------- vsCard

vsCard::vsCard(uint32_t n) : warnings(maxWarnings, 10), docNo(n) {}

// The unlink takes the temporary file away with the card. The template goes through
// setTemplate(nullptr), which gives back the use the card holds and does nothing if there is none.
vsCard::~vsCard() {
  if (!tempFile.isEmpty()) ::unlink(tempFile.c_str());
  sections.reset();
  setTemplate(nullptr);
}

// Takes over one use of t from the caller, so no use is added here. The previous template is
// released once, and null just drops it.
void vsCard::setTemplate(vsTemplate* t) {
  if (cardTemplate == t) {
    // The caller's use is one too many: the card holds one already.
    if (t) t->release();
    return;
  }
  if (cardTemplate) cardTemplate->release();
  cardTemplate = t;
}

// Stores a heap copy, which is deleted here if the list refuses it. The warning that brings the
// count to maxWarnings is still kept, but it also sets erDocLoad, and from then on the first line
// turns further warnings away.
void vsCard::addWarning(const vStatus& warning) {
  if (isError()) return;
  vStatus* w = new vStatus(warning);
  if (!warnings.add(w)) {
    delete w;
    return;
  }
  if (warnings.getCount() >= maxWarnings) setError(erDocLoad);
}

// Replaces an existing body with an empty stream. The date is kept only if the card already has a
// value for vsFieldBody; otherwise it is dropped without an error.
void vsCard::startBody(int32_t kind, const vDateTime* date) {
  body = std::make_unique<vMemStream>(4096, 4096);
  if (date) {
    if (vsFieldValue* v = getValue(vsFieldBody)) v->setDate(*date);
  }
  bodyKind = kind;
}

void vsCard::dropBody() {
  body.reset();
}

vsFieldValue* vsCard::getValue(int32_t id) {
  return values.findByField(id);
}

// Document 12345 gives "12/12345.sdf" below the folder, document 999 gives "0/999.sdf". With an
// empty folder the path stays relative, because no separator is put in front.
vString vsCard::getSourcePath(const char* sourceFolder) const {
  // Source files lie in subfolders of a thousand documents each.
  vString path(sourceFolder);
  path.setUnixStyle(true);
  if (!path.isEmpty()) path.addTrailingSeparator();
  vString tail;
  tail.format("%lu/%lu.sdf", static_cast<unsigned long>(docNo / 1000),
              static_cast<unsigned long>(docNo));
  path.append(tail);
  return path;
}

vDateTime vsCard::getBodyDate() {
  vDateTime d;
  d.setZero();
  if (vsFieldValue* v = getValue(vsFieldBody)) d.assign(v->getDate());
  return d;
}

// Without a body value both outputs keep what they held; with one, vsSplitBodyRef overwrites them
// even when the answer is false.
bool vsCard::isBodyRef(vString& name, vString& file) {
  vsFieldValue* v = getValue(vsFieldBody);
  if (!v) return false;
  return vsSplitBodyRef(v->getAttachment().c_str(), name, file);
}

vString vsCard::collectAttachments() {
  vString all;
  for (int32_t i = 0; i < values.getCount(); ++i) all.append(values.item(i)->getAttachment());
  return all;
}

// Null means the card has no body, while an empty list means a body without matching pictures. The
// search moves the body's own position, which is back at 0 on return.
std::unique_ptr<vSortedStringArrayNoCase> vsCard::collectPictureNames() {
  if (!body) return nullptr;
  auto names = std::make_unique<vSortedStringArrayNoCase>(10, 10);
  body->seek(0);
  {
    static const char pattern[] = "<IMG SRC=\"";
    vBMSearch searcher(pattern);
    vFileStreamA finder(body.get(), 0);
    vString source;
    while (finder.scan(searcher)) {
      // Steps over the pattern so that the loop below starts with the first character of the
      // source and stops at its closing quote.
      finder.seek(int32_t(searcher.getLength()), 1);
      source.clear();
      bool closed = false;
      uint8_t c = 0;
      while (finder.readBlock(&c, 1) == 1) {
        if (c == '"') {
          closed = true;
          break;
        }
        source.appendChar(char(c));
      }
      // A source running to the end of the body ends the search.
      if (!closed) break;
      // An empty source is skipped here too, since its first character is the terminating zero and
      // not '/'.
      if (source.compareNoCase("ole") == 0 || source.c_str()[0] != '/') continue;
      // /galery/12.gif: the second name between separators.
      source.setCursor(0);
      vString part;
      if (!source.nextToken(part, "/") || !source.nextToken(part, "/")) continue;
      vString* item = new vString(part);
      if (!names->add(item)) delete item;
    }
  }
  // The search reads up to the end of the body, so any error this left on the stream is cleared
  // before the rewind, for the next reader.
  body->clearError();
  body->seek(0);
  return names;
}

// ---------------------------------------------------------------- vsSortSpec

void vsSortSpec::clear() {
  fields[0] = fields[1] = fields[2] = 0;
  sortOnShow = 0;
  orderFlag = 0;
  reverse = 1;
  fileName.clear();
}

// A level outside 0 to 2 gives 0, the same answer as an unused level; setField ignores such a
// level.
int32_t vsSortSpec::getField(int32_t level) const {
  return (level >= 0 && level < 3) ? fields[level] : 0;
}

void vsSortSpec::setField(int32_t level, int32_t id) {
  if (level >= 0 && level < 3) fields[level] = id;
}

// Counts the used levels wherever they stand: fields 5, 0, 7 give 2, so the count is not the index
// of the last used level.
int32_t vsSortSpec::countFields() const {
  return (fields[0] != 0) + (fields[1] != 0) + (fields[2] != 0);
}

// An orderFlag alone makes the set non-empty; sortOnShow, reverse and fileName have no say.
bool vsSortSpec::isEmpty() const {
  return countFields() == 0 && orderFlag == 0;
}

void vsSortSpec::assign(const vsSortSpec& other) {
  if (this == &other) return;
  for (int i = 0; i < 3; ++i) fields[i] = other.fields[i];
  sortOnShow = other.sortOnShow;
  reverse = other.reverse;
  orderFlag = other.orderFlag;
  fileName.assign(other.fileName.c_str());
}

// Everything is read into locals first, so a failed read leaves the members as they were. The
// order must match put(): three fields, reverse, orderFlag, sortOnShow, then the file name.
bool vsSortSpec::get(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  int32_t v[6] = {};
  for (int32_t& x : v)
    if (!stream->readInt(x)) return copyError(*stream), false;
  vString name;
  if (!stream->readString(name)) return copyError(*stream), false;
  fields[0] = v[0];
  fields[1] = v[1];
  fields[2] = v[2];
  reverse = v[3];
  orderFlag = v[4];
  sortOnShow = v[5];
  fileName.assign(name.c_str());
  return true;
}

bool vsSortSpec::put(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  const int32_t v[6] = {fields[0], fields[1], fields[2], reverse, orderFlag, sortOnShow};
  bool ok = true;
  for (int32_t x : v) ok = ok && stream->writeInt(uint32_t(x));
  ok = ok && stream->writeString(fileName);
  if (!ok) copyError(*stream);
  return ok;
}

// ---------------------------------------------------------------- vsDocInfo

void vsDocInfo::clear() {
  requester = 0;
  docNo = 0;
  moduleId = 0;
  length = 0;
  status = 0;
  markers.clear();
  attachments.clear();
  name.clear();
  sourcePath.clear();
}

// Members are stored shifted by vLongSet::getStart(), so 0 is kept as the start value itself.
// hasMember() must apply the same shift.
void vsDocInfo::setMember(int32_t v, bool on) {
  const uint32_t member = uint32_t(v) + vLongSet::getStart();
  if (on)
    markers.add(member);
  else
    markers.remove(member);
}

bool vsDocInfo::hasMember(int32_t v) const {
  return markers.contains(uint32_t(v) + vLongSet::getStart());
}

bool vsDocInfo::isBodyRef(vString& outName, vString& outFile) const {
  return vsSplitBodyRef(attachments.c_str(), outName, outFile);
}

void vsDocInfo::setSourcePathFor(uint32_t n) {
  // The workstation's form of the path, whatever this system's separator.
  sourcePath.format("%lu\\%lu.sdf", static_cast<unsigned long>(n / 1000),
                    static_cast<unsigned long>(n));
}

// Reads straight into the members, so a failure can leave the record partly filled. The order has
// to stay that of put(), with the markers last.
bool vsDocInfo::get(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  bool ok = stream->readInt(requester);
  ok = ok && stream->readLong(docNo);
  ok = ok && stream->readInt(length);
  ok = ok && stream->readWord(status);
  ok = ok && stream->readInt(moduleId);
  ok = ok && stream->readString(attachments);
  ok = ok && stream->readString(name);
  ok = ok && stream->readString(sourcePath);
  if (!ok) return copyError(*stream), false;
  if (!markers.get(stream)) {
    // The marker set's own error comes first; the stream's is taken only if the set reported none.
    copyError(markers);
    if (!isError()) copyError(*stream);
    return false;
  }
  return true;
}

bool vsDocInfo::put(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  bool ok = stream->writeInt(uint32_t(requester));
  ok = ok && stream->writeInt(docNo);
  ok = ok && stream->writeInt(uint32_t(length));
  ok = ok && stream->writeWord(status);
  ok = ok && stream->writeInt(uint32_t(moduleId));
  ok = ok && stream->writeString(attachments);
  ok = ok && stream->writeString(name);
  ok = ok && stream->writeString(sourcePath);
  ok = ok && markers.put(stream);
  if (!ok) copyError(*stream);
  return ok;
}

// ---------------------------------------------------------------- helpers

bool vsSplitBodyRef(const char* attachments, vString& name, vString& file) {
  name.clear();
  file.clear();
  const char* text = attachments ? attachments : "";
  const char* bar = std::strchr(text, '|');
  if (!bar) {
    name.assign(text);
    return false;
  }
  name.assign(text, int32_t(bar - text));
  const char* fileStart = bar + 1;
  const char* fileEnd = std::strchr(fileStart, '|');
  // The file part ends at a second bar or at the end of the text: "a|b.body|c" gives name "a",
  // file "b.body" and true. For "a|b.gif" the answer is false, yet both parts are filled.
  file.assign(fileStart, int32_t(fileEnd ? fileEnd - fileStart : int32_t(std::strlen(fileStart))));
  vString extension = file.getExtension();
  return extension.compareNoCase("BODY") == 0;
}
