// Cards: the stored form against hand-written bytes, write/read round trips
// (values, dates, owners, flags, attachments, unknown sections, bodies), the
// body reader's cases, warnings, field anchors, pictures, and the two records
// that travel with document lists.
#include "storage/vscard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "storage/vscardsections.h"
#include "vscard_test_util.h"
#include "common/test_text.h"

using card_test::cp;
using card_test::SchemeTest;

namespace {

// The sections sit inside a single-quoted CONTENT attribute, so this ends just after the opening
// quote and the line break that precedes the first section.
const std::string kHead = "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='\r\n";
// The nameless section [] marks the end of the sections. The closing quote of the attribute, the
// end of the head and one line break follow, and the body starts right after them.
const std::string kTail = "[]\r\n\r\n'></HEAD>\r\n";

using test_text::bytesOf;

// Writing leaves the position at the end, so the stream is rewound for the reader to start at the
// first byte.
std::unique_ptr<vMemStream> memOf(const std::string& data) {
  auto m = std::make_unique<vMemStream>();
  m->write(data.data(), uint32_t(data.size()));
  m->seek(0);
  return m;
}

// A marker text stands for a card without a body, so that case cannot be mistaken for a body of no
// bytes.
std::string bodyOf(vsCard& card) {
  return card.getBody() ? bytesOf(*card.getBody()) : std::string("<none>");
}

// startBody has to come first, because it makes the stream that getBody then returns. The stream
// is rewound so that the card's next use begins at the body's first byte.
void setBody(vsCard& card, const std::string& bytes, int32_t kind = 0) {
  card.startBody(kind);
  card.getBody()->write(bytes.data(), uint32_t(bytes.size()));
  card.getBody()->seek(0);
}

// EXPECT is used since ASSERT cannot stand in a function that returns a value. After a failed
// write the bytes written so far are still returned for the comparison.
std::string stored(vsCard& card) {
  vMemStream out;
  EXPECT_TRUE(card.putHtml(&out));
  return bytesOf(out);
}

// A null value gives an empty list, the same as a value that holds no texts.
std::vector<std::string> texts(vsFieldValue* v) {
  std::vector<std::string> out;
  for (int32_t i = 0; v && i < v->getCount(); ++i) out.emplace_back(v->getValue(i).c_str());
  return out;
}

struct Card : SchemeTest {
  // A card of template 0 with every user field filled.
  void fill(vsCard& card) {
    // A failed ASSERT leaves fill but not the test that called it, so later failures in that test
    // may only follow from this one.
    ASSERT_TRUE(card.loadTemplate(scheme.get(), 0));
    struct Fill {
      int32_t id;
      std::vector<std::string> values;
      std::string owner;
      bool linked;
      std::string attachment;
    };
    // The texts are chosen to collide with the form's own marks: quotes, backslashes, the [] end
    // mark, the closing quote of the head, an equals sign and a leading semicolon. Field 12 is
    // left out so that it keeps the number the template load gave it.
    const Fill fills[] = {
        {1, {"01.01.2001"}, "", false, ""}, // built in: not carried
        {6, {cp("О налогах \"и\" сборах")}, "ann", true, cp("Скан|1.pdf|")},
        {7, {"2"}, "bob", false, ""},
        {8, {cp("Право\\Налоги"), "A\\B"}, cp("Иванов"), true, "a|b|c|d|"},
        {9, {"01.02.2003", "04.05.2006"}, "", false, ""},
        {10,
         {"[]", "\"quoted\"", "'></HEAD>", "x=y", "[MyNotes]", "; no comment"},
         "o=p",
         false,
         ""},
        {11, {"15.03.1988"}, "z", false, ""},
        {13, {"a < b & c"}, "  ", true, ""},
    };
    uint32_t second = 0;
    for (const Fill& f : fills) {
      vsFieldValue* v = card.getValue(f.id);
      ASSERT_NE(v, nullptr) << f.id;
      // Loading a template can already put a default in a value, so the old texts go before the
      // new ones are added.
      v->clearValues();
      for (const std::string& t : f.values) v->addValue(t.c_str());
      v->setOwner(f.owner.c_str());
      v->setLinked(f.linked);
      v->setAttachment(f.attachment.c_str());
      // Every date differs, so a date stored under the wrong field shows up. Field 6 is second in
      // the table and gets 07.07.2010 06:30:02; field 13 is eighth and gets 14.02.2010 13:30:08.
      v->setDate(vDateTime(2010, 1 + f.id % 12, 1 + f.id, f.id, 30, int32_t(++second)));
    }
    // The body's value carries just an owner, an attachment and a date here. The body's bytes live
    // in the card's own stream and are set with setBody.
    vsFieldValue* b = card.getValue(vsFieldBody);
    b->setOwner("ed");
    b->setAttachment("body|77.BODY|");
    b->setDate(vDateTime(2020, 1, 2, 3, 4, 5));
  }
};

} // namespace

