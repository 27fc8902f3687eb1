// The version description of a module database: an INI text that states the
// database's version and the program versions that may use it. It is kept,
// deflated, in the parameter record of kind 0 of the module's "law" database
// and checked when a session opens the module.
//
// Only what opening a module needs is here; the update packages of the
// request service copy and write it as well.
#pragma once

#include <cstdint>

#include "foundation/vinifile.h"
#include "foundation/vstring.h"

class vStream;

// Sections read:
//   [DB]         Version=<integer>   0 or missing: no version description
//   [system<i>]  (i from 0 to 254, the first missing or empty "sys" ends them)
//                sys=<program family>  defver=<major.minor>  ver<j>=<major.minor>
class vsVersionInfo : public vIniFile {
 public:
  // An empty text, bound to no file.
  vsVersionInfo();

  // "DB" "Version"; 0 when missing.
  int32_t getDbVersion();
  // Empties this text, then copies the "DB" section and every "system<i>"
  // section (0 to 254) of the other text as whole sections. 1.
  int32_t copyFrom(vIniFile& other);
  // Empties the text.
  void clear();
  // Replaces the text by the INI text read from the stream. True when read.
  bool readFrom(vStream* stream);

  // Reads the text from the deflated chain of the engine's current record:
  // the first part (firstSize bytes, the owner's field) and the chunkSize-byte
  // field (at chunkOffset in the member record read into chunkBuffer) of every
  // member of the set, in set order. True when inflated and read; the owner
  // is the current record again afterwards.
  bool loadFromChain(const void* firstPart, int set, void* chunkBuffer, int32_t chunkOffset,
                     int32_t firstSize, int32_t chunkSize);

  // Writes the text deflated into the engine's current record and a new
  // member chain, the counterpart of loadFromChain: the first firstSize bytes
  // (zero-padded) through firstPart into the owner's field `field`, the rest
  // in chunkSize-byte pieces (the last zero-padded) each in a new record of
  // type memberRecord (the piece at chunkOffset of memberBuffer) connected to
  // the set, whose old members are deleted first. True when every engine
  // call succeeded; the owner is the current record again afterwards.
  bool storeToChain(uint8_t* firstPart, int field, int set, int memberRecord, uint8_t* memberBuffer,
                    int32_t chunkOffset, int32_t firstSize, int32_t chunkSize);

  // The compatibility test: with no database version it passes and sets
  // dbVersion to the programVersion given; otherwise programVersion becomes
  // the program's own (major.minor), dbVersion the "defver" of the section
  // whose "sys" is "vx", and the test passes when that or one of the
  // section's "ver<j>" equals the program's version.
  bool isCompatible(vString& programVersion, vString& dbVersion);
};
