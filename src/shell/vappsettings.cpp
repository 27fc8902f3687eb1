/*
 * Moves the workstation settings between the fields of a CAppSettings object and the sections of
 * an INI profile. loadAll and saveAll handle placement, dialling, requests, fonts and export
 * layout themselves, and leave start options, update sources and histories to two private load and
 * save pairs. Plain values go straight through vIniFile, binary ones through a vIniProfile over
 * the same file. Loading checks the size of fixed-length binary values before decoding them, so a
 * key's name, length and byte order must stay the same on both sides.
 */
#include "shell/vappsettings.h"

#include <cstring>

#include "connect/vsavedpassword.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "shell/vworkfolder.h"
#include "view/vprofile.h"
#include "view/vviewsettings.h"

namespace {

const char* const kStart = "StartSection";
const char* const kAuto = "AutoUpdate";
const char* const kDial = "DialSection";
const char* const kPos = "PosSection";
const char* const kHist = "HistSection";
const char* const kFind = "FindSection";
const char* const kDocList = "DocListSection";
const char* const kOut = "OutSection";

// Writes the low byte first whatever the machine's own byte order: 300 (0x12C) becomes 2C 01 00
// 00. The unsigned copy keeps the shifts well defined for negative values.
void putInt32(std::vector<uint8_t>& out, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

// The inverse of putInt32; the caller must have checked that four bytes are there. Each byte is
// widened to unsigned first, because a byte of 128 or more shifted by 24 would not fit an int.
int32_t getInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// A password of "AUSP"/"AUTP": absent gives empty; encrypted or the older
// XOR form with the login.
void loadPassword(vIniProfile& profile, const char* key, const vString& login, vString& out) {
  out.clear();
  std::vector<uint8_t> stored;
  if (!profile.getBinary(kAuto, key, stored) || stored.empty()) return;
  vUnprotectPassword(stored.data(), uint32_t(stored.size()), login, out);
}

void savePassword(vIniFile& ini, vIniProfile& profile, const char* key, const vString& password) {
  std::string stored;
  if (password.isEmpty() || !vProtectPassword(password, stored)) {
    // Nothing to keep, or no key to keep it with: never the plain text.
    vIniSection* section = ini.findSection(kAuto);
    // Removes the value of an earlier save, which the next load would otherwise bring back. The
    // file is marked as changed only when deleteKey reports success.
    if (section && section->deleteKey(key)) ini.setModified();
    return;
  }
  profile.writeBinary(kAuto, key, stored.data(), uint32_t(stored.size()));
}

// The order must match the histories arrays in loadHistories and saveHistories, which pair key and
// history by index. FindSection has a "ReplacePos" of its own; only the section keeps the two
// apart.
const char* const historyKeys[] = {"SearchPos", "ReplacePos", "CatPos", "DictPos", "WordFindPos"};

} // namespace

// Indexed by vStartOption: word 2 (soOpenSearchAtStart) is 1 and word 11 (soRefreshSeconds) is 5.
// A new option needs its default at the same position.
const int32_t CAppSettings::defaultStartOptions[soCount] = {0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 5};

// The values carry no names or tags, so their order here must equal the order in read.
bool vExportLayout::write(vStream& out) const {
  out.writeString(blockSeparator);
  out.writeString(documentSeparator);
  out.writeString(exportFolder);
  out.writeInt(uint32_t(runEditor));
  out.writeInt(uint32_t(exportText));
  out.writeInt(uint32_t(exportCard));
  return !out.isError();
}

bool vExportLayout::read(vStream& in) {
  return in.readString(blockSeparator) && in.readString(documentSeparator) &&
         in.readString(exportFolder) && in.readInt(runEditor) && in.readInt(exportText) &&
         in.readInt(exportCard);
}

CAppSettings::CAppSettings() {
  std::memcpy(startOptions, defaultStartOptions, sizeof startOptions);
  // The dialog font gets its values only here; neither loadAll nor saveAll touches it.
  dialogFont.setFace("MS Sans Serif");
  dialogFont.height = -11;
  dialogFont.weight = 400;
  dialogFont.charSet = 204;
  dialogFont.quality = 2;
  defaultLogFont(docListFont);
}

void CAppSettings::loadAll(vIniFile& ini, bool dialUpAvailable) {
  vIniProfile profile(ini);
  // Dial-up.
  dialUserName = ini.getString(kDial, "UserName", "");
  // An absent and an empty name both fall back to the process's user name in code page 1251.
  // saveAll stores whatever name the field then holds, so later loads find it in the profile.
  if (dialUserName.isEmpty()) dialUserName.assign(vToCp1251(vProcessUserName()).c_str());
  dialPassword.clear();
  dialOpt = dialUpAvailable ? ini.getInt(kDial, "DialOpt", 0) : 0;
  // Placement.
  multiWindowResult = ini.getInt(kPos, "MULTYWINDOWRESULT", 0);
  mainBookMode = ini.getInt(kPos, "MainBookMode", 1);
  mainStyle = uint32_t(ini.getInt(kPos, "MainStyle", 0));
  std::vector<uint8_t> bytes;
  // With another size mainPos keeps its former value, and the indexes up to byte 15 stay inside
  // the vector.
  if (profile.getBinary(kPos, "MainPos", bytes) && bytes.size() == 16)
    mainPos = {getInt32(&bytes[0]), getInt32(&bytes[4]), getInt32(&bytes[8]), getInt32(&bytes[12])};
  loadHistories(ini);
  // Find and replace requests: kept as their stored forms.
  findCondition.clear();
  replaceCondition.clear();
  profile.getBinary(kFind, "OptPos", findCondition);
  profile.getBinary(kFind, "ReplacePos", replaceCondition);
  // Document-list font and colour.
  defaultLogFont(docListFont);
  docListColor = 0;
  if (profile.getBinary(kDocList, "DocListFont", bytes) && bytes.size() == vLogFont::storedSize)
    docListFont.fromBytes(bytes.data());
  if (profile.getBinary(kDocList, "DocListColor", bytes) && bytes.size() == 4)
    docListColor = uint32_t(getInt32(bytes.data()));
  // Export layout.
  exportLayout = vExportLayout();
  if (profile.getBinary(kOut, "OutLayout", bytes) && !bytes.empty()) {
    vMemStream in(uint32_t(bytes.size()), 1024);
    in.writeBlock(bytes.data(), uint32_t(bytes.size()));
    in.seek(0);
    // A failed read leaves the fields it had already filled, so the half-read layout is replaced
    // by the defaults as a whole.
    if (!exportLayout.read(in)) exportLayout = vExportLayout();
  }
  loadStart(ini);
}

void CAppSettings::loadStart(vIniFile& ini) {
  vIniProfile profile(ini);
  std::memcpy(startOptions, defaultStartOptions, sizeof startOptions);
  std::vector<uint8_t> bytes;
  // Twelve words of 4 bytes make 48; word 11 lies in bytes 44 to 47. With another length all words
  // keep their defaults, never a mixture.
  if (profile.getBinary(kStart, "StartOptions", bytes) && bytes.size() == 4 * soCount)
    for (int i = 0; i < soCount; ++i) startOptions[i] = getInt32(&bytes[size_t(4 * i)]);
  autoUpdateFlags = uint32_t(ini.getInt(kAuto, "AutoUpdateFlags", 0));
  autoUpdateSource = ini.getString(kAuto, "AutoUpdateSource", "");
  autoUpdateSourceLogin = ini.getString(kAuto, "AUSL", "");
  // The login must be loaded before this call, because the older password form is decoded with it.
  loadPassword(profile, "AUSP", autoUpdateSourceLogin, autoUpdateSourcePassword);
  autoUpdateTarget = ini.getString(kAuto, "AutoUpdateTarget", "");
  autoUpdateTargetLogin = ini.getString(kAuto, "AUTL", "");
  loadPassword(profile, "AUTP", autoUpdateTargetLogin, autoUpdateTargetPassword);
}

void CAppSettings::loadHistories(vIniFile& ini) {
  vIniProfile profile(ini);
  vStringHistory* histories[] = {&searchHistory, &replaceHistory, &catalogHistory, &dictHistory,
                                 &wordFindHistory};
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 5; ++i) {
    // An absent key leaves that history as it was.
    if (!profile.getBinary(kHist, historyKeys[i], bytes)) continue;
    std::string text(bytes.begin(), bytes.end());
    // At most 1023 bytes, up to the first zero.
    text = text.substr(0, 1023);
    // Without a zero byte find gives npos and the whole text stays.
    text = text.substr(0, text.find('\0'));
    histories[i]->load(text);
  }
  imageOpt = ini.getInt(kHist, "ImageOpt", 1);
}