TEST_F(Card, StoredFormMatchesHandWrittenBytes) {
  vsCard card(1234);
  ASSERT_TRUE(card.loadTemplate(scheme.get(), 1));
  // Template 1 lists two fields, DocText and Note, so a card of it has exactly these two values.
  ASSERT_EQ(card.getValues().getCount(), 2);
  vsFieldValue* note = card.getValue(13);
  note->addValue("x < y");
  note->setOwner("ann");
  note->setLinked(true);
  note->setDate(vDateTime(2007, 6, 5, 8, 9, 10));
  vsFieldValue* body = card.getValue(vsFieldBody);
  body->setOwner("ed");
  body->setAttachment("body|1.BODY|");
  body->setDate(vDateTime(2020, 1, 2, 3, 4, 5));
  setBody(card, "<P>text");

  // The order is part of what is checked: Note stands before DocText although the template lists
  // DocText first, and the keys within a section are in alphabetical order. Note's empty
  // attachment gives no line, and DocText has neither Count nor Linked.
  const std::string golden = kHead +
                             "[Template]\r\n"
                             "ID=1\r\n"
                             "\r\n"
                             "[Note]\r\n"
                             "Count=1\r\n"
                             "Linked=True\r\n"
                             "Modify=05.06.2007 08:09:10\r\n"
                             "Owner=ann\r\n"
                             "Value1=x < y\r\n"
                             "\r\n"
                             "[DocText]\r\n"
                             "Attachment=body|1.BODY|\r\n"
                             "Modify=02.01.2020 03:04:05\r\n"
                             "Owner=ed\r\n"
                             "\r\n" +
                             kTail + "<P>text";
  EXPECT_EQ(stored(card), golden);
  // The body is left at its start and a second write gives the same bytes.
  EXPECT_EQ(card.getBody()->getPosition(), 0);
  EXPECT_EQ(stored(card), golden);
  // Sections written beforehand into a memory stream (as the store archives
  // them) give the same form.
  vMemStream sections(256, 256);
  ASSERT_TRUE(card.writeSections(&sections));
  vMemStream out;
  // The sections stream is handed over just as writeSections left it; the caller does not rewind
  // it.
  ASSERT_TRUE(card.putHtml(&out, &sections));
  EXPECT_EQ(bytesOf(out), golden);
}

TEST_F(Card, WrittenAndReadBackIsEqual) {
  vsCard a(1001);
  fill(a);
  // The two line breaks are treated differently on reading: the one between </B> and <P> is
  // dropped, the one inside the text is kept.
  const std::string body = "<P ALIGN=CENTER><B>" + cp("Закон") + "</B>\r\n<P>line one\r\nline two";
  setBody(a, body);
  const std::string form = stored(a);

  vsCard b;
  auto in = memOf(form);
  // Loading with the check on passes without warnings because fill gave the required field 10 its
  // values.
  ASSERT_TRUE(b.load(scheme.get(), in.get(), true)) << b.getCode();
  EXPECT_EQ(b.getWarnings().getCount(), 0);
  ASSERT_EQ(b.getValues().getCount(), a.getValues().getCount());
  for (int32_t i = 0; i < a.getValues().getCount(); ++i) {
    vsFieldValue* x = a.getValues().item(i);
    vsFieldValue* y = b.getValues().item(i);
    const int32_t id = x->getField()->getId();
    ASSERT_EQ(y->getField(), x->getField());
    // Ids below the body field's stay out of the stored form. Field 1 was filled with a date, yet
    // after loading its value object exists and holds no text. Field 6 lies above that limit and
    // is compared in full.
    if (id < vsFieldBody) {
      EXPECT_EQ(y->getCount(), 0) << id; // built-in values are not carried
      continue;
    }
    EXPECT_EQ(y->getDate(), x->getDate()) << id;
    EXPECT_STREQ(y->getAttachment().c_str(), x->getAttachment().c_str()) << id;
    // Field 13's owner is two spaces, so it comes back empty. Comparing with the untrimmed owner
    // would fail there.
    vString owner(x->getOwner());
    owner.trim(); // a line holds its value trimmed
    EXPECT_STREQ(y->getOwner().c_str(), owner.c_str()) << id;
    // The section of the body has no text values and no Linked line, so the remaining comparisons
    // do not apply to it.
    if (id == vsFieldBody) continue;
    EXPECT_EQ(texts(y), texts(x)) << id;
    EXPECT_EQ(y->isLinked(), x->isLinked()) << id;
  }
  // The loop has already matched field 12 in both cards; this pins the text itself. The counter
  // file holds 7, which format N-# with length 3 turns into N-007.
  EXPECT_STREQ(b.getValue(12)->getValue(0).c_str(), "N-007"); // the counter's default
  EXPECT_EQ(b.getBodyKind(), 0);
  // Control characters between the leading tags go; text keeps its bytes.
  EXPECT_EQ(bodyOf(b), "<P ALIGN=CENTER><B>" + cp("Закон") + "</B><P>line one\r\nline two");
  // Written again, the card gives the same form.
  EXPECT_EQ(stored(b), "" + form.substr(0, form.size() - body.size()) + bodyOf(b));
}

