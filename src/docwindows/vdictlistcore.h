// The dictionary list of a card field without its window: the sorted entries,
// the prefix typed so far and the selection it finds. The list window
// (vwxcardpickers.h) forwards its fill messages, characters, keys and clicks
// here and draws what this holds. Texts are code page 1251.
//
// The entries are kept in byte order with case (as the list's compare sorts
// them); the search that follows the typed prefix folds case while it
// halves the list but then compares the found entry's first characters with
// the prefix exactly, so a prefix of two or more letters typed in upper
// case does not select an entry written in lower case after its first
// letter. The list behaves so by design.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"

class vDictListCore {
 public:
  // Adds an entry at its sorted place; returns its index.
  int32_t addItem(const char* text);
  // The last entry has arrived: the waiting prefix is searched again.
  void fillEnded();
  void clear();

  int32_t count() const { return int32_t(items.size()); }
  const vString& item(int32_t i) const { return items[size_t(i)]; }
  int32_t selection() const { return selected; }
  void select(int32_t i) { selected = i >= 0 && i < count() ? i : -1; }
  const vString& typed() const { return typedText; }
  // The selected entry, empty without a selection.
  vString selectedText() const;

  // A typed character (the list's window exists).
  void typeChar(char c);
  // The editor's text: selects the entry it begins. windowExists false: the
  // text only waits for the window and the end of filling.
  void setText(const char* text, bool windowExists = true);

  enum Key { kPageUp, kHome, kPageDown, kEnd, kUp, kDown, kOther };
  // A navigation key: empties the prefix; with Ctrl the first or last entry
  // is selected. Answers true when the selection was set here (the list's
  // ordinary handling of the key still follows).
  bool keyDown(Key key, bool ctrl);
  // A click empties the prefix.
  void click() { typedText.clear(); }

  // The first position whose entry is not below the prefix (case folded);
  // count() when every entry is below.
  int32_t searchPosition() const;
  // Whether entry i begins with the prefix exactly.
  bool matchesPrefix(int32_t i) const;

 private:
  std::vector<vString> items;
  vString typedText;
  int32_t selected = -1;
};
