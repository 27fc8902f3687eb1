// Parameters and parameter records: values, serialised form, cursor, streams
// carried as blocks. The byte layouts are in vprm.h.
#include "foundation/vprm.h"

#include <cstring>

#include "foundation/vstream.h"
#include "foundation/vstring.h"

namespace {

constexpr uint32_t kBlock = 4096;
// Most parameters one record may hold: room for a carried stream of 4 GiB
// in 4096-byte blocks. A larger count read from data is refused.
constexpr uint32_t kMaxParameters = 0x100000;

char* copyBlock(const void* src, uint32_t n) {
  char* p = static_cast<char*>(vAlloc(n ? n : 1));
  if (p && n) std::memcpy(p, src, n);
  return p;
}

} // namespace

// ---------------------------------------------------------------- vPrm

vPrm::vPrm() = default;

vPrm::vPrm(int32_t v) : type(typeInt), value(v) {}

vPrm::vPrm(const char* text) : type(typeText) {
  if (!text) text = "";
  uint32_t n = uint32_t(std::strlen(text)) + 1;
  data = copyBlock(text, n);
  value = data ? int32_t(n) : 0;
}

vPrm::vPrm(const vString& text) : type(typeText) {
  uint32_t n = uint32_t(text.getLength()) + 1;
  data = copyBlock(text.c_str(), n);
  value = data ? int32_t(n) : 0;
}

vPrm::vPrm(void* block, uint32_t n) : type(typeBinary), value(int32_t(n)), data(block) {}

vPrm::vPrm(vStatus& object) : type(typeBinary) {
  vMemStream m(1024, 1024);
  object.put(&m);
  uint32_t n = 0;
  data = m.detach(&n);
  value = int32_t(n);
}

vPrm::vPrm(const vPrm& other)
    : vPrmBase(), type(other.type), cutText(other.cutText), value(other.value) {
  switch (type) {
    case typeText:
    case typeBinary:
      if (other.data) {
        data = copyBlock(other.data, uint32_t(value > 0 ? value : 0));
        if (!data) value = 0;
      }
      break;
    case typeInt:
    case typeEmpty:
      break;
    default:
      // Not a type a parameter can have: the copy keeps it, without data.
      vAssertReport("vFalse", __FILE__, __LINE__);
      break;
  }
}

vPrm::~vPrm() {
  freeData();
}

void vPrm::freeData() {
  if (type == typeText || type == typeBinary) vFree(data);
  data = nullptr;
}

void vPrm::forget() {
  if (type == typeText || type == typeBinary) {
    data = nullptr;
    value = 0;
  }
}

uint32_t vPrm::size() {
  switch (type) {
    case typeText:
      return value > 0 ? uint32_t(value) + 4 : 5;
    case typeInt:
      return 5;
    case typeBinary:
      return 5 + uint32_t(value > 0 ? value : 0);
    default:
      return 0;
  }
}

bool vPrm::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  switch (type) {
    case typeText: {
      uint32_t len = value > 0 ? uint32_t(value) - 1 : 0;
      if (cli->writeByte(typeText) && cli->writeInt(len) && len) cli->writeBlock(data, len);
      break;
    }
    case typeInt:
      if (cli->writeByte(typeInt)) cli->writeInt(uint32_t(value));
      break;
    case typeBinary: {
      uint32_t n = value > 0 ? uint32_t(value) : 0;
      if (cli->writeByte(typeBinary) && cli->writeInt(n) && n) cli->writeBlock(data, n);
      break;
    }
    default:
      return false; // an empty parameter has no serialised form
  }
  return !cli->isError();
}

bool vPrm::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint8_t t;
  if (!cli->readByte(t)) return false;
  cutText = false;
  switch (t) {
    case typeText: {
      freeData();
      type = typeEmpty;
      value = 0;
      // Length-checked and read in pieces, as vStream::readText does; the
      // length is kept to tell a text cut at a zero byte.
      uint32_t len = 0;
      if (!cli->readLong(len)) return false;
      char* text = static_cast<char*>(cli->readAlloc(len, 1));
      if (!text) return false;
      data = text;
      value = int32_t(std::strlen(text)) + 1;
      cutText = uint32_t(value) < len + 1;
      type = typeText;
      break;
    }
    case typeInt: {
      int32_t v;
      if (!cli->readInt(v)) return false;
      freeData();
      type = typeInt;
      value = v;
      break;
    }
    case typeBinary: {
      freeData();
      type = typeEmpty;
      value = 0;
      uint32_t n;
      if (!cli->readLong(n)) return false;
      void* block = cli->readAlloc(n);
      if (!block) return false;
      data = block;
      value = int32_t(n);
      type = typeBinary;
      break;
    }
    default:
      // Not a parameter: the data is damaged.
      cli->check(false, erFileRead, nullptr, t);
      return false;
  }
  return !cli->isError();
}

