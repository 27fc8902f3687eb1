// Speed search (request 95): a free text a user typed becomes the search
// conditions of a module. These are the pieces its steps share: the
// separators of the free text and the list of conditions made so far.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/vstring.h"
#include "searchcore/vsearchscope.h"

class vSearchCondition;

// The speed-search separators (code page 1251): control characters and the
// blank, quotes, brackets, '+', '<' to '?', '\\', '^', '_', '`', '|', '~',
// DEL and 0x80-0xBF except 0x99, 0xA8 (Ё) and 0xB8 (ё). Points, commas,
// hyphens and slashes stay inside tokens.
bool vsIsSpeedSeparator(uint8_t c);
// The same set as a zero-terminated list, for the date finder.
const char* vsSpeedSeparators();

// What speed search reads of a module description: the "SpeedSearch"
// section's listed fields (keys "Field1", "Field2", ... with "Weight<n>"),
// and the aliases of each listed field (section "Field<id>Aliases"), their
// texts split into upper-cased words.
struct vsSpeedSettings {
  struct Listed {
    int32_t number; // n of "Field<n>"
    int32_t id;     // the field
    int32_t weight; // "Weight<n>", 0 when missing
  };
  struct Alias {
    vString canonical;
    std::vector<std::vector<vString>> words; // per alias text
  };
  std::vector<Listed> fields;
  std::unordered_map<int32_t, std::vector<Alias>> aliases; // by field id

  // Reads them from the description.
  void read(const char* descriptionPath);
};

// The speed-search settings of a description file, read once and kept while
// the file stays the same (its device, inode, size and modification time);
// the copy is shared, so a reader keeps it even when the file changes.
std::shared_ptr<const vsSpeedSettings> vsGetSpeedSettings(const vString& descriptionPath);

// The conditions made from one free text, in the order made; a condition is
// found by its describe text in constant time, so that a long text does not
// make the look-ups quadratic.
class vsSpeedConditions {
 public:
  // The condition whose describe text is text or text + '*', or null.
  vSearchCondition* findByText(const char* text);
  // Takes the condition.
  void add(vSearchCondition* condition);
  vConditionList& list() { return conditions; }

 private:
  vConditionList conditions;
  std::unordered_map<std::string, vSearchCondition*> byText;
};
