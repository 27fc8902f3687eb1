// A text form of the element model for the reader and writer tests: two
// documents are the same model when their forms are equal. Neighbouring
// runs of the same look and link are one piece of text (where a run is cut
// is a matter of layout, not of the document).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstream.h"
#include "view/vhtmlreader.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace model_dump {

// Takes a long long so that enum values, colours and sizes all go through one conversion.
inline std::string number(long long v) {
  return std::to_string(v);
}

// An element without a link adds nothing, so plain text and linked text never give the same form.
inline std::string linkOf(const vElement* e) {
  const vLink* l = e->getLink();
  if (!l) return "";
  return " L(" + std::string(l->getTarget().c_str()) + "," + number(l->getType()) + ")";
}

inline std::string children(vParagraph* p);

// Writes one element as a short word with the properties that count as part of the document. Text
// comes out as T[abc] b0 c0, with F in place of T for field text; children() relies on the "[" and
// "] b" marks to put in merged text.
inline std::string element(vElement* e) {
  switch (e->getType()) {
    case etText:
    case etFieldText: {
      auto* r = static_cast<vTextRun*>(e);
      return std::string(e->getType() == etText ? "T" : "F") + "[" + r->getString().c_str() +
             "] b" + number(r->getAttributes()) + " c" + number(r->getColor(0)) + linkOf(e);
    }
    case etLineBreak:
      return "BR";
    case etPageBreak:
      return "PAGE";
    case etRule:
      return "HR";
    case etAnchor:
      return "NAME(" + std::string(static_cast<vAnchor*>(e)->getName().c_str()) + ")";
    case etFieldAnchor: {
      auto* m = static_cast<vFieldAnchor*>(e);
      return "FIELD(" + number(m->getFieldNumber()) + "," + m->getFieldId().c_str() + "," +
             number(m->getWidth()) + ")";
    }
    case etPicture: {
      auto* p = static_cast<vPictureElement*>(e);
      return "IMG(" + std::string(p->getSource().c_str()) + "," + number(e->getWidth()) + "x" +
             number(e->getHeight()) + ")" + linkOf(e);
    }
    case etOle:
      return "OLE(" + number(e->getWidth()) + "x" + number(e->getHeight()) + ")";
    case etAttach: {
      auto* a = static_cast<vAttachElement*>(e);
      return "ATTACH(" + std::string(a->getReference().c_str()) + "," + a->getTitle().c_str() + ")";
    }
    default:
      // A type not handled above is still written with its number, so two documents that differ in
      // it do not compare equal.
      return "E" + number(e->getType());
  }
}

inline bool sameLook(vElement* a, vElement* b) {
  // Must come first: the casts below hold only when both are text of the same type.
  if (a->getType() != b->getType() || !a->isText()) return false;
  auto* x = static_cast<vTextRun*>(a);
  auto* y = static_cast<vTextRun*>(b);
  if (x->getAttributes() != y->getAttributes() || x->getColor(0) != y->getColor(0)) return false;
  // Anchors are compared by address, so the texts of two different fields stay apart even when
  // they look the same.
  if (a->getType() == etFieldText &&
      static_cast<vFieldText*>(a)->getAnchor() != static_cast<vFieldText*>(b)->getAnchor())
    return false;
  // If either link is missing, the runs match only when both are. Past this line both pointers are
  // set and the links are compared by value.
  if (!x->getLink() || !y->getLink()) return !x->getLink() && !y->getLink();
  return *x->getLink() == *y->getLink();
}

inline std::string children(vParagraph* p) {
  std::string out;
  // The merging loop below also advances i, so runs already joined are not visited again.
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    if (e->isText()) {
      // Neighbouring runs of one look are one piece of text.
      std::string text = static_cast<vTextRun*>(e)->getString().c_str();
      while (i + 1 < p->getChildCount() && sameLook(e, p->getChild(i + 1)))
        text += static_cast<vTextRun*>(p->getChild(++i))->getString().c_str();
      // An empty plain run says nothing about the document and is dropped. An empty field text is
      // kept, because it shows that the field is there.
      if (text.empty() && e->getType() == etText) continue;
      std::string one = element(e);
      // Puts the joined text in place of the first run's own. With "ab" and "cd" the form T[ab] b0
      // c0 has open at 1 and close at 4, so two characters from position 2 are replaced, giving
      // T[abcd] b0 c0.
      const size_t open = one.find('['), close = one.find("] b");
      one.replace(open + 1, close - open - 1, text);
      out += " " + one;
      continue;
    }
    out += " " + element(e);
  }
  return out;
}

