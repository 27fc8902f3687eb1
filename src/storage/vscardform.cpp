// The stored form of a card and the field anchors of its body.
//
// Stored form (code page 1251; every line ends with CR LF):
//
//   <!><HTML><HEAD><META HTTP-EQUIV="Card" CONTENT='      head line
//   [Template]                                          the card's sections,
//   ID=<template number>                                each "[name]", its
//                                                       key=value lines in
//   [<section of field 5>]                              key order, and an
//   Attachment=<list>            (only when not empty)  empty line
//   Modify=DD.MM.YYYY HH:MM:SS
//   Owner=<text>
//
//   [<section of a field of id 6 and above>]
//   Attachment=<list>            (only when not empty)
//   Count=<n>
//   Linked=True|False
//   Modify=DD.MM.YYYY HH:MM:SS
//   Owner=<text>
//   Value1=<text> ... Value<n>=<text>
//
//   [<any section the card came with>]                  written back unchanged
//   []                                                  end of the sections
//                                                       empty line
//   '></HEAD>
//   <body bytes, unchanged>                             only with a body
//
// Sections of the built-in fields 1 to 4 are never written. No value can break
// the form: CR and LF in a value are written as blanks (a line holds one key).
//
// Field anchor in the body:  <A VFIELD=<field id>[=<number list>]>text</A>
// where the number list is "12,15-17" (documents 12, 15, 16, 17).
#include <cstring>
#include <memory>
#include <string>

#include "foundation/vbmsearch.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestreama.h"
#include "foundation/vlongset.h"
#include "foundation/vlongsetutil.h"
#include "foundation/vstream.h"
#include "searchcore/vshtmlescape.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"

namespace {

const char kHeadLine[] = "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='";
const char kHeadEnd[] = "'></HEAD>";
const char kAnchor[] = "<A VFIELD=";
const char kAnchorEnd[] = "</A>";

bool startsWithNoCase(const vString& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (size_t(text.getLength()) < n) return false;
  return text.left(int32_t(n)).compareNoCase(prefix) == 0;
}

// Reads the rest of an anchor's opening tag after "<A VFIELD=": the field id
// and the number list after an optional '='. False when the data ends before
// the closing '>'. The stream is left after the '>'.
bool readAnchorHead(vStream& stream, int32_t& id, vString& list) {
  vString head;
  uint8_t c = 0;
  for (;;) {
    if (stream.readBlock(&c, 1) != 1) return false;
    if (c == '>') break;
    head.appendChar(char(c));
  }
  const char* p = head.c_str();
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  id = int32_t(value);
  list.clear();
  if (*p == '=') list.assign(p + 1);
  return true;
}

// Text placed into the body between an anchor's tags ('"' stays as it is).
void appendEscaped(vString& out, const vString& text) {
  std::string escaped;
  vsAppendHtmlEscaped(escaped, text.c_str(), 0u);
  out.append(escaped.c_str());
}

} // namespace

// ---------------------------------------------------------------- writing

bool vsCard::putHtml(vStream* stream, const vMemStream* sections) {
  if (!vASSERT(stream != nullptr)) return false;
  stream->setMode20000(false);
  bool ok = stream->writeLine(kHeadLine);
  if (sections != nullptr)
    ok = stream->writeBlock(sections->getBuffer(), sections->getContentSize()) && ok;
  else
    ok = writeSections(stream) && ok;
  ok = ok && stream->writeLine("[]") && stream->writeNewLine() && stream->writeLine(kHeadEnd);
  if (ok && body) {
    body->seek(0);
    ok = body->copyTo(stream) && !stream->isError();
    body->seek(0);
  }
  return ok && !stream->isError();
}

bool vsCard::writeSections(vStream* stream) {
  if (!sections) sections = std::make_unique<vsCardSections>();
  vsCardSections& ini = *sections;
  ini.setInt("Template", "ID", cardTemplate ? cardTemplate->getNumber() : 0);

  vString key;
  vString text;
  for (int32_t i = 0; i < values.getCount(); ++i) {
    vsFieldValue* v = values.item(i);
    vsField* field = v->getField();
    if (!field) continue;
    const char* section = field->getSection().c_str();
    // Every section of that name goes: an older copy must not shadow it.
    while (ini.deleteSection(section)) {}
    if (field->getId() < vsFirstCardField) continue;
    text = v->getDate().formatDate() + " " + v->getDate().formatTime();
    ini.setString(section, "Modify", text.c_str());
    ini.setString(section, "Owner", v->getOwner().c_str());
    ini.setBool(section, "Linked", v->isLinked());
    ini.setInt(section, "Count", v->getCount());
    for (int32_t k = 0; k < v->getCount(); ++k) {
      key.format("Value%d", int(k + 1));
      ini.setString(section, key.c_str(), v->getValue(k).c_str());
    }
    if (!v->getAttachment().isEmpty())
      ini.setString(section, "Attachment", v->getAttachment().c_str());
  }

  if (vsFieldValue* v = getValue(vsFieldBody)) {
    const char* section = v->getField()->getSection().c_str();
    while (ini.deleteSection(section)) {}
    text = v->getDate().formatDate() + " " + v->getDate().formatTime();
    ini.setString(section, "Modify", text.c_str());
    ini.setString(section, "Owner", v->getOwner().c_str());
    if (!v->getAttachment().isEmpty())
      ini.setString(section, "Attachment", v->getAttachment().c_str());
  }
  ini.setModified(true);
  ini.write(stream);
  return !stream->isError();
}

