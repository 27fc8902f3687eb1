// What a document list opens for one of its rows: the view descriptor of
// the document's text (kind 11), contents (kind 17) or card (kind 15), with
// the words of the search that made the list, so that the text opens at its
// first hit and F3 goes on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/vstring.h"

class vDocListDescriptor;
class vDocSet;
class vInfoModule;
class vPrmList;
class vViewDescriptor;
class vWordListCondition;

enum vListShowKind : uint8_t {
  lsText = 11,
  lsCard = 15,
  lsGroupCard = 16,
  lsContents = 17,
};

// Null for another kind or without a module. words: null or empty when the
// list's search gave none.
std::unique_ptr<vViewDescriptor> vListRowDescriptor(vInfoModule* module, uint8_t kind,
                                                    uint32_t docNo,
                                                    const vWordListCondition* words);

// "Редактировать документ" (kind 11) and the editing "Карта" (kind 15): the
// document's number alone, for a window of the editing kind. Null for
// another kind, without a module or a number.
std::unique_ptr<vViewDescriptor> vListEditDescriptor(vInfoModule* module, uint8_t kind,
                                                     uint32_t docNo);

// "Редактировать карты": the group card (kind 16) of the set's first module
// part, the part as item 0: the checked fields of the card go to every
// document of it. Null without a module or a module part.
std::unique_ptr<vViewDescriptor> vListGroupCardDescriptor(vInfoModule* module, vDocSet& set);

// "Поиск в списке...": the criteria a search window opens with to search
// within the list: a document-set condition (target 2, field 5) with the
// list's title and its set, a further-module condition (target 2, field 7)
// with the name and id of each module part after the first, then -1.
std::unique_ptr<vPrmList> vListSearchCriteria(const vDocSet& set, const vString& title,
                                              const std::function<vString(int32_t)>& moduleName);

// "Поиск слов и словосочетаний" over a list's documents: request 12 with
// [0] the set, [1] the words, [2] the highlight colour, in a linked-lines
// descriptor when the words ask for a list of occurrences (their view 1;
// shown in a document window), else in a list descriptor of kind 12 (a new
// list of the documents found). Exactly one is set; neither without a
// module, a document or a word.
struct vListWordSearch {
  std::unique_ptr<vViewDescriptor> lines;
  std::unique_ptr<vDocListDescriptor> documents;
};
vListWordSearch vListWordSearchTarget(vInfoModule* module, const vDocSet& set,
                                      const vWordListCondition& words, int32_t colour);
