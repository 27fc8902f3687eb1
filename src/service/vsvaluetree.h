// The rubric tree of a field as the value handlers read it: the tree's nodes
// (read through storage/vslawread.h), each with its text and its children in
// stored order. Every call
// works on the engine's current database and moves its currency.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"

class vsField;

struct vsTreeNode {
  uint32_t id = 0;
  vString text; // with the field's letter case
  bool hasChildren = false;
};

// The node by id, or the field's root for id 0; the node is the current
// record. False when it is not found.
bool vsReadTreeNode(int32_t fieldId, uint32_t id, const vsField& field, vsTreeNode& node);
// The node's children in stored order.
std::vector<vsTreeNode> vsTreeChildren(uint32_t id, const vsField& field);
// The node's parent (owner through PTOPTOP); false for the root or an
// unknown node.
bool vsTreeParent(uint32_t id, const vsField& field, vsTreeNode& parent);
