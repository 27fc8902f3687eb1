// Document cards: the card of a document in its stored form (code 15), the
// card as the answer cache stored it (code 29), the first value of one card
// field (codes 150-249 and 251-255) and the annotation the Assistant shows
// (code 92), composed from card values through the module's templates.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

constexpr uint32_t kArchiveWait = 5000;

// The card of the document unpacked into a new stream at its start; null
// when the module has no card archive or no card for it, or the session may
// not read it. A busy or failing archive leaves its status on the session.
std::unique_ptr<vStream> readCard(vDataSocket& session, int32_t moduleId, uint32_t docNo,
                                  bool inMemory) {
  vsDocArchive* archive = session.getCardArchive(moduleId);
  if (archive == nullptr || !session.canRead(moduleId, docNo)) return nullptr;
  try {
    if (!archive->exists(docNo)) return nullptr;
    std::unique_ptr<vStream> card;
    if (inMemory)
      card = std::make_unique<vMemStream>(1024, 1024);
    else
      card = std::make_unique<vTempFileStream>(nullptr, 0x10000);
    if (!archive->get(card.get(), docNo, &session, kArchiveWait)) return nullptr;
    card->seek(0);
    return card;
  } catch (...) {
    vLog("Exception at vDataSocket::getDocCardArchive. Continue...", 5);
    return nullptr;
  }
}

// The card's sections, or null; a failed read does not fail the request,
// except an archive that stays busy.
std::unique_ptr<vsCardSections> readCardSections(vDataSocket& session, int32_t moduleId,
                                                 uint32_t docNo) {
  std::unique_ptr<vStream> card = readCard(session, moduleId, docNo, false);
  if (session.getCode() != erArcTimeout) session.clearError();
  if (!card) return nullptr;
  return std::unique_ptr<vsCardSections>(vsCardSections::create(card.get()));
}

// A stored value that is a number n from 1 to the size of the field's
// dictionary stands for the dictionary's n-th text.
vString translate(vsField* field, const vString& value) {
  vArrayOf<vString>* dictionary = field->getDictionary();
  if (dictionary == nullptr || value.isEmpty()) return value;
  const char* text = value.c_str();
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return value;
  if (value.getLength() > 9) return value;
  const int32_t n = std::atoi(text);
  if (n < 1 || n > dictionary->getCount()) return value;
  return *dictionary->item(n - 1);
}

vString cardValue(vsCardSections& card, vsField* field, int32_t index) {
  vString key;
  key.format("Value%d", int(index));
  return translate(field, card.getString(field->getSection().c_str(), key.c_str(), ""));
}

int32_t valueCount(vsCardSections& card, vsField* field) {
  return card.getInt(field->getSection().c_str(), "Count", 0);
}

vsField* mainField(vsModule* module, int32_t id) {
  vsTemplate* main = module->getMainTemplate();
  return main != nullptr ? main->findField(id) : nullptr;
}

void addBinary(vPrmList* output, const vString& text) {
  const vString value = text.isEmpty() ? vString(" ") : text;
  void* block = vAlloc(size_t(value.getLength()));
  std::copy(value.c_str(), value.c_str() + value.getLength(), static_cast<char*>(block));
  output->add(new vPrm(block, uint32_t(value.getLength())));
}

// The folder of the module's description, with a trailing separator.
vString descriptionFolder(vsModule* module) {
  const vString& path = module->getDescriptionPath();
  const int32_t slash = path.findLastChar('/');
  return slash < 0 ? vString() : path.left(slash + 1);
}

// The picture chosen by the values of the annotation field: the names the
// template's section gives for them (a key equal to the value, else the key
// just before the value's place when it is a prefix of it).
std::vector<vString> pictureCandidates(vsCardSections& card, vsField* field,
                                       vIniSection& pictures) {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < pictures.getCount(); ++i) keys.emplace_back(pictures.line(i)->key());
  std::sort(keys.begin(), keys.end());
  std::vector<vString> found;
  const int32_t count = valueCount(card, field);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string value = cardValue(card, field, i).c_str();
    const auto at = std::lower_bound(keys.begin(), keys.end(), value);
    const char* key = nullptr;
    if (at != keys.end() && *at == value) {
      key = at->c_str();
    } else if (at != keys.begin() && at != keys.end()) {
      const std::string& before = *(at - 1);
      if (value.compare(0, before.size(), before) == 0) key = before.c_str();
    }
    if (key != nullptr) found.emplace_back(pictures.getValue(key, ""));
  }
  return found;
}