void CAppSettings::saveHistories(vIniFile& ini) {
  vIniProfile profile(ini);
  const vStringHistory* histories[] = {&searchHistory, &replaceHistory, &catalogHistory,
                                       &dictHistory, &wordFindHistory};
  for (int i = 0; i < 5; ++i) {
    // The limit of 1022 lies below the 1023 bytes loadHistories accepts, so a joined history
    // within it is not cut on loading.
    std::string joined = histories[i]->join(historyLimit);
    profile.writeBinary(kHist, historyKeys[i], joined.data(), uint32_t(joined.size()));
  }
  ini.setInt(kHist, "ImageOpt", imageOpt);
}

void CAppSettings::saveStart(vIniFile& ini) {
  vIniProfile profile(ini);
  std::vector<uint8_t> bytes;
  for (int32_t word : startOptions) putInt32(bytes, word);
  profile.writeBinary(kStart, "StartOptions", bytes.data(), uint32_t(bytes.size()));
  ini.setInt(kAuto, "AutoUpdateFlags", int32_t(autoUpdateFlags));
  ini.setString(kAuto, "AutoUpdateSource", autoUpdateSource.c_str());
  ini.setString(kAuto, "AUSL", autoUpdateSourceLogin.c_str());
  savePassword(ini, profile, "AUSP", autoUpdateSourcePassword);
  ini.setString(kAuto, "AutoUpdateTarget", autoUpdateTarget.c_str());
  ini.setString(kAuto, "AUTL", autoUpdateTargetLogin.c_str());
  savePassword(ini, profile, "AUTP", autoUpdateTargetPassword);
}

