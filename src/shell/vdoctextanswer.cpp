/*
 * Checks the announced size, joins the binary blocks from item 2 onward and unpacks them in one
 * call. The result is built in a local string and swapped into out only on success, so a failure
 * leaves out empty.
 */
#include "shell/vdoctextanswer.h"

#include <zlib.h>

#include "foundation/vprm.h"

bool vDocumentTextOfAnswer(const vPrmList& answer, std::string& out) {
  out.clear();
  if (answer.getCount() < 3) return false;
  const vPrm* size = answer.getPrm(0);
  if (!size || size->getType() != vPrm::typeInt || size->getInt() <= 0 ||
      uint32_t(size->getInt()) > vMostDocumentText)
    return false;
  std::string packed;
  for (int32_t i = 2; i < answer.getCount(); ++i) {
    const vPrm* block = answer.getPrm(i);
    if (!block || block->getType() != vPrm::typeBinary) return false;
    packed.append(reinterpret_cast<const char*>(block->getData()), block->getSize());
  }
  std::string text(size_t(size->getInt()), '\0');
  uLongf n = uLongf(text.size());
  // n goes in as the buffer's capacity and comes back as the bytes written; a shorter result than
  // announced is refused as well.
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &n,
                 reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) != Z_OK ||
      n != text.size())
    return false;
  out.swap(text);
  return true;
}