// The annotation text: each placeholder "<A VFIELD=id>...</A>" of a field of
// the main template becomes the field's values, each followed by "<BR>".
// Nothing at all when no placeholder was replaced.
vString annotationText(vsCardSections& card, vsModule* module, const vString& text) {
  static const char kOpen[] = "<A VFIELD=";
  static const char kClose[] = "</A>";
  vString out;
  bool replaced = false;
  int32_t copied = 0;
  int32_t at = text.find(kOpen, 0);
  while (at >= 0) {
    const int32_t idStart = at + int32_t(sizeof kOpen) - 1;
    const int32_t gt = text.findCharFrom('>', idStart);
    if (gt < 0) break;
    vsField* field = mainField(module, std::atoi(text.mid(idStart, gt - idStart).c_str()));
    if (field == nullptr) {
      at = text.find(kOpen, gt + 1);
      continue;
    }
    const int32_t close = text.find(kClose, gt + 1);
    // A placeholder that is never closed ends the scan: the rest is copied
    // as it stands.
    if (close < 0) break;
    vString values;
    const int32_t count = valueCount(card, field);
    for (int32_t j = 1; j <= count; ++j) {
      values.append(cardValue(card, field, j));
      values.append("<BR>");
    }
    out.append(text.c_str() + copied, at - copied);
    out.append(values);
    replaced = true;
    copied = close + int32_t(sizeof kClose) - 1;
    at = text.find(kOpen, copied);
  }
  if (!replaced) return vString();
  out.append(text.c_str() + copied);
  return out;
}

} // namespace

// ------------------------------------------------------------------ code 15

int32_t vDataSocket::getDocCardArchive(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (!selectModuleDatabase(moduleId, dbLaw) || vsModuleBase::moduleById(moduleId) == nullptr)
    return 0;
  std::unique_ptr<vStream> card = readCard(*this, moduleId, uint32_t(vsIntItem(input, 0)), true);
  if (!card) return 1;
  auto* memory = static_cast<vMemStream*>(card.get());
  const uint32_t size = memory->getContentSize();
  vString text(reinterpret_cast<const char*>(memory->getBuffer()), int32_t(size));
  output->add(new vPrm(text));
  return 1;
}

// ------------------------------------------------------------------ code 29

int32_t vDataSocket::getCachedCard(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (!selectModuleDatabase(moduleId, dbLaw)) return 0;
  std::unique_ptr<vStream> card = readCard(*this, moduleId, uint32_t(vsIntItem(input, 0)), false);
  if (!card) return 1;
  vPrmList stored;
  if (!stored.get(card.get())) {
    setError(erDocLoad, "RQ_GETDOCCARDCACHED");
    return 0;
  }
  for (int32_t i = 0; i < stored.getCount(); ++i) output->add(new vPrm(*stored.getPrm(i)));
  return 1;
}

// ------------------------------------------------------- codes 150-249, 251-255

int32_t vDataSocket::getCardField(int32_t moduleId, int32_t code, const vPrmList* input,
                                  vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vString value;
  std::unique_ptr<vsCardSections> card =
      readCardSections(*this, moduleId, uint32_t(vsIntItem(input, 0)));
  vsField* field = mainField(module, (code & 0xFF) - RQ_GETCARDFIELD);
  if (card && field != nullptr) value = cardValue(*card, field, 1);
  addBinary(output, value);
  return 1;
}

// ------------------------------------------------------------------ code 92

int32_t vDataSocket::getAnnotation(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  std::unique_ptr<vsCardSections> card =
      readCardSections(*this, moduleId, uint32_t(vsIntItem(input, 0)));
  if (!card) {
    output->add(new vPrm(""));
    output->add(new vPrm(""));
    addBinary(output, vString());
    return 1;
  }
  vIniFile description(module->getDescriptionPath().c_str());

  // The picture.
  vString templatePath = descriptionFolder(module);
  templatePath.append("assist.tpl");
  vIniFile assist(templatePath.c_str());
  std::vector<vString> candidates;
  const int32_t pictureField = assist.getInt("Anotation", "Field", 0);
  vsField* field = pictureField != 0 ? mainField(module, pictureField) : nullptr;
  vString sectionName;
  sectionName.format("%d", int(pictureField));
  vIniSection* pictures = assist.findSection(sectionName.c_str());
  if (field != nullptr && pictures != nullptr)
    candidates = pictureCandidates(*card, field, *pictures);
  vString picture;
  if (candidates.size() == 1) {
    picture = candidates[0];
  } else if (!candidates.empty()) {
    std::srand(unsigned(std::time(nullptr)));
    picture = candidates[size_t(std::rand()) % candidates.size()];
  } else {
    picture = description.getString("Anotation", "ImageDefault", "");
  }
  output->add(new vPrm(picture));

  // The title: a field's first value, or the setting's own text.
  vString title = description.getString("Anotation", "Title", "");
  const char* digits = title.c_str();
  bool numeric = *digits != 0;
  for (const char* p = digits; *p; ++p) numeric = numeric && *p >= '0' && *p <= '9';
  if (vsField* titleField = numeric ? mainField(module, std::atoi(digits)) : nullptr)
    title = cardValue(*card, titleField, 1);
  const vString format = description.getString("Anotation", "Format", "");
  if (!format.isEmpty()) {
    // The setting's own "%s" placeholders take the title; nothing else of it
    // is read as a format.
    vString formatted;
    for (int32_t i = 0; i < format.getLength(); ++i) {
      const char c = format.c_str()[i];
      if (c == '%' && i + 1 < format.getLength()) {
        const char next = format.c_str()[++i];
        if (next == 's')
          formatted.append(title);
        else
          formatted.appendChar(next);
        continue;
      }
      formatted.appendChar(c);
    }
    title = formatted;
  }
  output->add(new vPrm(title));

  addBinary(output, annotationText(*card, module, description.getString("Anotation", "Text", "")));
  return 1;
}