void CAppSettings::saveAll(vIniFile& ini, const vMainPlacement* placement) {
  vIniProfile profile(ini);
  ini.setString(kDial, "UserName", dialUserName.c_str());
  vString opt;
  opt.format("%d", int(dialOpt));
  ini.setString(kDial, "DialOpt", opt.c_str());
  if (placement != nullptr) {
    // The fields take over the window's state first, so that memory and profile agree afterwards.
    mainPos = placement->rect;
    mainStyle = placement->style;
    mainBookMode = placement->bookMode;
    ini.setInt(kPos, "MULTYWINDOWRESULT", multiWindowResult);
    std::vector<uint8_t> rect;
    for (int32_t v : {mainPos.left, mainPos.top, mainPos.right, mainPos.bottom}) putInt32(rect, v);
    profile.writeBinary(kPos, "MainPos", rect.data(), uint32_t(rect.size()));
    ini.setInt(kPos, "MainStyle", int32_t(mainStyle));
    ini.setInt(kPos, "MainBookMode", mainBookMode);
  }
  saveHistories(ini);
  // An empty request is not written, so one already stored stays in the profile.
  if (!findCondition.empty())
    profile.writeBinary(kFind, "OptPos", findCondition.data(), uint32_t(findCondition.size()));
  if (!replaceCondition.empty())
    profile.writeBinary(kFind, "ReplacePos", replaceCondition.data(),
                        uint32_t(replaceCondition.size()));
  vMemStream out(1024, 1024);
  exportLayout.write(out);
  uint32_t size = out.getContentSize();
  std::vector<uint8_t> layout(size);
  // Writing left the position at the end, so the stream is rewound before its bytes are copied
  // out.
  out.seek(0);
  if (size) out.readExact(layout.data(), size);
  profile.writeBinary(kOut, "OutLayout", layout.data(), size);
  uint8_t font[vLogFont::storedSize];
  docListFont.toBytes(font);
  profile.writeBinary(kDocList, "DocListFont", font, sizeof font);
  std::vector<uint8_t> colour;
  putInt32(colour, int32_t(docListColor));
  profile.writeBinary(kDocList, "DocListColor", colour.data(), 4);
  saveStart(ini);
}

// With option 7 and current module 3 the result is 7; with option 0 it is 3.
int32_t vStartModuleToSave(const CAppSettings& settings, int32_t currentModuleId) {
  return settings.startOptions[soStartModule] != 0 ? settings.startOptions[soStartModule]
                                                   : currentModuleId;
}
