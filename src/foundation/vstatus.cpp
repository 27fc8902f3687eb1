// The status object, the internal report and the heap entry points.
#include "foundation/vstatus.h"

#include "foundation/vstring.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---------------------------------------------------------------- heap

// No single block of the system exceeds what a 32-bit count can describe; a
// larger request (typically a length read from damaged data) fails like an
// exhausted heap instead of reaching the allocator.
static constexpr size_t kMaxBlock = 0x7FFFFFFF;

void* vAlloc(size_t size) {
  return size && size <= kMaxBlock ? std::malloc(size) : nullptr;
}

void vFree(void* block) {
  // Most blocks given back are none (a status without text): no call then.
  if (block) std::free(block);
}

void* vRealloc(void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  if (size > kMaxBlock) return nullptr;
  return std::realloc(block, size); // null on failure, block untouched
}

void* vZAlloc(void*, unsigned count, unsigned size) {
  size_t bytes = size_t(count ? count : 1) * size_t(size ? size : 1);
  return bytes <= kMaxBlock ? std::calloc(1, bytes) : nullptr;
}

void vZFree(void*, void* block) {
  std::free(block);
}

char* vStrDup(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  char* p = static_cast<char*>(vAlloc(n + 1));
  if (!p) return nullptr;
  if (n) std::memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// ---------------------------------------------------------------- sinks

namespace {

void defaultAssertSink(const char* report) {
  static const bool on = std::getenv("VLAW_DEBUG") != nullptr;
  if (on) std::fprintf(stderr, "%s\n", report);
}

std::atomic<vAssertSink> gAssertSink{&defaultAssertSink};
std::atomic<vStatusLogHook> gLogHook{nullptr};

} // namespace

vAssertSink vSetAssertSink(vAssertSink sink) {
  return gAssertSink.exchange(sink ? sink : &defaultAssertSink);
}

vStatusLogHook vSetStatusLogHook(vStatusLogHook hook) {
  return gLogHook.exchange(hook);
}

void vAssertReport(const char* expression, const char* file, unsigned line) {
  // Only the file's own name: build paths say nothing to a reader of the log.
  const char* name = file ? file : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  char buf[512];
  std::snprintf(buf, sizeof buf, "Assertion `%s` failed at %s:%u.", expression ? expression : "",
                name, line);
  gAssertSink.load()(buf);
}

// ---------------------------------------------------------------- vStatus

vStatus::vStatus(uint32_t code, const char* text, int32_t value)
    : m_code(code), m_text(text ? vStrDup(text) : nullptr), m_value(value) {}

vStatus::vStatus(const vStatus& other)
    : m_code(other.m_code),
      m_text(other.m_text ? vStrDup(other.m_text) : nullptr),
      m_value(other.m_value) {}

vStatus& vStatus::operator=(const vStatus& other) {
  if (this != &other) {
    m_code = other.m_code;
    m_value = other.m_value;
    char* t = other.m_text ? vStrDup(other.m_text) : nullptr;
    vFree(m_text);
    m_text = t;
  }
  return *this;
}

vStatus::~vStatus() {
  vFree(m_text);
}

uint32_t vStatus::setError(uint32_t code, const char* text, int32_t value) {
  uint32_t previous = m_code;
  m_code = code;
  m_value = value;
  if (text != m_text) {
    char* t = text ? vStrDup(text) : nullptr;
    vFree(m_text);
    m_text = t;
  }
  if (code != 0) {
    if (vStatusLogHook hook = gLogHook.load()) hook(*this, 5);
  }
  return previous;
}

bool vStatus::copyError(vStatus& other) {
  if (m_code == 0) {
    setError(other.m_code, other.m_text, other.m_value);
    other.clearError();
  }
  return m_code == 0;
}

bool vStatus::check(bool condition, uint32_t code, const char* text, int32_t value) {
  const uint32_t f = vStatusFacility(code), s = vStatusSeverity(code);
  const uint32_t f0 = vStatusFacility(m_code), s0 = vStatusSeverity(m_code);
  if (!condition) {
    if (!(f0 == f && s0 > s)) setError(code, text, value);
    return false;
  }
  if (f0 != f) return true;
  if (s0 < s) {
    clearError();
    return true;
  }
  return false;
}

bool vStatus::checkReport(bool condition, uint32_t code, const char* text, int32_t value,
                          const char* expression, const char* file, unsigned line) {
  if (!condition) vAssertReport(expression, file, line);
  return check(condition, code, text, value);
}

namespace {

// Fills a message format with the status's arguments without handing the
// format to varargs: each placeholder is printed with an argument of its own
// type. A message whose first placeholder is a text takes (text, value); one
// whose first placeholder is a number takes (value).
std::string fillMessage(const char* fmt, const char* text, int32_t value) {
  std::string out;
  bool first = true, textFirst = false;
  int argIndex = 0;
  for (const char* p = fmt; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    const char* start = p++;
    std::string spec = "%";
    while (*p && std::strchr("-+ #0", *p)) spec += *p++;
    while (*p >= '0' && *p <= '9') spec += *p++;
    if (*p == '.') {
      spec += *p++;
      while (*p >= '0' && *p <= '9') spec += *p++;
    }
    while (*p == 'l' || *p == 'h') ++p; // the argument's width is ours to choose
    char conv = *p ? *p++ : 0;
    bool isText = conv == 's';
    bool isNumber = conv && std::strchr("diuxXo", conv);
    if (!isText && !isNumber) {
      out.append(start, p);
      continue;
    }
    if (first) {
      textFirst = isText;
      first = false;
    }
    // The argument this placeholder receives: 0 = text, 1 = value, 2 = none.
    int arg = textFirst ? argIndex : argIndex + 1;
    ++argIndex;
    char buf[64];
    if (isText) {
      const char* t = arg == 0 ? (text ? text : "") : "";
      if (arg == 1) {
        std::snprintf(buf, sizeof buf, "%ld", long(value));
        t = buf;
      }
      spec += 's';
      int n = std::snprintf(nullptr, 0, spec.c_str(), t);
      if (n > 0) {
        std::string tmp(size_t(n) + 1, '\0');
        std::snprintf(tmp.data(), tmp.size(), spec.c_str(), t);
        out.append(tmp.c_str(), size_t(n));
      }
      continue;
    }
    long v = arg == 1 ? long(value) : 0;
    if (conv == 'd' || conv == 'i') {
      spec += "ld";
      std::snprintf(buf, sizeof buf, spec.c_str(), v);
    } else {
      // Unsigned conversions print the 32-bit value as the original did.
      spec += 'l';
      spec += conv;
      std::snprintf(buf, sizeof buf, spec.c_str(), (unsigned long)uint32_t(v));
    }
    out += buf;
  }
  return out;
}

} // namespace

const char* vStatus::getErrorText(vString& out, bool clear) {
  out.clear();
  if (m_code != 0 && vStatusFacility(m_code) != 0) {
    const uint32_t id = vStatusMessageId(m_code);
    if (const char* msg = vMessageText(id)) {
      std::string s = fillMessage(msg, m_text, m_value);
      out.assign(s.data(), int32_t(s.size()));
    } else {
      out.format("Unspecified error = %u", unsigned(id));
    }
  }
  if (clear) clearError();
  return out.c_str();
}