vMemStream* vPrm::openStream() {
  void* block = (type == typeText || type == typeBinary) ? data : nullptr;
  return new vMemStream(block, block ? uint32_t(value > 0 ? value : 0) : 0, 0);
}

// ---------------------------------------------------------------- vPrmList

vPrmList::vPrmList() : vArray(10, 10) {}

vPrmList::vPrmList(const vPrmList* prm) : vArray(prm ? prm->getCount() : 10, 10) {
  if (!vASSERT(prm != NULL)) return;
  for (int32_t i = 0; i < prm->getCount(); ++i) {
    const vPrm* p = prm->getPrm(i);
    add(p ? new vPrm(*p) : new vPrm());
  }
}

vPrm* vPrmList::getPrm(int32_t i) const {
  if (i < 0 || i >= getCount()) return nullptr;
  return static_cast<vPrm*>(items[i]);
}

int32_t vPrmList::getInt(int32_t i) const {
  const vPrm* p = getPrm(i);
  return p ? p->getInt() : 0;
}

char* vPrmList::getText(int32_t i) const {
  const vPrm* p = getPrm(i);
  return p ? static_cast<char*>(p->getData()) : nullptr;
}

int32_t vPrmList::sizeAt(int32_t i) const {
  const vPrm* p = getPrm(i);
  return p ? p->getSize() : 0;
}

uint32_t vPrmList::size() {
  uint32_t total = 4;
  for (int32_t i = 0; i < getCount(); ++i) total += getPrm(i)->size();
  return total;
}

bool vPrmList::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  if (!cli->writeInt(count)) return false;
  for (int32_t i = 0; i < getCount(); ++i)
    if (!getPrm(i)->put(cli)) return false;
  return !cli->isError();
}

bool vPrmList::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint32_t n;
  if (!cli->readLong(n)) return false;
  if (n > kMaxParameters) {
    cli->check(false, erFileRead, nullptr, int32_t(n));
    return false;
  }
  // Each parameter is read before it is kept, so a count larger than the
  // data ends at the data's end without anything allocated for the count.
  for (uint32_t i = 0; i < n; ++i) {
    vPrm* p = new vPrm();
    if (!p->get(cli) || !add(p)) {
      delete p;
      return false;
    }
  }
  return true;
}

int32_t vPrmList::seek(int32_t offset, int whence) {
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t(cursor) + offset;
      break;
    case 2:
      target = int64_t(count) - 1 + offset;
      break;
    default:
      target = -1;
      break;
  }
  // Through the check rule: a refused seek stands until cleared, and a valid
  // seek clears a lighter input/output error such as end of data.
  if (!check(target >= 0 && target <= int64_t(count), erSeek, nullptr, int32_t(target))) return -1;
  cursor = uint32_t(target);
  return int32_t(cursor);
}

bool vPrmList::appendStream(vStream* source) {
  if (!source) return false;
  if (source->isError()) {
    copyError(*source);
    return false;
  }
  const int32_t first = getCount();
  for (;;) {
    vMemStream block(kBlock, 0);
    source->copyTo(&block, int32_t(kBlock));
    uint32_t n = 0;
    void* data = block.detach(&n);
    if (n == 0) {
      vFree(data);
      break;
    }
    vPrm* p = new vPrm(data, n);
    if (!add(p)) {
      delete p;
      break;
    }
    if (source->isError()) break;
  }
  vPrm* header = new vPrm(int32_t(getCount() - first));
  if (!insert(header, first)) delete header;
  if (!isError()) copyError(*source);
  return !isError();
}

bool vPrmList::extractStream(vStream* target) {
  if (!target || cursor >= count) return false;
  const int32_t n = getInt(int32_t(cursor));
  ++cursor;
  for (int32_t i = 0; i < n; ++i) {
    if (cursor >= count) return false;
    const vPrm* p = getPrm(int32_t(cursor));
    // Only a text or binary value carries bytes; anything else in the group
    // (an integer where a block belongs) is damaged data.
    if ((p->getType() != vPrm::typeText && p->getType() != vPrm::typeBinary) ||
        (p->getSize() > 0 && !p->getData())) {
      check(false, erFileRead, nullptr, int32_t(cursor));
      return false;
    }
    if (p->getSize() > 0 && !target->writeBlock(p->getData(), uint32_t(p->getSize()))) break;
    ++cursor;
  }
  if (!isError()) copyError(*target);
  return !isError();
}
