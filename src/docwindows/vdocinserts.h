// The inserts of a user document stored into a module: which of them are
// stored, the parameters of the store request and the links its answer
// gives them (the new number under the module, with the extension of the
// shown name; a ".BODY" insert takes the extension before ".BODY").
//
// Only a file the user inserted in this session is sent, and only as its
// bytes: its path is resolved (links followed) and must name a regular
// file. A document read from elsewhere can name any path in its inserts
// (a key file, a device): such an insert is refused like a missing file,
// never read.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"

class vAttachElement;
class vPrmList;

class vInsertsStore {
 public:
  // Each insert starts marked for storing when it changed.
  explicit vInsertsStore(std::vector<vAttachElement*> inserts);

  const std::vector<vAttachElement*>& items() const { return inserts; }
  bool isMarked(size_t i) const { return marks[i]; }
  // "Статус...": the mark switched.
  void toggle(size_t i) { marks[i] = !marks[i]; }
  // "Заменить", "Не заменять", "Добавить" or "Не добавлять" (1251).
  const char* choiceText(size_t i) const;
  // The file an insert is read from: its resolved path, empty when it may
  // not be sent.
  static vString sourceOf(const vAttachElement& insert);
  // The parameters for the inserts marked for storing, the files read now.
  // False with the message (code page 1251) when one cannot be sent: the
  // record is then dropped.
  bool build(vPrmList& record, vString& message) const;
  // An integer of the answer: the first insert still marked takes the
  // number (a new insert its new link) and is no longer marked.
  void takeNumber(uint32_t moduleId, int32_t number);
  // Whether an insert is still marked for storing.
  bool pending() const;
  // "/<module>/<number>.<extension>" for the shown name.
  static vString linkOf(uint32_t moduleId, int32_t number, const vString& shownName);

 private:
  std::vector<vAttachElement*> inserts;
  std::vector<bool> marks;
};
