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
class vPrm;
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

  // ---- one store, from "OK" to the end of its answer ----
  enum Start : int32_t {
    startSend = 0,    // the record is made: send it
    startNothing = 1, // nothing is marked: the dialog ends as confirmed
    startStopped = 2, // an insert cannot be sent: message, nothing sent
  };
  // "OK": the error of an earlier answer is forgotten (a new attempt).
  Start start(vPrmList& record, vString& message);
  // One item of the answer: a number goes to the first insert still marked;
  // anything else is the service's error (true with its text in message).
  bool answerItem(uint32_t moduleId, const vPrm& item, vString& message);
  // The request failed without an answer.
  void failed() { error = true; }
  enum End : int32_t {
    endStored = 0,    // the dialog ends as confirmed
    endRetry = 1,     // an error: "OK" again, the dialog stays
    endCancelled = 2, // an error in a silent store: nobody sees the dialog
  };
  // Stored only when every marked insert got its number.
  End end(bool silent) const;

 private:
  std::vector<vAttachElement*> inserts;
  std::vector<bool> marks;
  bool error = false;
};
