#include "lists/vlawlistdoc.h"

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "searchcore/vdocset.h"

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

} // namespace

void CLawListDoc::takeDescriptor(std::unique_ptr<vDocListDescriptor> d) {
  list = std::move(d);
  if (!list) return;
  vString text;
  list->titleText(text);
  titleText = vNewListTitle(text);
}

void CLawListDoc::newList(vInfoModule* module) {
  list.reset();
  if (!module) return;
  list = std::make_unique<vDocListDescriptor>(module, 9, new vPrmList);
  list->createContent();
}

bool CLawListDoc::open(const std::string& path, vInfoModule* current) {
  std::unique_ptr<vDocListDescriptor> read;
  lastStatus.clearError();
  if (!vReadListFile(path, read, lastStatus)) return false;
  filePath = path;
  modified = false;
  if (!read) {
    // An empty file (length 0): an empty list of the current module.
    newList(current);
    return true;
  }
  list = std::move(read);
  if (list->getModule()) {
    vString text;
    list->titleText(text);
    if (!text.isEmpty()) titleText = vOpenedListTitle(text);
  } else {
    vString message;
    message.format(cp("Модуль с идентификатором \"%d\" не подключен.").c_str(),
                   int(list->getModuleId()));
    if (prompts.warn) prompts.warn(message);
    // The list is shown with the current module; its stored id stays until
    // the next save.
    const int32_t stored = list->getModuleId();
    list->setModule(current);
    list->setModuleId(stored);
  }
  return true;
}

bool CLawListDoc::hasSeveralModules() const {
  vDocSet* set = list ? list->docSet() : nullptr;
  return set && set->getCount() > 1;
}

std::string CLawListDoc::proposedFileName() const {
  std::string name = vFromCp1251(titleText.c_str());
  // A title names its query after a colon, and a slash would make a folder
  // of it: the name is what comes before them.
  name = name.substr(0, name.find_first_of(":/\\"));
  // A new list's title, whose colon became "_", ends in its kind.
  const std::string kind = "_ список по запросу";
  if (name.size() >= kind.size() && name.compare(name.size() - kind.size(), kind.size(), kind) == 0)
    name.erase(name.size() - kind.size());
  // Blanks around it go, and dots at its end (the extension follows).
  const size_t first = name.find_first_not_of(" \t");
  const size_t last = name.find_last_not_of(" \t.");
  name = first == std::string::npos || last == std::string::npos || last < first
             ? std::string()
             : name.substr(first, last - first + 1);
  if (name.empty()) name = "Список документов";
  return name + ".vdq";
}

bool CLawListDoc::save(const std::string& path) {
  lastStatus.clearError();
  if (!list) return false;
  if (vDocSet* set = list->docSet(); set && vIsLegacyListPath(path)) {
    const vLegacyLoss loss = vLegacyListLoss(*set);
    vString question;
    if (loss.otherModules) {
      vInfoModule* first = vActiveModules().findById(set->firstModule());
      vString name;
      if (first)
        name.assign(first->getName());
      else
        name.format("%d", int(set->firstModule()));
      question.format(cp("Список документов Весторин 2000 не может содержать документы разных "
                         "модулей.\nБудет сохранен список документов модуля \"%s\".\nПродолжить?")
                          .c_str(),
                      name.c_str());
    } else if (loss.highNumbers) {
      question.format(cp("Список документов Весторин 2000 не может содержать документы с "
                         "номерами от 65535.\nНе будут сохранены документы: %d.\nПродолжить?")
                          .c_str(),
                      int(loss.highNumbers));
    }
    if (!question.isEmpty() && !(prompts.askNo && prompts.askNo(question))) return false;
  }
  if (!vWriteListFile(path, *list, lastStatus)) return false;
  filePath = path;
  modified = false;
  return true;
}