TEST_F(Card, UnknownSectionsSurviveBuiltInOnesGo) {
  // Three kinds of content are mixed: MyNotes belongs to no field, WrdName is a built-in field's
  // section, and Note is a user field with a key that fields do not use.
  const std::string form = kHead +
                           "[Template]\r\nID=0\r\n\r\n"
                           "[MyNotes]\r\nb=2\r\na='quoted here'\r\n\r\n"
                           "[WrdName]\r\nCount=1\r\nValue1=x\r\n\r\n"
                           "[Note]\r\nCount=1\r\nValue1=note\r\nExtra=kept?\r\n\r\n" +
                           kTail;
  vsCard card;
  auto in = memOf(form);
  ASSERT_TRUE(card.load(scheme.get(), in.get(), false));
  // Nothing follows the head's line break, so no body stream is made at all.
  EXPECT_EQ(card.getBody(), nullptr);
  EXPECT_STREQ(card.getValue(13)->getValue(0).c_str(), "note");
  const std::string out = stored(card);
  // An unknown section keeps its keys and values but not its exact bytes: a now stands before b,
  // and the single quotes have become double ones.
  EXPECT_NE(out.find("[MyNotes]\r\na=\"quoted here\"\r\nb=2\r\n\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("[WrdName]"), std::string::npos) << out;
  // A field's own section is rewritten from its value: keys it does not
  // know go with it.
  EXPECT_EQ(out.find("Extra"), std::string::npos) << out;
  // With no body, the form has to end exactly with the tail.
  EXPECT_TRUE(out.size() > kTail.size() &&
              out.compare(out.size() - kTail.size(), kTail.size(), kTail) == 0);
}

TEST_F(Card, LineBreaksInValuesCannotBreakTheForm) {
  vsCard a(5);
  fill(a);
  a.getValue(13)->clearValues();
  // Each CR and each LF is stored as a space, which gives two spaces per line break. Kept as they
  // are, they would put [] on a line of its own, where it would end the sections early.
  a.getValue(13)->addValue("one\r\n[]\r\n'></HEAD>two");
  a.getValue(6)->setOwner("x\ny");
  setBody(a, "<P>after");
  const std::string form = stored(a);
  vsCard b;
  auto in = memOf(form);
  ASSERT_TRUE(b.load(scheme.get(), in.get(), true));
  EXPECT_STREQ(b.getValue(13)->getValue(0).c_str(), "one  []  '></HEAD>two");
  EXPECT_STREQ(b.getValue(6)->getOwner().c_str(), "x y");
  // Field 10 holds [] and '></HEAD> as well. They do no harm there, since each follows its ValueN=
  // on the same line.
  EXPECT_EQ(texts(b.getValue(10)), texts(a.getValue(10)));
  EXPECT_EQ(bodyOf(b), "<P>after");
}

TEST_F(Card, ReadingBodies) {
  struct Case {
    const char* name;
    std::string after; // bytes after the sections
    bool loads;
    std::string body; // "<none>" without a body
    int32_t kind;
  };
  // Unlike kTail this has no line break after the head, so each case decides what comes next.
  const std::string end = "[]\r\n\r\n'></HEAD>";
  // The first A tag settles two things. HREF in it gives kind 1, while NAME, or no such tag, gives
  // kind 0. Up to that tag, control bytes standing alone between two tags are dropped; after it
  // they stay. In the named anchor case the line break before <A NAME=y> therefore goes and the
  // one behind it remains.
  const Case cases[] = {
      {"text after the last tag is kept", end + "\r\n<P>text", true, "<P>text", 0},
      {"only tags: no body", end + "\r\n<P><B>\r\n</B>", true, "<none>", 0},
      {"ends after the head", end, true, "<none>", 0},
      {"ends after the head line break", end + "\r\n", true, "<none>", 0},
      {"ends inside the head", "[]\r\n\r\n'>", true, "<none>", 0},
      {"hyperlink first", end + "<P>a<A HREF=\"x\">\r\nb</A>\r\n<A NAME=y>", true,
       "<P>a<A HREF=\"x\">\r\nb</A>\r\n<A NAME=y>", 1},
      {"named anchor first", end + "<P>\r\n<A NAME=y>\r\n<A HREF=x>t", true,
       "<P><A NAME=y>\r\n<A HREF=x>t", 0},
      {"small letters", end + "<p>t<a href=x>", true, "<p>t<a href=x>", 1},
      {"tag cut off by the end", end + "<P>text<B", true, "<P>text<B", 0},
      {"control bytes inside text kept", end + "<P>a\tb\r\nc<I>\r\n\x01<B>d", true,
       "<P>a\tb\r\nc<I><B>d", 0},
      {"no head end tag: tokens up to the first tag dropped", "[]\r\n\r\n'>lead<P>text", true,
       "text", 0},
  };
  for (const Case& c : cases) {
    vsCard card;
    // Template 1 lacks the required field 10, so the check finds nothing to complain about and the
    // cases depend on the body alone.
    auto in = memOf(kHead + "[Template]\r\nID=1\r\n\r\n" + c.after);
    EXPECT_EQ(card.load(scheme.get(), in.get(), true), c.loads) << c.name;
    EXPECT_EQ(bodyOf(card), c.body) << c.name;
    EXPECT_EQ(card.getBodyKind(), c.kind) << c.name;
    if (card.getBody()) {
      EXPECT_EQ(card.getBody()->getPosition(), 0) << c.name;
    }
  }
}

TEST_F(Card, MissingCardAndBadValuesAreReported) {
  // No section at all: with check, erDocLoad "Нет карты".
  {
    vsCard card;
    // Text without any section is not taken for a body either: the load stops before values or a
    // body are made.
    auto in = memOf("just a text\r\n<P>body");
    EXPECT_FALSE(card.load(scheme.get(), in.get(), true));
    EXPECT_EQ(card.getCode(), uint32_t(erDocLoad));
    EXPECT_STREQ(card.getText(), cp("Нет карты").c_str());
    ASSERT_EQ(card.getWarnings().getCount(), 1);
    EXPECT_EQ(card.getValues().getCount(), 0);
    EXPECT_EQ(card.getBody(), nullptr);
  }
  // Without check the card simply has no values.
  {
    vsCard card;
    auto in = memOf("");
    EXPECT_FALSE(card.load(scheme.get(), in.get(), false));
    EXPECT_FALSE(card.isError());
    EXPECT_EQ(card.getValues().getCount(), 0);
  }
  // A required field left empty and a bad date: warnings with the fields'
  // names; the card has no body then.
  {
    vsCard card;
    auto in =
        memOf(kHead + "[Template]\r\nID=0\r\n\r\n[Dt]\r\nCount=1\r\nValue1=31.02.2001\r\n\r\n" +
              kTail + "<P>text");
    EXPECT_FALSE(card.load(scheme.get(), in.get(), true));
    EXPECT_EQ(card.getCode(), uint32_t(erDocLoad));
    // The warnings come in field order: field 9 because 31.02.2001 is no calendar date, then field
    // 10 because its section is absent.
    ASSERT_EQ(card.getWarnings().getCount(), 2);
    vStatus* first = card.getWarnings().getItem(0);
    EXPECT_EQ(first->getCode(), uint32_t(erCardFieldValue));
    EXPECT_STREQ(first->getText(), cp("Дата принятия").c_str());
    EXPECT_STREQ(card.getWarnings().getItem(1)->getText(), cp("Обязательное").c_str());
    EXPECT_EQ(card.getBody(), nullptr);
    // The same card without checking loads with its body.
    vsCard lax;
    // The first load has moved the position, so the same stream must be rewound before it is read
    // again.
    in->seek(0);
    EXPECT_TRUE(lax.load(scheme.get(), in.get(), false));
    EXPECT_EQ(bodyOf(lax), "<P>text");
  }
  // A count far beyond the lines of the section reads no more values than
  // the section has lines (missing ones are empty).
  {
    vsCard card;
    // The section has three lines, Count, Value1 and Value2, so the count of 2000000000 is cut to
    // three values. There is no Value3 line, hence the empty last text.
    auto in = memOf(
        kHead +
        "[Template]\r\nID=0\r\n\r\n[Need]\r\nCount=2000000000\r\nValue1=a\r\nValue2=b\r\n\r\n" +
        kTail);
    EXPECT_TRUE(card.load(scheme.get(), in.get(), false));
    EXPECT_EQ(texts(card.getValue(10)), (std::vector<std::string>{"a", "b", ""}));
  }
}

TEST(CardObject, WarningsStopAtOneHundred) {
  vsCard card;
  // Each warning carries its index as its value. Finding 99 in the last kept item shows that the
  // first hundred stay and the later fifty are dropped.
  for (int i = 0; i < 150; ++i) card.addWarning(vStatus(erDocStructure, nullptr, i));
  EXPECT_EQ(card.getWarnings().getCount(), vsCard::maxWarnings);
  // Adding a warning also puts the card itself into the erDocLoad state, here without a text.
  EXPECT_EQ(card.getCode(), uint32_t(erDocLoad));
  EXPECT_EQ(card.getText(), nullptr);
  EXPECT_EQ(card.getWarnings().getItem(99)->getValue(), 99);
}

TEST_F(Card, TemplateUsesAndTemporaryFile) {
  vsTemplate* letter = nullptr;
  // The template is looked up by its number, since its position in the scheme need not be the
  // same.
  for (int32_t i = 0; i < scheme->getCount(); ++i)
    if (scheme->item(i)->getNumber() == 1) letter = scheme->item(i);
  ASSERT_NE(letter, nullptr);
  const std::string temp = dir / "card.tmp";
  // The file has to exist beforehand, or its absence at the end would prove nothing.
  storage_test::writeFile(temp, "x");
  {
    vsCard card;
    ASSERT_TRUE(card.loadTemplate(scheme.get(), 1));
    EXPECT_EQ(card.getTemplate(), letter);
    EXPECT_EQ(letter->getUsers(), 1);
    // Loading the template a card already has must not count as a second use, or the count would
    // not return to zero later.
    ASSERT_TRUE(card.loadTemplate(scheme.get(), 1));
    EXPECT_EQ(letter->getUsers(), 1);
    // Loading a card of template 0 gives template 1 back.
    auto in = memOf(kHead + "[Template]\r\nID=0\r\n\r\n" + kTail);
    ASSERT_TRUE(card.load(scheme.get(), in.get(), false));
    EXPECT_EQ(letter->getUsers(), 0);
    ASSERT_TRUE(card.loadTemplate(scheme.get(), 1));
    EXPECT_EQ(letter->getUsers(), 1);
    // A number no template has gives template 0.
    vsCard other;
    ASSERT_TRUE(other.loadTemplate(scheme.get(), 42));
    EXPECT_EQ(other.getTemplate()->getNumber(), 0);
    // The card takes over removal of this file. When the block ends, its destructor deletes the
    // file and gives up its use of the template.
    card.setTempFile(temp.c_str());
  }
  EXPECT_EQ(letter->getUsers(), 0);
  EXPECT_FALSE(storage_test::fileExists(temp));
}

TEST_F(Card, LinkedValuesGoToTheListedDocuments) {
  vsCard card(7);
  fill(card);
  // Only changed values are passed on. Field 7 is left unmarked, so its anchor naming document 500
  // adds nothing.
  card.getValue(9)->setChanged(true);
  card.getValue(11)->setChanged(true);
  // The list 100,102-103 names three documents, the range including both ends. Tags in small
  // letters count too. The last anchor has no closing tag, so document 400 is left out, which
  // leaves four documents.
  setBody(card,
          "<P><A VFIELD=9=100,102-103>old</A> <A VFIELD=7=500>k</A>"
          "<a vfield=11=300>x</a><A VFIELD=11=400>never closed");
  vsDocValuesList collector;
  card.collectLinkedValues(&collector);
  ASSERT_EQ(collector.getCount(), 4);
  const uint32_t docs[] = {100, 102, 103, 300};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(collector.item(i)->getDocNo(), docs[i]);
  // Each listed document receives all texts of the field, not one text per document.
  EXPECT_EQ(texts(collector.findDoc(102)->findByField(9)),
            (std::vector<std::string>{"01.02.2003", "04.05.2006"}));
  EXPECT_EQ(collector.findDoc(300)->findByField(11)->getCount(), 1);
  EXPECT_EQ(card.getBody()->getPosition(), 0);
}

TEST_F(Card, RefreshingAnchors) {
  const vDateTime when(2022, 3, 4, 5, 6, 7);
  struct Case {
    const char* name;
    std::string body;
    std::string after;
    std::vector<int32_t> linked;
    std::vector<uint32_t> collected;
  };
  // The linked flags are rebuilt from the anchors found: fill sets them for 6, 8 and 13, and the
  // first case ends with 7 and 13. Field 7 keeps its anchor text and passes on no document because
  // its date is not the given one, and 99 matches no field. In the unclosed case the first anchor
  // still links field 13 and passes on document 5.
  const Case cases[] = {
      {"anchor of a value modified then: new text, escaped",
       "<P><A VFIELD=13=2000,2001>old text</A> and <A VFIELD=7=9>keep</A><A VFIELD=99>x</A>.",
       "<P><A VFIELD=13=2000,2001>a &lt; b &amp; c</A> and <A VFIELD=7=9>keep</A><A "
       "VFIELD=99>x</A>.",
       {7, 13},
       {2000, 2001}},
      {"two anchors of one value",
       "<A VFIELD=13>1</A>-<A VFIELD=13>2</A>",
       "<A VFIELD=13>a &lt; b &amp; c</A>-<A VFIELD=13>a &lt; b &amp; c</A>",
       {13},
       {}},
      {"no closing tag: body kept",
       "<P><A VFIELD=13=5>one</A><A VFIELD=13=6>two",
       "<P><A VFIELD=13=5>one</A><A VFIELD=13=6>two",
       {13},
       {5}},
      {"opening tag cut off", "<P>x<A VFIELD=13", "<P>x<A VFIELD=13", {}, {}},
      {"no anchors", "<P>plain", "<P>plain", {}, {}},
  };
  for (const Case& c : cases) {
    vsCard card(3);
    fill(card);
    card.getValue(13)->setDate(when);
    // An older body date makes it visible whether the refresh moved the date to the given moment.
    card.getValue(vsFieldBody)->setDate(vDateTime(2000, 1, 1));
    card.getValue(6)->setLinked(true); // cleared: no anchor
    setBody(card, c.body);
    vsDocValuesList collector;
    card.refreshFieldAnchors(when, &collector);
    EXPECT_EQ(bodyOf(card), c.after) << c.name;
    EXPECT_EQ(card.getBody()->getPosition(), 0) << c.name;
    std::vector<int32_t> linked;
    for (int32_t i = 0; i < card.getValues().getCount(); ++i)
      if (card.getValues().item(i)->isLinked())
        linked.push_back(card.getValues().item(i)->getField()->getId());
    EXPECT_EQ(linked, c.linked) << c.name;
    std::vector<uint32_t> collected;
    for (int32_t i = 0; i < collector.getCount(); ++i)
      collected.push_back(collector.item(i)->getDocNo());
    EXPECT_EQ(collected, c.collected) << c.name;
    // The cut-off tag also contains VFIELD=13 but links nothing, so the second condition excludes
    // it. The unclosed case does count: its bytes stay the same, yet the body gets the new date.
    const bool touched = c.body.find("VFIELD=13") != std::string::npos && c.linked.size() > 0;
    EXPECT_EQ(card.getBodyDate() == when, touched) << c.name;
  }
}

TEST_F(Card, PictureNamesAndBodyReferences) {
  vsCard card(12345);
  EXPECT_EQ(card.collectPictureNames(), nullptr);
  vString name, file;
  EXPECT_FALSE(card.isBodyRef(name, file)); // no value for field 5

  // Names are taken from double-quoted sources that start with a slash and have another one before
  // the name. That excludes ole, rel/1.gif, /only, the single-quoted source and the one cut off by
  // the end. 12.GIF repeats 12.gif because letter case is ignored.
  setBody(card,
          "<IMG SRC=\"/galery/12.gif\"><img src=\"ole\"><IMG SRC=\"rel/1.gif\">"
          "<IMG SRC=\"//x/13.GIF\"><IMG SRC=\"/galery/12.GIF\"><IMG SRC=\"/only\">"
          "<IMG SRC='/q/4.gif'><IMG SRC=\"/g/9.gif");
  auto names = card.collectPictureNames();
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->getCount(), 2);
  EXPECT_STREQ(names->item(0)->c_str(), "12.gif");
  EXPECT_STREQ(names->item(1)->c_str(), "13.GIF");
  EXPECT_EQ(card.getBody()->getPosition(), 0);

  struct Case {
    const char* attachments;
    bool isRef;
    const char* name;
    const char* file;
  };
  // The first name and file pair decides: its file must end in .BODY, in any letter case. Name and
  // file are filled from that pair even when the answer is false, and are emptied for an empty
  // list.
  const Case cases[] = {
      {"text|77.BODY|scan|1.pdf|", true, "text", "77.BODY"},
      {"text|77.body|", true, "text", "77.body"},
      {"a|b.txt|", false, "a", "b.txt"},
      {"", false, "", ""},
  };
  // The template is loaded this late because the isBodyRef check above needs a card without
  // values.
  ASSERT_TRUE(card.loadTemplate(scheme.get(), 0));
  for (const Case& c : cases) {
    card.getValue(vsFieldBody)->setAttachment(c.attachments);
    EXPECT_EQ(card.isBodyRef(name, file), c.isRef) << c.attachments;
    EXPECT_STREQ(name.c_str(), c.name) << c.attachments;
    EXPECT_STREQ(file.c_str(), c.file) << c.attachments;
    // A list record keeps the same attachment text and has to give the same answers as the card.
    vsDocInfo info;
    info.attachments.assign(c.attachments);
    EXPECT_EQ(info.isBodyRef(name, file), c.isRef) << c.attachments;
  }
  card.getValue(vsFieldBody)->setAttachment("text|77.BODY|");
  card.getValue(6)->setAttachment("n|f|");
  // The lists are joined in field order, the body's first. Each pair ends with its own bar, so no
  // separator is needed between them.
  EXPECT_STREQ(card.collectAttachments().c_str(), "text|77.BODY|n|f|");

  // The folder is the number divided by 1000, so 12345 goes to 12. A slash at the end of the root
  // makes no difference.
  EXPECT_STREQ(card.getSourcePath("/m/src").c_str(), "/m/src/12/12345.sdf");
  EXPECT_STREQ(card.getSourcePath("/m/src/").c_str(), "/m/src/12/12345.sdf");
}

TEST(SortSpec, ClearedIsEmptyAndStreamFormIsHandWritten) {
  vsSortSpec spec;
  EXPECT_TRUE(spec.isEmpty());
  // A cleared order has reverse set to 1, yet it counts as empty; reverse and sortOnShow play no
  // part in that.
  EXPECT_EQ(spec.reverse, 1);
  spec.orderFlag = 3;
  EXPECT_FALSE(spec.isEmpty()); // the order flag alone makes it non-empty
  spec.orderFlag = 0;
  spec.sortOnShow = 1;
  spec.reverse = 0;
  EXPECT_TRUE(spec.isEmpty());
  spec.setField(0, 7);
  spec.setField(2, -2);
  // Levels run from 0 to 2. Setting level 3 is ignored and reading it gives 0, so the count stays
  // at two.
  spec.setField(3, 99); // no such level
  EXPECT_EQ(spec.countFields(), 2);
  EXPECT_EQ(spec.getField(3), 0);
  spec.setFileName("s.lst");

  vMemStream out;
  ASSERT_TRUE(spec.put(&out));
  // The length is given explicitly because the bytes contain zeros, at which a plain literal would
  // end. Six numbers of 4 bytes, a 4-byte length and 5 letters make 33, with the low byte first in
  // each number.
  const std::string golden(
      "\x07\x00\x00\x00" // level 1: field 7
      "\x00\x00\x00\x00" // level 2: none
      "\xFE\xFF\xFF\xFF" // level 3: -2
      "\x00\x00\x00\x00" // reverse
      "\x00\x00\x00\x00" // orderFlag
      "\x01\x00\x00\x00" // sortOnShow
      "\x05\x00\x00\x00"
      "s.lst",
      33);
  EXPECT_EQ(bytesOf(out), golden);
  out.seek(0);
  vsSortSpec back;
  ASSERT_TRUE(back.get(&out));
  EXPECT_EQ(back.getField(0), 7);
  EXPECT_EQ(back.getField(2), -2);
  EXPECT_EQ(back.sortOnShow, 1);
  EXPECT_EQ(back.reverse, 0);
  EXPECT_STREQ(back.getFileName().c_str(), "s.lst");
  back.clear();
  EXPECT_TRUE(back.isEmpty());
  EXPECT_EQ(back.reverse, 1);
}

TEST(DocInfo, SourcePathMarkersAndStreamForm) {
  vsDocInfo info;
  info.setSourcePathFor(12345);
  // The record's path is relative and uses a backslash, whereas the card's getSourcePath joins a
  // root with forward slashes.
  EXPECT_STREQ(info.sourcePath.c_str(), "12\\12345.sdf");

  const uint32_t oldStart = vLongSet::getStart();
  // The start number is shared by all long sets, so the old one is kept and put back at the end.
  vLongSet::setStart(1000);
  // Markers below the start number are held shifted by it.
  info.setMember(0, true);
  info.setMember(5, true);
  info.setMember(5000, true);
  info.setMember(0, false);
  EXPECT_FALSE(info.hasMember(0));
  EXPECT_TRUE(info.hasMember(5));
  // With the start at 1000, marker 5 is held as 1005. Callers of hasMember keep using 5.
  EXPECT_TRUE(info.markers.contains(1005));

  info.requester = -1;
  info.docNo = 0x01020304;
  info.length = 9;
  info.status = 0xABCD;
  info.moduleId = 77;
  info.attachments.assign("a|b|");
  info.name.assign(cp("Документ").c_str());
  vMemStream out;
  ASSERT_TRUE(info.put(&out));
  // The status takes 2 bytes and the other numbers 4 each: 18 bytes up to moduleId, then a 4-byte
  // length and the 4 letters, 26 in all.
  const std::string prefix(
      "\xFF\xFF\xFF\xFF" // requester
      "\x04\x03\x02\x01" // docNo
      "\x09\x00\x00\x00" // length
      "\xCD\xAB"         // status
      "\x4D\x00\x00\x00" // moduleId
      "\x04\x00\x00\x00"
      "a|b|",
      26);
  const std::string bytes = bytesOf(out);
  EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
  out.seek(0);
  vsDocInfo back;
  ASSERT_TRUE(back.get(&out));
  EXPECT_EQ(back.requester, -1);
  EXPECT_EQ(back.docNo, 0x01020304u);
  EXPECT_EQ(back.status, 0xABCD);
  EXPECT_EQ(back.moduleId, 77);
  EXPECT_STREQ(back.name.c_str(), cp("Документ").c_str());
  EXPECT_STREQ(back.sourcePath.c_str(), "12\\12345.sdf");
  EXPECT_TRUE(back.hasMember(5));
  EXPECT_TRUE(back.hasMember(5000));
  EXPECT_FALSE(back.hasMember(6));
  // Cut short, the record does not read.
  vMemStream cut;
  // Twenty bytes end inside the length of the attachments, which occupies bytes 18 to 21.
  cut.write(bytes.data(), 20);
  cut.seek(0);
  EXPECT_FALSE(back.get(&cut));
  back.clear();
  EXPECT_TRUE(back.name.isEmpty());
  EXPECT_EQ(back.markers.getCount(), 0);
  vLongSet::setStart(oldStart);
}

// The rights travel among a document's members as the right bits' values
// (edit 0x20000, copy 0x200000) beside the small kinds (card, text): all of
// them read back from the record's stream form.
TEST(DocInfo, RightMembersTravelBesideTheKinds) {
  vsDocInfo info;
  // The members lie far apart, from 2 up to 0x200000, so the stored set has to cope with small and
  // large numbers together.
  for (int32_t member : {2, 5, int32_t(vsRightEdit), int32_t(vsRightCopy)})
    info.setMember(member, true);
  vMemStream out;
  ASSERT_TRUE(info.put(&out));
  out.seek(0);
  vsDocInfo back;
  ASSERT_TRUE(back.get(&out));
  for (int32_t member : {2, 5, int32_t(vsRightEdit), int32_t(vsRightCopy)})
    EXPECT_TRUE(back.hasMember(member)) << std::hex << member;
  // A member that was not set must stay absent, which rules out a set that answers yes to
  // everything.
  EXPECT_FALSE(back.hasMember(1));
}