// ---------------------------------------------------------------- reading

void vsCard::clearForLoad() {
  clearError();
  warnings.deleteAll();
  values.deleteAll();
}

bool vsCard::load(vsScheme* scheme, vStream* stream, bool check) {
  clearForLoad();
  startBody(0);
  sections.reset();
  if (!vASSERT(stream != nullptr)) return false;
  sections.reset(vsCardSections::create(stream));

  const bool haveSections = sections->getCount() > 0;
  if (haveSections) {
    const int32_t id = sections->getInt("Template", "ID", 0);
    if (scheme) setTemplate(scheme->getTemplate(id));
    readValues(sections.get(), check);
  } else if (check) {
    const std::string text = vToCp1251("Нет карты");
    addWarning(vStatus(erDocLoad, text.c_str()));
    setError(erDocLoad, text.c_str());
  }
  readBody(stream);
  return haveSections && !isError();
}

bool vsCard::loadTemplate(vsScheme* scheme, int32_t templateNo) {
  tempFile.clear();
  clearForLoad();
  sections.reset();
  dropBody();
  if (!vASSERT(scheme != nullptr)) return false;
  vsTemplate* t = scheme->getTemplate(templateNo);
  setTemplate(t);
  if (t) {
    std::unique_ptr<vStream> text(t->getCardText());
    if (text) load(scheme, text.get(), false);
  }
  return !isError();
}

bool vsCard::readValues(vsCardSections* from, bool check) {
  if (!cardTemplate || !from) return true;
  vString key;
  for (int32_t i = 0; i < cardTemplate->getCount(); ++i) {
    vsField* field = cardTemplate->item(i);
    auto v = std::make_unique<vsFieldValue>(field);
    const char* section = field->getSection().c_str();
    if (vIniSection* s = from->findSection(section)) {
      v->setModified(s->getValue("Modify", ""));
      v->setOwner(s->getValue("Owner", ""));
      v->setLinked(from->getBool(section, "Linked", false));
      // A card can hold no more values than its section has lines.
      int32_t count = from->getInt(section, "Count", 0);
      if (count > s->getCount()) count = s->getCount();
      for (int32_t k = 1; k <= count; ++k) {
        key.format("Value%d", int(k));
        v->addValue(s->getValue(key.c_str(), ""));
      }
      v->setAttachment(s->getValue("Attachment", ""));
    }
    if (v->isEmpty() && field->isAutoNumber()) {
      vString text;
      field->makeDefaultValue(text);
      if (!text.isEmpty()) {
        v->clearValues();
        v->addValue(text.c_str());
      }
      if (field->isError() && !isError())
        setError(field->getCode(), field->getText(), field->getValue());
    }
    if (check && !v->check()) addWarning(vStatus(erCardFieldValue, field->getName().c_str()));
    if (values.add(v.get())) v.release();
  }
  return true;
}

bool vsCard::readToken(vStream* stream, vString& text, bool& isTag) {
  text.clear();
  isTag = false;
  uint8_t c = 0;
  do {
    if (stream->readBlock(&c, 1) != 1) return false;
  } while (c < 32);
  text.appendChar(char(c));
  if (c == '<') {
    isTag = true;
    for (;;) {
      if (stream->readBlock(&c, 1) != 1) return false;
      text.appendChar(char(c));
      if (c == '>') return true;
    }
  }
  for (;;) {
    if (stream->readBlock(&c, 1) != 1) {
      // A text that runs to the end of the data is whole: the data
      // ends it as a '<' would.
      if (stream->isEndOfFile()) stream->clearError();
      return true;
    }
    if (c == '<') {
      stream->unget(c);
      return true;
    }
    text.appendChar(char(c)); // a zero byte cannot stand in a text: dropped
  }
}

bool vsCard::hasTextAhead(vStream* stream) {
  const int32_t start = stream->getPosition();
  bool found = false;
  vString token;
  bool isTag = false;
  while (!isError()) {
    if (!readToken(stream, token, isTag)) {
      if (!stream->isEndOfFile())
        addWarning(vStatus(erDocStructure, nullptr, stream->getPosition()));
      break;
    }
    if (!isTag) {
      found = true;
      break;
    }
  }
  if (stream->isEndOfFile()) stream->clearError();
  stream->seek(start, 0);
  return found;
}

