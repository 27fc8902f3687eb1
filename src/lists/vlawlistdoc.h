// The document of a list window: the list's descriptor, its title, its file
// and whether it changed since it was read or saved. It makes a list from a
// handed-over descriptor, an empty list of a module, or a list file, and
// saves it (asking first when the older ".VDL" form would lose documents).
// No window here: the list window (vwxlawlistview.h) owns one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/vstring.h"
#include "lists/vdoclistdescriptor.h"

class CLawListDoc {
 public:
  // What the document asks of the program: a warning, and a yes/no question
  // whose default is No (CP1251 texts).
  struct Prompts {
    std::function<void(const vString&)> warn;
    std::function<bool(const vString&)> askNo;
  };

  explicit CLawListDoc(Prompts prompts = {}) : prompts(std::move(prompts)) {}

  // A new list from a handed-over descriptor: its window title is made from
  // the title text ("%s : список по запросу").
  void takeDescriptor(std::unique_ptr<vDocListDescriptor> d);
  // A new empty list of the module (kind 9, an empty parameter list, an
  // empty set); without a module the document stays without a list.
  void newList(vInfoModule* module);
  // Reads a list file. A list whose module is not connected gets the
  // current module (the warning "Модуль с идентификатором ... не
  // подключен."); an unreadable file leaves the document empty (false).
  bool open(const std::string& path, vInfoModule* current);
  // Writes the list to the path (UTF-8). Under ".VDL" a set the older form
  // cannot keep whole is written only when the user agrees; the default is
  // No, and then nothing is written (false, the path and modified state
  // stay).
  bool save(const std::string& path);

  // The name "Сохранить как" proposes for a list without a file (UTF-8):
  // the list's title up to its first ':', '/' or '\\' (without the "_ список
  // по запросу" a new list's title ends in), with the list extension;
  // "Список документов.vdq" when that leaves no name.
  std::string proposedFileName() const;

  vDocListDescriptor* descriptor() const { return list.get(); }
  // The documents of several modules (editing cards is then refused).
  bool hasSeveralModules() const;
  const vString& title() const { return titleText; }
  void setTitle(const vString& t) { titleText = t; }
  const std::string& path() const { return filePath; }
  bool isModified() const { return modified; }
  void setModified(bool on) { modified = on; }
  vStatus& status() { return lastStatus; }

 private:
  Prompts prompts;
  std::unique_ptr<vDocListDescriptor> list;
  vString titleText;
  std::string filePath;
  bool modified = false;
  vStatus lastStatus;
};
