// The undo list of the base view: the saved copies of the paragraphs an edit
// touched, grouped into steps.
//
// Each vUndoRecord holds a deep copy of one paragraph (or table) as it was
// before a change, or notes that a paragraph was inserted. An edit that
// touches several paragraphs opens a group: its records form one chain (each
// points to the one before it) and undo takes the whole chain back at once.
// The list keeps at most `capacity` steps (chains); when a new step would
// exceed that, the oldest step is dropped whole, so no step is ever undone
// in part. vView (vviewedit.cpp) records and applies the steps.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "view/velement.h"

struct vUndoRecord {
  // undoInserted, undoRemoved or undoChanged (vview.h).
  int16_t kind = 0;
  // The paragraph as it was when recorded (none for an insertion's record
  // once undo has handed it back).
  std::unique_ptr<vElement> saved;
  // The paragraph's index in the document when recorded.
  int32_t index = 0;
  // The previous record of the same step, or null for the step's first.
  vUndoRecord* link = nullptr;
  // The caret inside the saved copy (its start when the caret was elsewhere).
  vTextPos caret;
};

class vUndoList {
 public:
  explicit vUndoList(int32_t capacity = 30) : capacity(capacity) {}

  // Groups nest: only the outermost begin and end count, so an edit that
  // calls another edit stays one step.
  void beginGroup();
  void endGroup();
  bool inGroup() const { return depth > 0; }

  // Appends a record; inside a group it is chained to the group's previous
  // record. Drops the oldest step when a new step would exceed the capacity.
  void add(std::unique_ptr<vUndoRecord> record);
  // Takes the last record out (null when empty).
  std::unique_ptr<vUndoRecord> takeLast();
  vUndoRecord* last() const { return records.empty() ? nullptr : records.back().get(); }

  int32_t count() const { return int32_t(records.size()); }
  int32_t stepCount() const;
  // True while no step has been dropped: an empty list then means the
  // document is as it was loaded.
  bool completeHistory() const { return complete; }
  void clear();

 private:
  void dropOldestStep();

  std::deque<std::unique_ptr<vUndoRecord>> records;
  int32_t capacity;
  uint32_t groupCounter = 0;
  int32_t depth = 0;
  bool complete = true;
};
