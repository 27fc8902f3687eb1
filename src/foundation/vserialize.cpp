// Serialised forms of vStatus, vArray and vString (little-endian, through the
// stream's integer and text readers and writers). The byte layouts are
// described at the classes.
#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

bool vStatus::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  return cli->writeInt(m_code) && cli->writeInt(uint32_t(m_value)) && cli->writeText(m_text);
}

bool vStatus::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint32_t code = 0, value = 0;
  if (!cli->readLong(code)) return false;
  m_code = code;
  if (!cli->readLong(value)) return false;
  m_value = int32_t(value);
  vFree(m_text);
  m_text = nullptr;
  char* text = cli->readText();
  if (!text) return false;
  if (*text) {
    m_text = text;
  } else {
    vFree(text); // length 0: no text
  }
  return true;
}

bool vArray::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  if (!cli->writeInt(count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!items[i] || !items[i]->put(cli)) return false;
  return true;
}

bool vArray::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint32_t n = 0;
  if (!cli->readLong(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    vStatus* item = newItem();
    if (!item->get(cli)) {
      deleteItem(item);
      return false;
    }
    if (!add(item)) { // no room, or a sorted array refusing a duplicate key
      deleteItem(item);
      if (isError()) return false;
    }
  }
  return true;
}

bool vString::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  return cli->writeString(*this);
}

bool vString::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  clear();
  return cli->readString(*this);
}