bool vsCard::readBody(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  const int32_t position = stream->getPosition();
  const int32_t size = stream->getSize();
  if (position < 0 || size < 0 || size - position <= 4) {
    dropBody();
    return true;
  }
  // The empty line's CR LF and the "'>" of "'></HEAD>".
  stream->seek(4, 1);
  if (!hasTextAhead(stream)) {
    dropBody();
    return !isError();
  }
  body = std::make_unique<vMemStream>(uint32_t(size - position), 4096);

  vString token;
  bool isTag = false;
  // Up to and including the first tag: "</HEAD>" of the stored form.
  for (;;) {
    if (!readToken(stream, token, isTag)) {
      addWarning(vStatus(erDocStructure, nullptr, stream->getPosition()));
      break;
    }
    if (isTag) break;
  }
  if (stream->isEndOfFile()) stream->clearError();

  // Token by token up to the first hyperlink or named anchor, then the rest
  // unchanged.
  for (;;) {
    if (!readToken(stream, token, isTag)) {
      if (stream->isEndOfFile()) {
        // What the data ended inside (a tag cut off) is kept too.
        body->write(token.c_str(), uint32_t(token.getLength()));
        stream->clearError();
      } else {
        addWarning(vStatus(erDocStructure, nullptr, stream->getPosition()));
      }
      break;
    }
    body->write(token.c_str(), uint32_t(token.getLength()));
    if (isTag && startsWithNoCase(token, "<A HREF")) {
      bodyKind = 1;
      stream->copyTo(body.get());
      break;
    }
    if (isTag && startsWithNoCase(token, "<A NAME")) {
      stream->copyTo(body.get());
      break;
    }
  }
  if (body->isError() && !isError()) setError(body->getCode(), body->getText(), body->getValue());

  if (warnings.getCount() > 0) {
    setError(erDocLoad);
    dropBody();
  } else if (body) {
    body->seek(0);
  }
  return !isError();
}

// ---------------------------------------------------------------- field anchors

void vsCard::collectLinkedValues(vsDocValuesList* collector) {
  if (!body) return;
  body->seek(0);
  {
    vBMSearch anchor(kAnchor);
    vBMSearch anchorEnd(kAnchorEnd);
    vFileStreamA finder(body.get(), 0);
    int32_t id = 0;
    vString list;
    while (finder.scan(anchor)) {
      finder.seek(int32_t(anchor.getLength()), 1);
      if (!readAnchorHead(finder, id, list)) break;
      vsFieldValue* v = getValue(id);
      if (!v || !v->isChanged()) continue;
      if (!finder.scan(anchorEnd)) break;
      finder.seek(int32_t(anchorEnd.getLength()), 1);
      if (collector) {
        std::unique_ptr<vLongSet> numbers = parseNumberList(list.c_str());
        collector->addValue(numbers.get(), v);
      }
    }
  }
  body->clearError();
  body->seek(0);
}

void vsCard::refreshFieldAnchors(const vDateTime& date, vsDocValuesList* collector) {
  if (!body) return;
  for (int32_t i = 0; i < values.getCount(); ++i) values.item(i)->setLinked(false);

  body->seek(0);
  const uint8_t* old = body->getBuffer();
  const uint32_t oldSize = body->getContentSize();
  std::unique_ptr<vMemStream> fresh;
  uint32_t copied = 0; // bytes of the old body already in the new one
  bool abandoned = false;
  {
    vBMSearch anchor(kAnchor);
    vBMSearch anchorEnd(kAnchorEnd);
    vFileStreamA finder(body.get(), 0);
    int32_t id = 0;
    vString list;
    vString text;
    while (finder.scan(anchor)) {
      finder.seek(int32_t(anchor.getLength()), 1);
      if (!readAnchorHead(finder, id, list)) break;
      const uint32_t headEnd = uint32_t(finder.getPosition());
      vsFieldValue* v = getValue(id);
      if (!v) continue;
      v->setLinked(true);
      if (v->getDate() != date) continue;
      if (vsFieldValue* b = getValue(vsFieldBody)) {
        if (b->getDate() < date) b->setDate(date);
      }
      // The anchor's old text runs to the next "</A>".
      if (!finder.scan(anchorEnd)) {
        abandoned = true;
        break;
      }
      const uint32_t textEnd = uint32_t(finder.getPosition());
      if (!fresh) fresh = std::make_unique<vMemStream>(oldSize ? oldSize : 4096, 4096);
      fresh->write(old + copied, headEnd - copied);
      text.clear();
      if (v->getCount() > 0) appendEscaped(text, v->getValue(0));
      fresh->write(text.c_str(), uint32_t(text.getLength()));
      copied = textEnd;
      finder.seek(int32_t(anchorEnd.getLength()), 1);
      if (collector) {
        std::unique_ptr<vLongSet> numbers = parseNumberList(list.c_str());
        collector->addValue(numbers.get(), v);
      }
    }
  }
  body->clearError();
  if (fresh && !abandoned) {
    fresh->write(old + copied, oldSize - copied);
    if (!fresh->isError()) body = std::move(fresh);
  }
  body->seek(0);
}
