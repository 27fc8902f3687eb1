#include "storage/vscardsections.h"

#include <memory>

#include "foundation/vstream.h"

vsCardSections::vsCardSections() : vIniFile(static_cast<vStream*>(nullptr)) {}

vsCardSections::~vsCardSections() {
  // Bound to no file: there is nothing to save the sections to.
  setModified(false);
}

namespace {

// A header line "[name]" (already trimmed); the name in `name`.
bool isHeader(const vString& line, vString& name) {
  const int32_t n = line.getLength();
  if (n < 2 || line.c_str()[0] != '[' || line.c_str()[n - 1] != ']') return false;
  name = line.mid(1, n - 2);
  return true;
}

} // namespace

// Reads the INI part of a card's stored form (see vscardform.cpp for the whole
// form). Lines end with CR LF (a lone LF is taken too); each line is trimmed
// of bytes 1..32; empty lines and ';' comments are skipped; lines before the
// first header are skipped; key=value lines are split at the first '='. A
// header with an empty name ("[]") ends the reading, and the stream is left
// right after that line: the body follows it.
vsCardSections* vsCardSections::create(vStream* stream) {
  auto sections = std::make_unique<vsCardSections>();
  if (!stream) return sections.release();
  stream->setMode20000(false);

  vString line;
  vString name;
  bool havePending = false; // `name` holds a header read but not yet used
  bool more = true;
  auto readOne = [&]() -> bool {
    more = stream->readLine(line, maxLineLength);
    line.trim();
    return more || !line.isEmpty();
  };

  for (;;) {
    if (!havePending) {
      // Skip up to the first header.
      bool found = false;
      while (more && readOne()) {
        if (isHeader(line, name)) {
          found = true;
          break;
        }
      }
      if (!found) break;
    }
    havePending = false;
    if (name.isEmpty()) break; // "[]": the end of the sections
    auto section = std::make_unique<vIniSection>(name.c_str());
    while (more && readOne()) {
      if (isHeader(line, name)) {
        havePending = true;
        break;
      }
      if (line.isEmpty() || line.c_str()[0] == ';') continue;
      const int32_t eq = line.findCharFrom('=');
      if (eq < 0) {
        section->addRead(line.c_str(), "");
      } else {
        vString key = line.left(eq);
        key.trim();
        section->addRead(key.c_str(), line.c_str() + eq + 1);
      }
    }
    if (sections->add(section.get())) section.release();
    if (!havePending) break; // the data ended
  }
  if (stream->isEndOfFile()) stream->clearError();
  sections->setModified(false);
  return sections.release();
}

bool vsCardSections::write(vStream* stream) {
  return vIniFile::write(stream);
}
