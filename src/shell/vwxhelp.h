// The program's help: a book of HTML pages (a wxHtmlHelp project, the
// program's path with the extension "hhp") shown by wxHtmlHelpController.
// Each page carries the topic id of its window or dialog (vhelp.h); the book
// is read at the first request, and a missing book shows nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class wxHtmlHelpController;

class CHelp {
 public:
  explicit CHelp(std::string book = defaultBook());
  ~CHelp();

  // The program's path with the extension "hhp".
  static std::string defaultBook();
  // Another book (tests); the next request reads it.
  void setBook(const std::string& path);

  // Shows the topic of a help request; false when it shows nothing.
  bool show(uint32_t data);
  // The controller, once a request has made it (null before).
  wxHtmlHelpController* controller() { return help.get(); }

 private:
  std::string book;
  std::unique_ptr<wxHtmlHelpController> help;
  bool loaded = false;
};
