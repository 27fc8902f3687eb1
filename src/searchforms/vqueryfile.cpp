/*
 * Turns a stored query into bytes and back. read() loads a regular file of limited size and hands
 * it to parse(), which walks it with a cursor and fills the object only once everything has been
 * accepted; write() stores what bytes() builds. The two directions differ in one point: parse()
 * accepts a document set after the parameters, while bytes() writes a parameter list at most.
 */
#include "searchforms/vqueryfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/vdurablefile.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"

namespace {

// A cursor over the file's bytes; every read checks the bytes left.
struct Reader {
  const std::string& b;
  // Stays at or below b.size(), since a failed read moves nothing, so the subtraction in the
  // checks cannot wrap.
  size_t at = 0;
  bool u32(uint32_t& v) {
    if (b.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    // Built byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives 0x12C, which
    // is 300.
    v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    at += 4;
    return true;
  }
  bool u8(uint8_t& v) {
    if (b.size() - at < 1) return false;
    v = uint8_t(b[at++]);
    return true;
  }
  bool bytes(uint32_t n, std::string& out) {
    if (b.size() - at < n) return false;
    out.assign(b, at, n);
    at += n;
    return true;
  }
};

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

} // namespace

vQueryFile::vQueryFile() = default;
vQueryFile::~vQueryFile() = default;
vQueryFile::vQueryFile(vQueryFile&&) noexcept = default;
vQueryFile& vQueryFile::operator=(vQueryFile&&) noexcept = default;

bool vQueryFile::parse(const std::string& data) {
  if (data.size() > maxFile) return false;
  Reader r{data};
  uint32_t n = 0, id = 0;
  uint8_t k = 0, flags = 0;
  std::string text;
  if (!r.u32(n) || n > maxName || !r.bytes(n, text)) return false;
  // A flag bit other than 1 and 2 fails the parse: flags 5 leaves 4 after the mask.
  if (!r.u32(id) || !r.u8(k) || !r.u8(flags) || (flags & ~3u) != 0) return false;
  std::unique_ptr<vPrmList> list;
  if (flags & 1) {
    uint32_t count = 0;
    if (!r.u32(count) || count > maxParameters) return false;
    list = std::make_unique<vPrmList>();
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t type = 0;
      // For an int this word is the value itself, for text and binary the length of the bytes that
      // follow.
      uint32_t value = 0;
      if (!r.u8(type) || !r.u32(value)) return false;
      if (type == vPrm::typeInt) {
        list->add(new vPrm(int32_t(value)));
        continue;
      }
      if (type != vPrm::typeText && type != vPrm::typeBinary) return false;
      std::string v;
      if (value > maxValue || !r.bytes(value, v)) return false;
      if (type == vPrm::typeText) {
        list->add(new vPrm(vString(v.c_str())));
      } else {
        void* block = vAlloc(value ? value : 1);
        if (value) std::memcpy(block, v.data(), value);
        list->add(new vPrm(block, value));
      }
    }
  }
  if (flags & 2) {
    // A descriptor with its documents: the set is checked and not kept.
    vMemStream in(0, 1024);
    // No length is stored in front of the set, so the stream gets everything up to the end of the
    // data.
    in.writeBlock(data.data() + r.at, uint32_t(data.size() - r.at));
    in.seek(0);
    vDocSet set(-1);
    if (!set.get(&in) || in.isError()) return false;
  }
  // Nothing above touches the members, so a failed parse leaves the object as it was.
  name.assign(text.c_str());
  moduleId = int32_t(id);
  kind = k;
  parameters = std::move(list);
  return true;
}

std::string vQueryFile::bytes() const {
  std::string out;
  const std::string text(name.c_str(), size_t(name.getLength()));
  put32(out, uint32_t(text.size()));
  out += text;
  put32(out, uint32_t(moduleId));
  out.push_back(char(kind));
  out.push_back(char(parameters ? 1 : 0));
  if (parameters) {
    vMemStream m(1024, 1024);
    const_cast<vPrmList&>(*parameters).put(&m);
    out.append(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
  }
  return out;
}

bool vQueryFile::read(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxFile) {
    ::close(fd);
    return false;
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(buffer, size_t(got));
    // The file can grow after fstat, so the limit is checked again on what was really read.
    if (data.size() > maxFile) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return parse(data);
}

bool vQueryFile::write(const std::string& path) const {
  return vWriteFileDurably(path, bytes(), 0644);
}
