// The edit session without a window: the bytes of requests 26 and 104 built
// by hand from their layouts, the close question over every kind of source,
// a stored-document file written through a temporary file (failures at the
// write, the sync and the rename keep the old file and the marks), a file
// that is not a card, and the modify log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "docwindows/vdocedit.h"
#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "shell/vmessagebox.h"
#include "storage/vscard.h"
#include "storage/vscard_test_util.h"

using card_test::cp;

namespace {

// Little-endian byte writer for the expected forms.
struct Bytes {
  std::string b;
  // The writers return the object itself, so an expected form reads as one chain in the order of
  // its bytes. u8(1).u32(42) gives the five bytes 01 2A 00 00 00.
  Bytes& u8(uint8_t v) {
    b += char(v);
    return *this;
  }
  Bytes& u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) b += char((v >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& u32(uint32_t v) {
    // The lowest byte goes first whatever the byte order of the machine, because the value is
    // shifted and not copied from memory: 4096 becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  // A text is its length in four bytes and then its characters, with no terminating zero: str("a")
  // gives 01 00 00 00 61.
  Bytes& str(const std::string& s) { return u32(uint32_t(s.size())).raw(s); }
};

// The bytes are taken with their counted size, since the forms contain zeros that would cut a
// plain C string short. A put that fails is recorded against the running test, but the function
// still returns what was written so far.
std::string serialised(vPrmList& list) {
  vMemStream out;
  EXPECT_TRUE(list.put(&out));
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

// A request as the session handed it over. The list is kept alive here so that a test can still
// read its items after the session has moved on.
struct Request {
  uint32_t code;
  std::unique_ptr<vPrmList> list;
};

// Plays the window and the server for a session. Whatever the session asks for is recorded, and
// nothing is answered by itself: a request stays on its way until the test calls onAnswer, so a
// test can check the state between any two steps.
class Port : public vDocEditPort {
 public:
  explicit Port(vsScheme* s) : schemeOf(s) {}
  bool request(uint32_t code, vPrmList* list) override {
    // The port becomes the owner of the raw list here; clearing sent therefore also deletes the
    // lists recorded so far.
    sent.push_back({code, std::unique_ptr<vPrmList>(list)});
    return true;
  }
  int32_t messageBox(const char* text, uint32_t flags) override {
    boxes.push_back(text);
    boxFlags.push_back(flags);
    // Prepared answers are used up in the order the boxes appear, and a box beyond them gets
    // vIdOk. With one answer prepared, a close question takes it and an error box that follows
    // gets OK.
    return answers.empty() ? vIdOk : popAnswer();
  }
  bool askSavePath(vString& path) override {
    ++saveDialogs;
    // An empty savePath plays a user who leaves the dialog without choosing a file; the dialog is
    // counted in that case too.
    if (savePath.empty()) return false;
    path.assign(savePath.c_str());
    return true;
  }
  void closeFrame() override { ++closes; }
  void resumeClose() override { ++resumed; }
  void sourceRefused() override { ++refused; }
  vString documentTitle() override { return vString(cp("Новый документ").c_str()); }
  vString login() override { return vString("editor"); }
  // A fixed time, so that whatever a save stamps with it is the same on every run.
  vDateTime now() override { return vDateTime(2026, 12, 16, 10, 30, 0); }
  int32_t moduleId() override { return 77; }
  vsScheme* scheme() override { return schemeOf; }
  vString moduleFolder() override { return vString(folder.c_str()); }
  vString moduleName() override { return vString(cp("Архив").c_str()); }
  bool mayLoadIntoModule() override { return mayLoad; }
  void loadIntoModule() override { ++loads; }
  bool storeCardEdits(vsCard& card) override {
    // Without a callback the card goes on into the save unedited. A callback that returns false
    // stops the save.
    if (!cardEdit) return true;
    return cardEdit(card);
  }

  // Must not be called with no answers left, as front() of an empty vector is undefined;
  // messageBox checks this first.
  int32_t popAnswer() {
    int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  // The codes keep the order of sending, so a comparison also proves that a save (26) went out
  // before its unlock (55).
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> c;
    for (const Request& r : sent) c.push_back(r.code);
    return c;
  }

  // Borrowed from the fixture, which has to outlive the port.
  vsScheme* schemeOf;
  std::vector<Request> sent;
  std::vector<std::string> boxes;
  std::vector<uint32_t> boxFlags;
  std::vector<int32_t> answers;
  std::string savePath;
  std::string folder;
  std::function<bool(vsCard&)> cardEdit;
  bool mayLoad = false;
  int saveDialogs = 0, closes = 0, resumed = 0, refused = 0, loads = 0;
};

// The answer item of 26: u32 n, then the statuses.
vPrm statusAnswer(const std::vector<std::string>& errors) {
  vMemStream s;
  // With no errors the item is only the count 0, which is how a test plays a save that succeeded.
  // With one text it is the count 1 followed by that status.
  s.writeInt(uint32_t(errors.size()));
  for (const std::string& e : errors) {
    vStatus st;
    st.setError(erFileWrite, e.c_str());
    st.put(&s);
  }
  uint32_t size = 0;
  void* data = s.detach(&size);
  return vPrm(data, size);
}

// Adds stored cards and a played lock answer to the scheme and the scratch folder of the base
// fixture.
class DocEdit : public card_test::SchemeTest {
 protected:
  std::string readAll(const std::string& p) { return storage_test::readFile(p); }
  // The stored form of a card of the letter template with a note.
  std::string storedLetter(const char* note) {
    vsCard c(0);
    EXPECT_TRUE(c.loadTemplate(scheme.get(), 1));
    // Field 13 is the one these tests edit and read back. If the template had no such field, the
    // card would be stored without the note.
    if (vsFieldValue* v = c.getValue(13)) v->addValue(cp(note).c_str());
    vMemStream out;
    EXPECT_TRUE(c.putHtml(&out));
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
  }
  // The stored letter with a note comes as the answer of the edit lock (23).
  void answerLock(vDocEditSession& s, const char* note) {
    vMemStream stored;
    const std::string bytes = storedLetter(note);
    stored.writeBlock(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position at the end; without going back to the start there would be
    // nothing to split into answer items.
    stored.seek(0);
    vPrmList answer;
    answer.appendStream(&stored);
    for (int32_t i = 0; i < answer.getCount(); ++i) s.onAnswer(23, answer.getPrm(i));
    // The items carry the content and a null item ends the answer. The same pairing holds for 26
    // and 104, while the tests answer 55 with the end alone.
    s.onAnswer(23, nullptr);
  }
};

} // namespace

TEST(DocEditRequests, PutSourceIsTheNumberAndTheCardInBlocksOf4096) {
  std::string card(5000, 'x');
  // A repeating alphabet makes a shifted or swapped block show up. 4096 leaves the remainder 14
  // when divided by 26, so the second block has to begin with 'o' and not with 'a'.
  for (size_t i = 0; i < card.size(); ++i) card[i] = char('a' + i % 26);
  vMemStream in;
  in.writeBlock(card.data(), uint32_t(card.size()));
  in.seek(0);
  std::unique_ptr<vPrmList> list(vMakePutSourceRequest(42, &in));
  ASSERT_TRUE(list);
  Bytes want;
  // The list holds four items: the document number, the number of blocks, and two blocks, as 5000
  // bytes split into 4096 and 904. The byte before each item is its type, 1 before a plain number
  // and 2 before a length with its bytes.
  want.u32(4);
  want.u8(1).u32(42);
  want.u8(1).u32(2);
  want.u8(2).u32(4096).raw(card.substr(0, 4096));
  want.u8(2).u32(904).raw(card.substr(4096));
  EXPECT_EQ(serialised(*list), want.b);

  // An empty card: the count 0 and no block.
  vMemStream empty;
  std::unique_ptr<vPrmList> none(vMakePutSourceRequest(7, &empty));
  ASSERT_TRUE(none);
  // The leading 2 counts the items of the list, the number and the block count; the closing 0 is
  // that block count.
  EXPECT_EQ(serialised(*none), Bytes().u32(2).u8(1).u32(7).u8(1).u32(0).b);
}

TEST_F(DocEdit, ModifyCardsCarriesOnlyDatedFieldsAboveTheBody) {
  vsCard c(0);
  ASSERT_TRUE(c.loadTemplate(scheme.get(), 0));
  const vDateTime when(2026, 1, 2, 3, 4, 5);
  // 3: a built-in field, dated: stays home. 7: dated and changed. 10:
  // dated, two texts, not marked changed. 13: not dated.
  c.getValue(3)->addValue("w");
  c.getValue(3)->setDate(when);
  c.getValue(7)->addValue(cp("закон").c_str());
  c.getValue(7)->setDate(when);
  // This flag is what turns into the 1 after the field number in the expected form. Field 10 is
  // left without it and gets 0, yet it is still sent, because the date decides that and not the
  // flag.
  c.getValue(7)->setChanged(true);
  c.getValue(10)->addValue("a");
  c.getValue(10)->addValue("bc");
  c.getValue(10)->setDate(when);
  c.getValue(13)->addValue("n");
  // An empty date keeps the field out of the request even though it has a value.
  c.getValue(13)->setDate(vDateTime());
  vPrmList set;
  // The document set goes into the request as it is, ahead of the values, so a simple text can
  // take its place here.
  set.add(new vPrm("set"));
  std::unique_ptr<vPrmList> list(vMakeModifyCardsRequest(set, c.getValues(), "admin"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->getCount(), 2);
  EXPECT_STREQ(list->getText(0), "set");
  Bytes want;
  // The binary item starts with the number of fields carried, here 7 and 10, and the login. Each
  // field then follows as its number, its changed flag and its value form.
  want.u32(2).str("admin");
  // Field 7: the dictionary word is stored as its item number "1".
  vMemStream v7;
  c.getValue(7)->put(&v7);
  want.u32(7).u32(1).raw(
      std::string(reinterpret_cast<const char*>(v7.getBuffer()), v7.getContentSize()));
  // The value form written by hand: the count of texts in two bytes, then each text with its
  // length.
  want.u32(10).u32(0).u16(2).str("a").str("bc");
  vPrm* item = list->getPrm(1);
  ASSERT_EQ(item->getType(), vPrm::typeBinary);
  EXPECT_EQ(std::string(static_cast<const char*>(item->getData()), item->getSize()), want.b);
  // The value form of field 7 by hand: one text.
  std::string f7(reinterpret_cast<const char*>(v7.getBuffer()), v7.getContentSize());
  ASSERT_GE(f7.size(), 6u);
  // The length 2 is given explicitly because the literal contains a zero, at which the string
  // would otherwise end after one byte.
  EXPECT_EQ(f7.substr(0, 2), std::string("\x01\x00", 2));
}

TEST(DocEditRequests, LogLineIsTheNumberInEightDigitsAndTheLogin) {
  EXPECT_STREQ(vModifiedLogLine(42, "login").c_str(), "00000042 login");
  // Eight digits are a minimum width: a number with nine digits is written whole and not cut.
  EXPECT_STREQ(vModifiedLogLine(123456789, "a").c_str(), "123456789 a");
}

// The close question over each source and answer.
TEST_F(DocEdit, CloseTable) {
  struct Case {
    const char* name;
    vDocEditSession::Source source;
    bool modified;
    int32_t answer; // 0: no question expected
    // What queryClose returns: 1 lets the frame close at once, 0 keeps it open, either because the
    // user cancelled or because an answer from the server has to come first.
    int32_t result;
    std::vector<uint32_t> sent; // right after the question
    // Read before any answer has arrived. That is why "server yes" still has its marks, which go
    // only when 26 is answered without errors, while "server no" has dropped them already.
    bool marksLeft;
  };
  using S = vDocEditSession::Source;
  // Only the server and group sources wait for answers; a file or a new document is finished
  // within the question and returns 1. An unmodified server document asks nothing but still
  // returns 0, since its lock must be given back with 55.
  const std::vector<Case> cases = {
      {"server yes", S::server, true, vIdYes, 0, {26}, true},
      {"server no", S::server, true, vIdNo, 0, {55}, false},
      {"server cancel", S::server, true, vIdCancel, 0, {}, true},
      {"server unmodified", S::server, false, 0, 0, {55}, false},
      {"file yes", S::file, true, vIdYes, 1, {}, false},
      {"file no", S::file, true, vIdNo, 1, {}, false},
      {"file cancel", S::file, true, vIdCancel, 0, {}, true},
      {"new yes", S::fresh, true, vIdYes, 1, {}, false},
      {"new no", S::fresh, true, vIdNo, 1, {}, false},
      {"new cancel", S::fresh, true, vIdCancel, 0, {}, true},
      {"group yes", S::group, true, vIdYes, 0, {104}, true},
      {"group no", S::group, true, vIdNo, 1, {}, false},
      {"group cancel", S::group, true, vIdCancel, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Port port(scheme.get());
    std::unique_ptr<vsCard> slot;
    vDocEditSession s(port, slot);
    const std::string file = dir / "doc.sdf";
    // Written anew for each row, because a Yes on the file source saves over it.
    storage_test::writeFile(file, storedLetter("old"));
    port.savePath = dir / "new.sdf";
    switch (c.source) {
      case S::server: {
        ASSERT_TRUE(s.beginServer(42));
        // Drops the lock request 23, so that the codes compared later are only those the close has
        // sent.
        port.sent.clear();
        answerLock(s, "server");
        break;
      }
      case S::file:
        ASSERT_TRUE(s.beginFile(vString(file.c_str())));
        break;
      case S::fresh:
        ASSERT_TRUE(s.beginNew(1));
        break;
      case S::group: {
        vPrmList set;
        set.add(new vPrm("set"));
        ASSERT_TRUE(s.beginGroup(set));
        slot->getValue(13)->addValue("g");
        // Dated by hand, because 104 carries only fields that have a date.
        slot->getValue(13)->setDate(vDateTime(2026, 1, 1));
        break;
      }
      default:
        break;
    }
    ASSERT_TRUE(slot);
    if (c.modified) s.markModified(15, true);
    port.answers = c.answer ? std::vector<int32_t>{c.answer} : std::vector<int32_t>{};
    port.boxes.clear();
    EXPECT_EQ(s.queryClose(c.modified), c.result);
    if (c.answer) {
      ASSERT_EQ(port.boxes.size(), 1u);
      EXPECT_EQ(port.boxFlags[0], uint32_t(vMbYesNoCancel | vMbIconQuestion));
      // The question names a file by its path and the other sources by the title the port gives.
      const std::string named = c.source == S::file ? file : cp("Новый документ");
      const std::string q = c.source == S::server || c.source == S::group
                                ? cp("Сохранить изменения в Новый документ?")
                                : cp("Сохранить изменения в ") + named + "?";
      if (c.source != S::fresh || c.answer != vIdYes) {
        EXPECT_EQ(port.boxes[0], q);
      }
    }
    EXPECT_EQ(port.codes(), c.sent);
    EXPECT_EQ(s.isModified(), c.marksLeft);
    // queryClose answers the frame through its result and does not close it itself; closeFrame is
    // kept for closes that had to wait for the server.
    EXPECT_EQ(port.closes, 0);
    // A second close while the save or the unlock is on its way is refused
    // without a question.
    if (s.inFlight() != 0) {
      port.boxes.clear();
      // Passed as modified, which would normally bring up the question, so the empty list of boxes
      // shows that the request on its way is checked first.
      EXPECT_EQ(s.queryClose(true), 0);
      EXPECT_TRUE(port.boxes.empty());
    }
    // The answers close the window and resume the close that waited.
    if (c.source == S::server && c.answer == vIdYes) {
      vPrm ok = statusAnswer({});
      // The two halves of the answer do different work: the item without errors clears the marks,
      // and the end that follows sends the unlock.
      s.onAnswer(26, &ok);
      EXPECT_FALSE(s.isModified());
      s.onAnswer(26, nullptr);
      EXPECT_EQ(port.codes(), (std::vector<uint32_t>{26, 55}));
      EXPECT_EQ(port.closes, 0) << "Yes keeps the window until both answers";
    }
    // Holds for three rows, Yes, No and unmodified, which all end with 55 on its way. Its end sets
    // the number to 0 and closes the window, so the frame's next question gets 1.
    if (c.source == S::server && c.result == 0 && c.answer != vIdCancel) {
      s.onAnswer(55, nullptr);
      EXPECT_EQ(port.closes, 1);
      EXPECT_EQ(port.resumed, 1);
      EXPECT_EQ(s.documentNumber(), 0u);
      EXPECT_EQ(s.queryClose(s.isModified()), 1) << "the frame's second ask";
    }
    if (c.source == S::group && c.answer == vIdYes) {
      vLongSet changed;
      changed.add(1000);
      vPrm item(changed);
      // A group has no unlock step: the item clears the marks and the end of 104 closes the window
      // directly.
      s.onAnswer(104, &item);
      EXPECT_FALSE(s.isModified());
      s.onAnswer(104, nullptr);
      EXPECT_EQ(port.closes, 1);
      EXPECT_EQ(port.resumed, 1);
    }
    if (c.source == S::file && c.answer == vIdYes) {
      vsCard back(0);
      vFileStream in;
      ASSERT_TRUE(in.openRead(file.c_str()));
      ASSERT_TRUE(back.load(scheme.get(), &in, false));
      // No card editor is set in these rows, so the note must come back as it was, which shows
      // that the file written is a card that loads again.
      EXPECT_EQ(back.getValue(13)->getValue(0).compare("old"), 0);
    }
    if (c.source == S::fresh && c.answer == vIdYes) {
      EXPECT_EQ(port.saveDialogs, 1);
      EXPECT_TRUE(storage_test::fileExists(port.savePath));
      // The session keeps the path chosen in the dialog as its own file path.
      EXPECT_EQ(s.filePath().compare(port.savePath.c_str()), 0);
    }
  }
}

TEST_F(DocEdit, ServerSaveRefusedKeepsTheWindowAndDropsTheClose) {
  Port port(scheme.get());
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  s.beginServer(42);
  answerLock(s, "x");
  ASSERT_TRUE(slot);
  s.markModified(11, true);
  port.answers = {vIdYes};
  EXPECT_EQ(s.queryClose(true), 0);
  vPrm refused = statusAnswer({"disk full"});
  // Removes the close question, so that the single box counted below is the one with the server's
  // error.
  port.boxes.clear();
  s.onAnswer(26, &refused);
  s.onAnswer(26, nullptr);
  EXPECT_EQ(port.boxes.size(), 1u);
  EXPECT_NE(port.boxes[0].find("disk full"), std::string::npos);
  EXPECT_TRUE(s.isModified());
  EXPECT_EQ(s.afterSave(), 0);
  EXPECT_EQ(port.codes(), (std::vector<uint32_t>{23, 26})) << "no unlock";
  EXPECT_EQ(port.closes + port.resumed, 0);
  // The number stays because the lock is still held, and the user can save again or close later.
  EXPECT_EQ(s.documentNumber(), 42u);
}

TEST_F(DocEdit, RefusedSourceShowsTheServiceTextAndFreesNothing) {
  Port port(scheme.get());
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  s.beginServer(42);
  // A refusal comes as a text item in place of the card's blocks; the session shows that text and
  // ends up with no card and no document number.
  vPrm text(cp("Документ заблокирован").c_str());
  s.onAnswer(23, &text);
  s.onAnswer(23, nullptr);
  EXPECT_EQ(port.refused, 1);
  ASSERT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.boxes[0], cp("Документ заблокирован"));
  EXPECT_EQ(port.boxFlags[0], uint32_t(vMbIconHand));
  EXPECT_EQ(s.documentNumber(), 0u);
  EXPECT_EQ(s.queryClose(false), 1) << "nothing to unlock";
  EXPECT_EQ(port.codes(), std::vector<uint32_t>{23});
}

TEST_F(DocEdit, FileSavedAndReopenedByteIdentical) {
  Port port(scheme.get());
  const std::string file = dir / "doc.sdf";
  storage_test::writeFile(file, storedLetter("first"));
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  ASSERT_TRUE(s.beginFile(vString(file.c_str())));
  port.cardEdit = [](vsCard& card) {
    card.getValue(13)->getValues().deleteAll();
    card.getValue(13)->addValue("second");
    return true;
  };
  s.markModified(15, true);
  ASSERT_TRUE(s.save());
  EXPECT_FALSE(s.isModified());
  const std::string saved = readAll(file);
  EXPECT_NE(saved.find("second"), std::string::npos);
  // Stamped with the save time and the login.
  EXPECT_EQ(slot->getValue(13)->getOwner().compare("editor"), 0);

  // Reopened and saved without a change: the same bytes.
  std::unique_ptr<vsCard> slot2;
  Port port2(scheme.get());
  vDocEditSession again(port2, slot2);
  ASSERT_TRUE(again.beginFile(vString(file.c_str())));
  // Marked without an edit: port2 has no card editor callback, so the card passes through the save
  // unchanged.
  again.markModified(15, true);
  ASSERT_TRUE(again.save());
  EXPECT_EQ(readAll(file), saved);
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 3) << "the description, the counter file and doc.sdf";
}

TEST_F(DocEdit, FailedFileSaveKeepsTheOldFileAndTheMarks) {
  // Each round stops the save at a later stage: while the temporary file is written, when it is
  // flushed to disk, and when it should replace the old file.
  for (faultio::Kind kind : {faultio::kWrite, faultio::kSync, faultio::kRename}) {
    SCOPED_TRACE(int(kind));
    Port port(scheme.get());
    const std::string file = dir / "doc.sdf";
    storage_test::writeFile(file, storedLetter("kept"));
    const std::string before = readAll(file);
    std::unique_ptr<vsCard> slot;
    vDocEditSession s(port, slot);
    ASSERT_TRUE(s.beginFile(vString(file.c_str())));
    port.cardEdit = [](vsCard& card) {
      card.getValue(13)->addValue("lost");
      return true;
    };
    s.markModified(15, true);
    faultio::FaultIo io;
    io.failAt(kind, 1, true, ENOSPC);
    vSetIo(&io);
    const bool saved = s.save();
    // Taken out before any check, so that the file is read back through ordinary input and output,
    // and so that a failed assertion cannot leave the global pointer on a local object that is
    // gone.
    vSetIo(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(io.failed());
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(s.isModified());
    ASSERT_EQ(port.boxes.size(), 1u);
    EXPECT_EQ(port.boxFlags[0], uint32_t(vMbIconHand));
    // The card being edited is as it was: the save worked on a copy.
    EXPECT_EQ(slot->getValue(13)->getCount(), 1);
    // The close question's Yes keeps the window when the save fails.
    io.failAt(kind, 1, true, ENOSPC);
    vSetIo(&io);
    // Yes goes to the close question; the error box after it finds no prepared answer and gets OK.
    port.answers = {vIdYes};
    EXPECT_EQ(s.queryClose(true), 0);
    vSetIo(nullptr);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files += e.is_regular_file();
    EXPECT_EQ(files, 3) << "no temporary file left";
  }
}

TEST_F(DocEdit, CardEditorCancelStopsTheSave) {
  Port port(scheme.get());
  const std::string file = dir / "doc.sdf";
  storage_test::writeFile(file, storedLetter("kept"));
  const std::string before = readAll(file);
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  ASSERT_TRUE(s.beginFile(vString(file.c_str())));
  // Empties the values before refusing, so a save that handed out the live card would show up as a
  // count of 0 in the slot.
  port.cardEdit = [](vsCard& card) {
    card.getValue(13)->getValues().deleteAll();
    return false;
  };
  s.markModified(15, true);
  EXPECT_FALSE(s.save());
  EXPECT_EQ(readAll(file), before);
  EXPECT_TRUE(s.isModified());
  EXPECT_EQ(slot->getValue(13)->getCount(), 1) << "the values were emptied on a copy only";
}

TEST_F(DocEdit, PlainFileBecomesTheTextOfANewCard) {
  Port port(scheme.get());
  const std::string file = dir / "plain.sdf";
  storage_test::writeFile(file, "<P>just text</P>\r\n");
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  ASSERT_TRUE(s.beginFile(vString(file.c_str())));
  ASSERT_TRUE(slot && slot->getBody());
  std::string body(reinterpret_cast<const char*>(slot->getBody()->getBuffer()),
                   slot->getBody()->getContentSize());
  // The line end is compared too: the text goes into the body byte for byte.
  EXPECT_EQ(body, "<P>just text</P>\r\n");
  EXPECT_EQ(slot->getTemplate(), scheme->getTemplate(0));
}

TEST_F(DocEdit, SavedServerDocumentIsRecordedInTheModuleFolder) {
  Port port(scheme.get());
  port.folder = dir.path();
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  s.beginServer(42);
  answerLock(s, "x");
  s.markModified(15, true);
  ASSERT_TRUE(s.save());
  vPrm ok = statusAnswer({});
  s.onAnswer(26, &ok);
  s.onAnswer(26, nullptr);
  vDocSet set;
  ASSERT_TRUE(set.load((dir / "modify.vdq").c_str()));
  // The entry is the pair of module and document: 77 is the module number the port gives, 42 the
  // document locked above.
  EXPECT_TRUE(set.contains(77, 42));
  const std::string log = readAll(dir / "modify.log");
  // "dd.mm.yy hh:mm:ss " then the line.
  ASSERT_GE(log.size(), 18u);
  // The stamp takes 8 + 1 + 8 + 1 = 18 characters with its two spaces, so the line itself starts
  // at index 18.
  EXPECT_EQ(log.substr(18), "00000042 editor\r\n");
  EXPECT_EQ(s.afterSave(), 0);
  EXPECT_EQ(port.codes(), (std::vector<uint32_t>{23, 26})) << "a plain save keeps the lock";
  // The user is told where the edit went and when readers see it: an
  // information, nothing asked, since this user may not run the modify job.
  ASSERT_EQ(port.boxes.size(), 1u);
  // rfind with the start position 0 can match only at the beginning, so this tests how the text
  // starts; what follows is free to differ.
  EXPECT_EQ(vFromCp1251(port.boxes[0].c_str())
                .rfind("Изменения сохранены в исходный текст "
                       "документа модуля \"Архив\"",
                       0),
            0u)
      << vFromCp1251(port.boxes[0].c_str());
  EXPECT_NE(vFromCp1251(port.boxes[0].c_str()).find("\"Модификация\""), std::string::npos);
  EXPECT_EQ(port.boxFlags[0], uint32_t(vMbOk | vMbIconAsterisk));
  // Once per session: the next save says nothing more.
  s.markModified(15, true);
  ASSERT_TRUE(s.save());
  s.onAnswer(26, &ok);
  s.onAnswer(26, nullptr);
  EXPECT_EQ(port.boxes.size(), 1u);
  EXPECT_EQ(port.loads, 0);
}

TEST_F(DocEdit, SaveOffersTheModifyJobToWhoMayRunIt) {
  // Yes opens the modification page once the save has ended (its job reads
  // the list the save wrote), also when the save was the close's, whose
  // unlock still goes; No leaves the edit in the source and the list.
  for (const bool closing : {false, true})
    for (const int32_t answer : {vIdYes, vIdNo}) {
      SCOPED_TRACE(std::string(closing ? "closing, " : "F2, ") + (answer == vIdYes ? "yes" : "no"));
      Port port(scheme.get());
      port.folder = dir.path();
      port.mayLoad = true;
      // The four rounds share one folder. Without this the check that the list exists could be met
      // by the file of an earlier round.
      std::filesystem::remove(dir / "modify.vdq");
      std::unique_ptr<vsCard> slot;
      vDocEditSession s(port, slot);
      s.beginServer(42);
      answerLock(s, "x");
      s.markModified(15, true);
      if (closing) {
        // The first answer goes to the close question, the second to the offer to load the
        // changes.
        port.answers = {vIdYes, answer};
        ASSERT_EQ(s.queryClose(true), 0);
      } else {
        port.answers = {answer};
        ASSERT_TRUE(s.save());
      }
      vPrm ok = statusAnswer({});
      s.onAnswer(26, &ok);
      // The number of boxes before the offer, and so also its index: 1 when the close question
      // came first, 0 after a plain save.
      const size_t asked = closing ? 1 : 0;
      ASSERT_EQ(port.boxes.size(), asked + 1);
      EXPECT_EQ(port.boxFlags[asked], uint32_t(vMbYesNo | vMbIconQuestion));
      EXPECT_NE(vFromCp1251(port.boxes[asked].c_str()).find("Загрузить изменения в модуль сейчас?"),
                std::string::npos);
      EXPECT_EQ(port.loads, 0) << "not before the save has ended";
      EXPECT_TRUE(std::filesystem::exists(dir / "modify.vdq"));
      // The item above wrote the list and brought up the offer; only this end of the answer acts
      // on a Yes, and during a close it also sends the unlock.
      s.onAnswer(26, nullptr);
      EXPECT_EQ(port.loads, answer == vIdYes ? 1 : 0);
      EXPECT_FALSE(s.isModified());
      EXPECT_EQ(port.codes(),
                closing ? (std::vector<uint32_t>{23, 26, 55}) : (std::vector<uint32_t>{23, 26}));
      EXPECT_EQ(s.afterSave(), 0);
    }
}

TEST_F(DocEdit, DuplicateUnlocksAndGivesFreshAutomaticValues) {
  Port port(scheme.get());
  std::unique_ptr<vsCard> slot;
  vDocEditSession s(port, slot);
  // Not a module document: nothing to duplicate.
  EXPECT_FALSE(s.duplicate());
  s.beginServer(42);
  {
    // Built here and not with storedLetter, because the test needs template 0 with an old
    // automatic number in field 12.
    vsCard c(42);
    ASSERT_TRUE(c.loadTemplate(scheme.get(), 0));
    ASSERT_NE(c.getValue(12), nullptr);
    c.getValue(12)->addValue("N-041");
    c.getValue(13)->addValue(cp("заметка").c_str());
    vMemStream stored;
    ASSERT_TRUE(c.putHtml(&stored));
    stored.seek(0);
    vPrmList answer;
    answer.appendStream(&stored);
    for (int32_t i = 0; i < answer.getCount(); ++i) s.onAnswer(23, answer.getPrm(i));
    s.onAnswer(23, nullptr);
  }
  ASSERT_TRUE(slot);
  // Forgets the lock request, so that the unlock is the only code left to compare.
  port.sent.clear();
  std::vector<int32_t> changed;
  // The list receives the numbers of the fields that got a new value, here only field 12.
  ASSERT_TRUE(s.duplicate(&changed));
  // The lock goes with the old number; the document is new.
  ASSERT_EQ(port.codes(), (std::vector<uint32_t>{55}));
  EXPECT_EQ(port.sent[0].list->getInt(0), 42);
  EXPECT_EQ(s.documentNumber(), 0u);
  EXPECT_EQ(slot->getDocNo(), 0u);
  EXPECT_EQ(s.source(), vDocEditSession::Source::fresh);
  // The counter's next number in the field's format (N-#, three digits);
  // the other values stay.
  EXPECT_EQ(changed, (std::vector<int32_t>{12}));
  const std::string fresh = slot->getValue(12)->getDisplay(0).c_str();
  EXPECT_TRUE(std::regex_match(fresh, std::regex("N-[0-9]{3}"))) << fresh;
  // The pattern alone would also accept the old number, so this shows that the value really was
  // replaced.
  EXPECT_NE(fresh, "N-041");
  EXPECT_STREQ(slot->getValue(13)->getDisplay(0).c_str(), cp("заметка").c_str());
  // The unlock's end closes nothing: the window goes on with the copy.
  s.onAnswer(55, nullptr);
  EXPECT_EQ(port.closes, 0);
  EXPECT_FALSE(s.duplicate()) << "a new document is not duplicated again";
}
