/*
 * Keeps the header fields of a message as an ordered list and turns them into text and back. get
 * reads lines, folds continuations and adds one vHTTPField for each complete field; put writes
 * them in list order and ends with a blank line. Lookups by name go through findFieldIndex, so the
 * first of several equal names wins. Header lines reach the log through vHTTPLogHeaderLine, which
 * hides the values of secret fields.
 */
#include "foundation/vhttpmessage.h"

#include <cstring>

#include "foundation/vlogger.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"

std::atomic<int32_t> vHTTPLimitRequestFieldsize{8190};
std::atomic<int32_t> vHTTPLimitRequestFields{100};
std::atomic<int32_t> vHTTPLimitRequestLine{8190};
std::atomic<int32_t> vHTTPLimitRequestBody{0};

vHTTPField::vHTTPField() = default;

vHTTPField::vHTTPField(const char* name, const char* value) : vString(name), value_(value) {
  value_.trim();
}

// "Allow: GET,POST" gives the name "Allow" and the value "GET,POST". A line with nothing after the
// name leaves the value empty.
vHTTPField::vHTTPField(const char* line) {
  vString l(line);
  l.setCursor(0);
  l.nextToken(*this, ": ");
  // The value starts after the character that ended the name.
  const char* rest = l.getCursor();
  const char* begin = l.c_str();
  const char* end = begin + l.getLength();
  if (rest && rest >= begin && rest < end) {
    value_.assign(rest);
    value_.trim();
  }
}

vString vHTTPField::line() const {
  vString l(*this);
  l.append(": ");
  l.append(value_);
  return l;
}

bool vHTTPIsSecretField(const char* name) {
  static const char* const secret[] = {"Authorization", "Proxy-Authorization", "Cookie",
                                       "Set-Cookie"};
  vString n(name);
  for (const char* s : secret)
    if (n.compareNoCase(s) == 0) return true;
  return false;
}

void vHTTPLogHeaderLine(const char* line, int level) {
  if (!line) return;
  size_t nameLen = std::strcspn(line, ": ");
  vString name(line, int32_t(nameLen));
  if (vHTTPIsSecretField(name.c_str())) {
    name.append(": (hidden)");
    vLog(name.c_str(), level);
  } else {
    vLog(line, level);
  }
}

vHTTPMessage::vHTTPMessage() : charset("windows-1251") {}

// An index outside the list gives null; findField relies on this when findFieldIndex returns -1.
vHTTPField* vHTTPMessage::fieldAt(int32_t index) const {
  if (index < 0 || index >= getCount()) return nullptr;
  return static_cast<vHTTPField*>(const_cast<vHTTPMessage*>(this)->getItem(index));
}

int32_t vHTTPMessage::findFieldIndex(const char* name) const {
  for (int32_t i = 0; i < getCount(); ++i)
    if (fieldAt(i)->compareNoCase(name) == 0) return i;
  return -1;
}

vHTTPField* vHTTPMessage::findField(const char* name) const {
  return fieldAt(findFieldIndex(name));
}

const char* vHTTPMessage::getFieldValue(const char* name) const {
  vHTTPField* f = findField(name);
  return f ? f->value().c_str() : nullptr;
}

vString vHTTPMessage::getFieldLine(int32_t index) const {
  vHTTPField* f = fieldAt(index);
  return f ? f->line() : vString();
}

// A header block is read with one line of look-ahead, so that continuation
// lines (beginning with a blank or tab) can be folded into their field. The
// folded line is held to the same length limit as a single line: a peer
// cannot grow one field without bound by sending continuation after
// continuation.
bool vHTTPMessage::get(vStream* s) {
  if (!s) return false;
  const int32_t maxLine = vHTTPLimitRequestFieldsize.load();
  vString current, lookAhead;
  bool pending = false;
  for (;;) {
    current.clear();
    if (pending) {
      current.assign(lookAhead);
      pending = false;
    } else {
      s->readLine(current, uint32_t(maxLine));
      vHTTPLogHeaderLine(current.c_str(), 10);
    }
    if (current.isEmpty()) break;

    vString name;
    {
      vString c(current);
      c.setCursor(0);
      c.nextToken(name, ": ");
    }
    // Settled once from the field's first line, because a continuation carries no name and would
    // otherwise be logged in the clear.
    const bool secret = vHTTPIsSecretField(name.c_str());
    for (;;) {
      lookAhead.clear();
      s->readLine(lookAhead, uint32_t(maxLine));
      const bool continuation =
          !lookAhead.isEmpty() && static_cast<unsigned char>(lookAhead.c_str()[0]) <= 32;
      if (continuation && secret)
        vHTTPLogHeaderLine(name.c_str(), 10);
      else
        vHTTPLogHeaderLine(lookAhead.c_str(), 10);
      if (!continuation) break;
      lookAhead.trim();
      // The fold leaves one blank: "X: a" followed by a tab and "b" becomes "X: a b".
      current.append(" ");
      current.append(lookAhead);
      if (maxLine > 0 && current.getLength() > maxLine) {
        s->check(false, erFileRead, nullptr, 0);
        break;
      }
      if (s->isError()) break;
    }

    if (getCount() > vHTTPLimitRequestFields.load())
      s->check(false, erHttpMessage, nullptr, 0);
    else
      add(new vHTTPField(current.c_str()));
    // The look-ahead is already taken from the stream, so it must serve as the next field's first
    // line or be lost.
    pending = true;
    // An empty look-ahead is the blank line that ends the header. Reading on from here would eat
    // into the body.
    if (s->isError() || lookAhead.isEmpty()) break;
  }
  return !s->isError();
}

bool vHTTPMessage::put(vStream* s) {
  if (!s) return false;
  for (int32_t i = 0; i < getCount(); ++i) {
    vString l = fieldAt(i)->line();
    if (!s->writeLine(l.c_str())) return false;
    vHTTPLogHeaderLine(l.c_str(), 10);
  }
  if (s->isError()) return false;
  // The closing blank line is written only when all fields went out, so a broken header does not
  // look complete.
  return s->writeNewLine();
}
