// The packed transfer form of parameter records and their checksum. The
// byte layouts are in vprm.h.
#include <algorithm>
#include <memory>

#include "foundation/varcstream.h"
#include "foundation/vbudgetstream.h"
#include "foundation/vcrcstream.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"

namespace {

// Most bytes one packed record may inflate to. Deflate can expand input a
// thousandfold; a record read from a peer must not turn a few megabytes on
// the wire into gigabytes in memory.
constexpr uint32_t kMaxInflated = 0x40000000; // 1 GiB

} // namespace

vMemStream* vPrmList::pack() {
  const uint32_t plain = size();
  vMemStream* m = new vMemStream(plain + 1, 1024);
  if (m->isError()) {
    copyError(*m);
    delete m;
    return nullptr;
  }
  if (!(flags & flagPlain)) {
    m->writeByte(1);
    // One codec per thread, reset for each record: a connection of the
    // document server packs every answer on its own thread, and setting a
    // codec up cost as much as packing a short answer.
    // (A record packed while another is being packed on the thread gets a
    // codec of its own.)
    thread_local vDeflateStream threadCodec(nullptr, 6, 4096, 15);
    thread_local bool threadCodecBusy = false;
    std::unique_ptr<vDeflateStream> own;
    if (threadCodecBusy) own = std::make_unique<vDeflateStream>(nullptr, 6, 4096, 15);
    vDeflateStream& z = own ? *own : threadCodec;
    const bool outer = !own;
    if (outer) threadCodecBusy = true;
    z.restart(m);
    const bool deflated = put(&z) && z.flush(-1) && !z.isError();
    // Detached: the deflating stream must not close or delete the memory
    // stream.
    z.getPipe();
    if (outer) threadCodecBusy = false;
    if (deflated && !m->isError() && m->getContentSize() - 1 < plain) return m;
    // Not shorter (or the codec failed): the plain form replaces it, and
    // nothing of the deflated bytes stays behind it.
    m->clearError();
    m->seek(0, 0);
  }
  if (!m->writeByte(0) || !put(m)) {
    if (!isError()) copyError(*m);
    delete m;
    return nullptr;
  }
  return m;
}

bool vPrmList::unpack(vStream* source) {
  if (!vASSERT(source != NULL)) return false;
  uint8_t flag;
  if (!source->readByte(flag)) {
    if (!isError()) copyError(*source);
    return false;
  }
  if (flag == 0) {
    bool ok = get(source);
    if (!ok && !isError()) copyError(*source);
    return ok;
  }
  vInflateStream z(source, 4096, 15);
  vBudgetStream in(&z, kMaxInflated);
  bool ok = get(&in);
  if (ok) {
    // The record must fill the zlib stream exactly: reading on meets its end,
    // which also checks the Adler-32 trailer.
    uint8_t extra;
    if (in.readBlock(&extra, 1) != 0 || !in.isEndOfFile()) {
      ok = false;
      if (!in.isError()) in.check(false, erDearchive, nullptr, 0);
    } else {
      in.clearError();
    }
  }
  if (!ok && !isError()) {
    if (in.isError())
      copyError(in);
    else if (z.isError())
      copyError(z);
    else
      copyError(*source);
  }
  in.getPipe();
  // The source stands right after the zlib stream; the inflating stream
  // must not close or delete it.
  z.getPipe();
  return ok;
}

uint32_t vPrmList::checksum() {
  vCrcStream crc(nullptr, 0);
  put(&crc);
  return crc.checksum();
}