// A table gives a heading line and one line per cell, any other paragraph a single line. Each line
// ends with a newline, so the forms can simply be joined.
inline std::string paragraph(vParagraph* p) {
  if (p->getType() == etTable) {
    auto* t = static_cast<vTable*>(p);
    std::string out =
        "TABLE a" + number(t->getAlignment()) + " w" + number(t->getWidthPercentage()) + "\n";
    for (int32_t i = 0; i < t->getChildCount(); ++i) {
      vTableCell* c = t->cellChild(i);
      out += "  cell r" + number(c->getRow());
      // A covered cell is written with its row only; its spans, borders and content are left out
      // of the comparison.
      if (c->isCovered()) {
        out += " covered\n";
        continue;
      }
      out += " span" + number(c->getColumnSpan()) + "x" + number(c->getRowSpan()) + " h" +
             number(c->getHorizontalAlignment()) + " v" + number(c->getVerticalAlignment()) + " b" +
             number(c->getBorders()) + " w" + number(c->getWidthPercentage()) + " bg" +
             number(c->getBackColor()) + (c->getNoWrap() ? " nowrap" : "") + ":" + children(c) +
             "\n";
    }
    return out;
  }
  // A paragraph without a style is written as P-1.
  return "P" + number(p->getStyle() ? p->getStyle()->kind() : -1) + " i" + number(p->getIndent()) +
         ":" + children(p) + "\n";
}

// Seven styles of kinds 0 to 6 in the reader's order (0, 1, 2, 3, 4, 6, 5).
struct Styles {
  // Owns the styles, while ordered only points into it, so a Styles object must live as long as
  // anything that uses those pointers.
  std::vector<std::unique_ptr<vParagraphStyle>> byKind;
  vParagraphStyle* ordered[7];
  Styles() {
    for (uint16_t k = 0; k < 7; ++k) {
      vLogFont lf;
      lf.height = -10;
      // Pushed in order of kind, so that the index into byKind is the kind itself; the loop below
      // depends on it.
      byKind.push_back(std::make_unique<vParagraphStyle>(k, "test", std::make_unique<vFont>(lf),
                                                         vColour(0), vColour(0)));
    }
    // The last two are swapped: ordered[5] is kind 6 and ordered[6] is kind 5.
    const int order[7] = {0, 1, 2, 3, 4, 6, 5};
    for (int i = 0; i < 7; ++i) ordered[i] = byKind[size_t(order[i])].get();
  }
};

using Document = std::vector<std::unique_ptr<vParagraph>>;

// Reads every block of bytes; statuses in *statuses when given.
inline Document read(const std::string& bytes, const Styles& styles,
                     std::vector<int32_t>* statuses = nullptr, bool markersVisible = false) {
  vMemStream in;
  in.writeBlock(bytes.data(), uint32_t(bytes.size()));
  // The write leaves the position at the end, and the reader has to start at the first byte.
  in.seek(0);
  vHtmlReader reader(&in, styles.ordered, markersVisible);
  Document doc;
  for (;;) {
    int32_t status = 0;
    vParagraph* p = reader.next(status);
    // Recorded before the null check, so the status that came with the end is kept too: three
    // paragraphs give four statuses.
    if (statuses) statuses->push_back(status);
    if (!p) break;
    // The document takes ownership of the paragraph.
    doc.emplace_back(p);
  }
  return doc;
}

inline std::string dump(const Document& doc) {
  std::string out;
  for (const auto& p : doc) out += paragraph(p.get());
  return out;
}

} // namespace model_dump
