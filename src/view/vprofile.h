// The application profile as the view engine sees it.
//
// The view settings keep their values in the program's INI file through the
// application's profile functions (integers and binary values by section and
// key). vProfile is that seam; vIniProfile implements it over a vIniFile,
// writing binary values in the INI file's two-letters-a-byte form.
#pragma once

#include <cstdint>
#include <vector>

class vIniFile;

class vProfile {
 public:
  virtual ~vProfile() = default;
  virtual int32_t getInt(const char* section, const char* key, int32_t defaultValue) = 0;
  virtual bool writeInt(const char* section, const char* key, int32_t value) = 0;
  // The stored bytes into out; false when the key is missing.
  virtual bool getBinary(const char* section, const char* key, std::vector<uint8_t>& out) = 0;
  virtual bool writeBinary(const char* section, const char* key, const void* data,
                           uint32_t size) = 0;
};

class vIniProfile : public vProfile {
 public:
  // Works on ini, which must outlive this object.
  explicit vIniProfile(vIniFile& ini) : ini(ini) {}
  int32_t getInt(const char* section, const char* key, int32_t defaultValue) override;
  bool writeInt(const char* section, const char* key, int32_t value) override;
  bool getBinary(const char* section, const char* key, std::vector<uint8_t>& out) override;
  bool writeBinary(const char* section, const char* key, const void* data, uint32_t size) override;

 private:
  vIniFile& ini;
};
