#include "shell/vhotkeys.h"

#include <algorithm>

#include "foundation/vcodepage.h"

bool vHotKeyTable::set(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey) {
  auto same =
      std::find_if(table.begin(), table.end(), [id](const vHotKey& k) { return k.id == id; });
  if (!on) {
    if (same == table.end()) return false;
    table.erase(same);
    return true;
  }
  if (id == 0 || same != table.end() || modifiers == 0 || virtualKey == 0 || virtualKey > 0xFF ||
      find(modifiers, virtualKey) != 0)
    return false;
  table.push_back({id, modifiers, virtualKey});
  return true;
}

int32_t vHotKeyTable::find(uint32_t modifiers, uint32_t virtualKey) const {
  for (const vHotKey& k : table)
    if (k.modifiers == modifiers && k.virtualKey == virtualKey) return k.id;
  return 0;
}

vHotKeyResult vOnModuleHotKey(int32_t id, vHotKeyHost& host) {
  if (!host.frameInForeground()) return vHotKeyResult::notHandled;
  vInfoModule* module = host.moduleOfKey(id);
  if (module == nullptr) return vHotKeyResult::notHandled;
  vHotKeyResult result = vHotKeyResult::current;
  if (module != host.currentModule()) {
    bool active = host.isActive(module);
    if (!active) {
      vString error;
      active = host.activate(module, error);
      if (!active)
        host.errorBox(error.isEmpty() ? vString(vToCp1251("Неизвестная ошибка.").c_str()) : error);
    }
    if (active) {
      host.makeCurrent(module);
      result = vHotKeyResult::switched;
    } else {
      result = vHotKeyResult::failed;
    }
  }
  if ((id & 1) == 0) host.openSearch();
  return result;
}

uint32_t vLatinKeyOfCyrillic(uint32_t code) {
  // The key of each Russian letter in the order of their Unicode codes
  // (capitals and small letters alike), as the key's unshifted character.
  static const char keys[] = "F,DULT;PBQRKVYJGHCNEA[WXIO]SM'.Z";
  //                          АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ
  if (code == 0x401 || code == 0x451) return '`'; // Ё ё
  if (code >= 0x430 && code <= 0x44F) code -= 0x20;
  if (code < 0x410 || code > 0x42F) return 0;
  return uint32_t(static_cast<unsigned char>(keys[code - 0x410]));
}

namespace {

// The character after a title's mnemonic mark (a doubled '&' is a literal
// one); 0 when it has none. The title is UTF-8: one- and two-byte
// characters are read, others give 0.
uint32_t mnemonicOf(const std::string& title) {
  for (size_t i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != '&') continue;
    const auto lead = static_cast<unsigned char>(title[i + 1]);
    if (lead == '&') {
      ++i;
      continue;
    }
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0 && i + 2 < title.size())
      return (uint32_t(lead & 0x1F) << 6) | (static_cast<unsigned char>(title[i + 2]) & 0x3F);
    return 0;
  }
  return 0;
}

} // namespace

int32_t vMenuOfAltKey(const std::vector<std::string>& titles, uint32_t key) {
  if (key >= 'a' && key <= 'z') key -= 0x20;
  if (key == 0) return -1;
  for (size_t i = 0; i < titles.size(); ++i) {
    uint32_t letter = mnemonicOf(titles[i]);
    if (letter >= 'a' && letter <= 'z') letter -= 0x20;
    if (letter == key || (letter >= 0x400 && vLatinKeyOfCyrillic(letter) == key)) return int32_t(i);
  }
  return -1;
}

vConnectTick vConnectTimerTick(bool listsOutstanding, bool updateMode,
                               const std::vector<vString>& hosts, const vString& source,
                               const vString& target) {
  if (listsOutstanding) return vConnectTick::wait;
  if (!updateMode) return vConnectTick::done;
  bool haveSource = false, haveTarget = false;
  for (const vString& host : hosts) {
    if (host.compareNoCase(source.c_str()) == 0) haveSource = true;
    if (host.compareNoCase(target.c_str()) == 0) haveTarget = true;
  }
  return haveSource && haveTarget ? vConnectTick::autoUpdate : vConnectTick::quit;
}
