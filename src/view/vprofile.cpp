/*
 * Forwards integer and binary settings by section and key to the INI file object it was given.
 */
#include "view/vprofile.h"

#include "foundation/vinifile.h"
#include "foundation/vstatus.h"

int32_t vIniProfile::getInt(const char* section, const char* key, int32_t defaultValue) {
  return ini.getInt(section, key, defaultValue);
}

bool vIniProfile::writeInt(const char* section, const char* key, int32_t value) {
  return ini.setInt(section, key, value);
}

bool vIniProfile::getBinary(const char* section, const char* key, std::vector<uint8_t>& out) {
  void* block = nullptr;
  uint32_t size = 0;
  if (!ini.getBinary(section, key, &block, &size)) return false;
  const auto* bytes = static_cast<const uint8_t*>(block);
  // Copies the bytes before the block from the INI file is released; a failed read returns earlier
  // and leaves out as it was.
  out.assign(bytes, bytes + size);
  vFree(block);
  return true;
}

bool vIniProfile::writeBinary(const char* section, const char* key, const void* data,
                              uint32_t size) {
  return ini.setBinary(section, key, data, size);
}
