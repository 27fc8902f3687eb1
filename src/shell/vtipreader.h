// The tips of the day: one line of a text file beside the program at a time,
// remembering in the profile where the user stopped.
//
// The tips file (code page 1251 text): lines of at most 999 characters; a
// line that begins with a blank, a tab, a line end or ';' is skipped; every
// other line is one tip. The profile's section "Tip":
//   StartUp    integer  0 = show at start, 1 = do not
//   FilePos    integer  byte offset at which the next tip is looked for
//   TimeStamp  text     the file's modification time as ctime text without
//                       trailing white space; a change starts at offset 0
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class vIniFile;

class vTipReader {
 public:
  // Reads "Tip" from the profile, opens the file and reads the first tip.
  // A missing file leaves the text "Файл %s не найден"; a file without tips
  // shows "Ошибка чтения файла vq.tip" through the message box given (text
  // in code page 1251; none: the text is logged).
  using MessageBox = std::function<int32_t(const char* text, uint32_t type)>;
  vTipReader(const std::string& path, vIniFile& profile, MessageBox box = {});
  // Stores the position as "FilePos" while the file is open.
  ~vTipReader();
  vTipReader(const vTipReader&) = delete;
  vTipReader& operator=(const vTipReader&) = delete;

  // The next tip; false (and the message) when the file has none.
  bool next();
  // The tip shown (code page 1251, without its line end).
  const std::string& text() const { return tip; }
  bool hasFile() const { return file != nullptr; }
  bool showAtStart() const { return startUp; }
  // "Закрыть": "StartUp" = not showAtStart.
  void storeShowAtStart(bool show);

  static constexpr size_t maxLine = 999;

 private:
  bool readTip();
  void fail();

  vIniFile& profile;
  MessageBox box;
  FILE* file = nullptr;
  std::string tip;
  bool startUp = true;
};
