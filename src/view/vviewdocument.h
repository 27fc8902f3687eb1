// CViewDocument: the document behind a window of the base view. The text
// itself lives in the view's paragraphs (and each embedded item in its
// element, kept as stored); the document keeps what belongs to the window's
// file: its path and whether the text was changed since it was read or
// saved (the modified mark). The view sets the mark with every recorded
// edit and clears it when undo has taken the text back to how it was read;
// whoever saves clears it. Watchers (the window's title) hear of each change
// of the mark.
#pragma once

#include <functional>
#include <string>

class CViewDocument {
 public:
  bool isModified() const { return modified; }
  // Sets the mark; the watcher hears only of a change.
  void setModified(bool on);
  // Called with the new mark whenever it changes.
  std::function<void(bool modified)> onModifiedChanged;

  // The file the document was read from (UTF-8); empty for a new one.
  const std::string& path() const { return filePath; }
  void setPath(const std::string& path) { filePath = path; }
  // The file's name without its folder, for the window's title; " *"
  // follows it while the document is modified.
  std::string title() const;

 private:
  bool modified = false;
  std::string filePath;
};
