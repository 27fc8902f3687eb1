/*
 * Puts login and request frames on a stream and takes them off again, each reader following the
 * field order of its writer. No state is kept between calls, and a function returns false at the
 * first failed step. True from a reader means only that the frame arrived whole: a refused login
 * or a failed request also gives true, and the caller must look at the session or result word.
 */
#include "protocol/vsframe.h"

#include <algorithm>

#include <zlib.h>

#include "foundation/vfilestream.h"
#include "foundation/vstream.h"

vString vCredentialText(const vString& login, const vString& password) {
  vString out(password.c_str(), password.getLength());
  char* p = out.getBuffer();
  // Login "ab" and password "xyz" share 2 bytes: 'x' ^ 'a' is 0x19, 'y' ^ 'b' is 0x1B, and 'z' ^ 2
  // is 0x78. Equal bytes give 0, so the result must be handled by its length, not as a terminated
  // string.
  const int32_t shared = std::min(login.getLength(), password.getLength());
  for (int32_t i = 0; i < password.getLength(); ++i)
    p[i] = char(uint8_t(p[i]) ^ (i < shared ? uint8_t(login.c_str()[i]) : uint8_t(i & 0xFF)));
  return out;
}

bool vWriteLoginFields(vStream* out, uint8_t tag, const vLoginFields& f) {
  return out->writeByte(tag) && out->writeInt(f.version) &&
         out->writeInt(uint32_t(f.login.getLength())) &&
         out->writeBlock(f.login.c_str(), uint32_t(f.login.getLength())) &&
         out->writeInt(uint32_t(f.credential.getLength())) &&
         out->writeBlock(f.credential.c_str(), uint32_t(f.credential.getLength())) &&
         out->writeBlock(&f.address, 4) && out->writeInt(f.workstation) && out->writeInt(0);
}

bool vReadLoginFields(vStream* in, vLoginFields& f) {
  uint32_t zero = 0;
  if (!in->readLong(f.version)) return false;
  if (!in->readString(f.login, vFrameMaxLogin) || !in->readString(f.credential, vFrameMaxLogin))
    return in->check(false, erProtocol, "login fields", 0), false;
  return in->readExact(&f.address, 4) && in->readLong(f.workstation) && in->readLong(zero);
}

bool vWriteLoginAnswer(vStream* out, uint32_t session, uint32_t notice, vPrmList* list) {
  if (!out->writeInt(session) || !out->writeInt(notice)) return false;
  // A refusal ends after the two words; a list sent here would be left unread by vReadLoginAnswer.
  if ((session >> 24) == 0 && list && !list->put(out)) return false;
  return out->flush();
}

bool vReadLoginAnswer(vStream* in, uint32_t& session, uint32_t& notice, vPrmList& list) {
  list.deleteAll();
  if (!in->readLong(session) || !in->readLong(notice)) return false;
  if ((session >> 24) != 0) return true;
  if (list.get(in)) return true;
  if (!in->isError()) in->copyError(list);
  return false;
}

vMemStream* vPackForWire(const vPrmList& list) {
  auto& l = const_cast<vPrmList&>(list);
  const uint32_t flags = l.getFlags();
  // A list of 511 bytes is forced plain, one of 512 keeps its own flags. The flags are changed on
  // the caller's list despite the const and put back after packing, so no other thread may use the
  // list meanwhile. The caller owns the returned stream.
  if (l.size() < vFramePlainBelow) l.setFlags(flags | vPrmList::flagPlain);
  vMemStream* packed = l.pack();
  l.setFlags(flags);
  return packed;
}

bool vWriteRequest(vStream* out, const vRequestHead& head, vMemStream& packed) {
  return out->writeByte(head.command) && out->writeInt(head.checksum) &&
         out->writeInt(uint32_t(head.moduleId)) &&
         out->writeBlock(packed.getBuffer(), packed.getContentSize());
}

bool vReadRequestAfterCommand(vStream* in, vRequestHead& head, vPrmList& list) {
  uint32_t module = 0;
  if (!in->readLong(head.checksum) || !in->readLong(module)) return false;
  head.moduleId = int32_t(module);
  list.deleteAll();
  if (list.unpack(in)) return true;
  if (!in->isError()) in->copyError(list);
  return false;
}

bool vWriteAnswer(vStream* out, int32_t result, vPrmList& list) {
  if (!out->writeInt(uint32_t(result))) return false;
  if (result <= 0) return true;
  vMemStream* packed = vPackForWire(list);
  if (!packed) return false;
  bool ok = out->writeBlock(packed->getBuffer(), packed->getContentSize());
  delete packed;
  return ok;
}

bool vReadAnswer(vStream* in, int32_t& result, vPrmList& list) {
  list.deleteAll();
  if (!in->readInt(result)) return false;
  // Failure words have the top bit set and so read as negative: 0x80000005 becomes -2147483643.
  // One test covers them and 0, and the list stays empty.
  if (result <= 0) return true;
  if (list.unpack(in)) return true;
  if (!in->isError()) in->copyError(list);
  return false;
}

uint32_t vFileRangeCrc(const char* path, uint32_t offset, uint32_t n) {
  vFileStream f;
  if (!f.openRead(path) || f.seek(int32_t(offset), 0) < 0) return 0;
  uint8_t buf[128];
  // The buffer caps the range: n = 4096 reads at most 128 bytes, n = 50 at most 50.
  uint32_t got = f.readBlock(buf, std::min<uint32_t>(n, sizeof buf));
  return uint32_t(crc32(0, buf, got));
}
