// A little-endian builder of record database dictionaries for test schemas,
// shared by the engine's tests and the crash-trial tool.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dbtest {

// Little-endian builder of dictionaries for test schemas.
struct DictBuilder {
  struct File {
    std::string name;
    char type;
    // dataFile() and keyFile() fill these by position, so reordering them would still compile but
    // swap values in the output.
    int slots, slotSize, pageSize, flags;
  };
  struct Record {
    int file, length, dataOffset, firstField, fieldCount, flags;
  };
  struct Field {
    char keyKind, type;
    int length;
    int dims[3];
    int keyFile, keyNo, offset, record, flags;
  };
  struct Set {
    int order, owner, ownerOffset, firstMember, memberCount, flags;
  };
  struct Member {
    int record, offset, firstSort, sortCount;
  };
  struct Sort {
    int field, set;
  };
  struct Key {
    int field, component, offset, order;
  };
  // Each file copies this when it is added, so set it first; a later change reaches only the
  // header that bytes() writes.
  int pageSize = 512;
  std::vector<File> files;
  std::vector<Record> records;
  std::vector<Field> fields;
  std::vector<Set> sets;
  std::vector<Member> members;
  std::vector<Sort> sorts;
  std::vector<Key> keys;

  // A data file with the slot size given and as many slots as a page holds.
  int dataFile(const std::string& name, int slotSize) {
    // Four bytes of the page are kept out of the slots: at 512, a slotSize of 100 gives 508 / 100
    // = 5 slots.
    files.push_back({name, 'd', (pageSize - 4) / slotSize, slotSize, pageSize, 0});
    return int(files.size()) - 1;
  }
  // A key file for keys of at most keyLen bytes.
  int keyFile(const std::string& name, int keyLen, int slots = 0) {
    // Adding 1 and clearing the low bit rounds an odd size up to even: keyLen 5 gives 15, stored
    // as 16, while keyLen 4 stays at 14.
    int size = (4 + 2 + keyLen + 4 + 1) & ~1;
    // With slots left at 0 the page is filled: 502 / 16 = 31 slots for keyLen 5.
    files.push_back({name, 'k', slots ? slots : (pageSize - 10) / size, size, pageSize, 0});
    return int(files.size()) - 1;
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'V', '3', '.', '0', '0', 0x1A};
    // Keeps the low 16 bits, low byte first: 512 becomes 00 02, and -1 becomes FF FF.
    auto p16 = [&](int v) {
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    };
    p16(pageSize);
    // The counts stand in the same order as the tables below; the two must change together.
    for (size_t n : {files.size(), records.size(), fields.size(), sets.size(), members.size(),
                     sorts.size(), keys.size()})
      p16(int(n));
    for (const File& f : files) {
      char name[48] = {};
      // Copying at most 47 bytes leaves a final zero, so a longer name is cut and a shorter one
      // zero-padded.
      std::strncpy(name, f.name.c_str(), 47);
      out.insert(out.end(), name, name + 48);
      p16(0);
      out.push_back('c');
      out.push_back(uint8_t(f.type));
      p16(f.slots);
      p16(f.slotSize);
      p16(f.pageSize);
      p16(f.flags);
    }
    for (const Record& r : records)
      for (int v : {r.file, r.length, r.dataOffset, r.firstField, r.fieldCount, r.flags}) p16(v);
    // An entry takes 20 bytes: two single characters, then nine 16-bit values, with all three dims
    // written even if unused.
    for (const Field& f : fields) {
      out.push_back(uint8_t(f.keyKind));
      out.push_back(uint8_t(f.type));
      for (int v : {f.length, f.dims[0], f.dims[1], f.dims[2], f.keyFile, f.keyNo, f.offset,
                    f.record, f.flags})
        p16(v);
    }
    for (const Set& s : sets)
      for (int v : {s.order, s.owner, s.ownerOffset, s.firstMember, s.memberCount, s.flags}) p16(v);
    for (const Member& m : members)
      for (int v : {m.record, m.offset, m.firstSort, m.sortCount}) p16(v);
    for (const Sort& s : sorts)
      for (int v : {s.field, s.set}) p16(v);
    for (const Key& k : keys)
      for (int v : {k.field, k.component, k.offset, k.order}) p16(v);
    return out;
  }
};

} // namespace dbtest
