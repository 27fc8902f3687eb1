// CViewDocument: the document behind a window of the base view. The text
// itself lives in the view's paragraphs; the document keeps what belongs to
// the window's file: its path, whether the text was changed since it was
// read or saved (the modified mark), and the embedded items its elements
// show. An item belongs to the document from its making (read, pasted,
// inserted or copied for undo) until its element goes; a document that goes
// first leaves its elements as placeholders, never with a dangling item. The view sets the mark with every recorded
// edit and clears it when undo has taken the text back to how it was read;
// whoever saves clears it. Watchers (the window's title) hear of each change
// of the mark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view/vobject.h"

class CViewDocument {
 public:
  CViewDocument() = default;
  ~CViewDocument();
  CViewDocument(const CViewDocument&) = delete;
  CViewDocument& operator=(const CViewDocument&) = delete;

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

  // ---- embedded items ----
  // Takes over an item (made by a read, a paste or a copy) and returns it.
  vOleItem* adopt(std::unique_ptr<vOleItem> item);
  // Deletes an item of this document (its element goes); anything else is
  // left alone.
  void deleteItem(vOleItem* item);
  bool owns(const vOleItem* item) const;
  int32_t itemCount() const { return int32_t(items.size()); }
  // The items in the order they were taken over.
  const std::vector<std::unique_ptr<vOleItem>>& getItems() const { return items; }

 private:
  std::vector<std::unique_ptr<vOleItem>> items;
  bool modified = false;
  std::string filePath;
};
