// Document sources and edit locks through the dispatcher, on the sample base:
// taking a source for editing (23), storing it and its pictures (26), giving
// it back (55) and changing card fields of many documents (104). Sources are
// compared with the bytes on disk; answers are decoded by the test's own
// little-endian readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "service/vsdocorder.h"
#include "service_fixture.h"
#include "storage/vscard.h"
#include "storage/vsdoclock.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"
#include "common/test_text.h"

using namespace service_test;

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using test_text::bytesOf;

// The chunked stream starting at item `from`: an integer N, N binary blocks.
bool chunked(const vPrmList& items, int32_t from, std::string& out) {
  out.clear();
  if (from >= items.getCount() || items.getPrm(from)->getType() != vPrm::typeInt) return false;
  const int32_t n = items.getInt(from);
  if (from + 1 + n != items.getCount()) return false;
  for (int32_t i = 0; i < n; ++i) {
    const vPrm* block = items.getPrm(from + 1 + i);
    if (block->getType() != vPrm::typeBinary || block->getSize() > 4096) return false;
    out += bytesOf(block);
  }
  return true;
}

// Appends bytes as a chunked stream of blocks of at most 4096 bytes.
void addChunked(vPrmList& list, const std::string& bytes) {
  vMemStream stream(uint32_t(bytes.size()) + 1, 1024);
  stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  list.appendStream(&stream);
}

// The status array of code 26: (code, text) of each status.
std::vector<std::pair<uint32_t, std::string>> statusesOf(const Answer& a) {
  std::vector<std::pair<uint32_t, std::string>> out;
  if (a.items.getCount() != 1 || a.items.getPrm(0)->getType() != vPrm::typeBinary) {
    out.push_back({0xFFFFFFFFu, "not one binary item"});
    return out;
  }
  const std::string b = bytesOf(a.items.getPrm(0));
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  const uint32_t n = le32(p);
  size_t at = 4;
  for (uint32_t i = 0; i < n && at + 12 <= b.size(); ++i) {
    const uint32_t code = le32(p + at);
    const uint32_t length = le32(p + at + 8);
    out.push_back({code, b.substr(at + 12, length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, b.size()) << "status array of " << n << " statuses";
  return out;
}

class DocSource : public ServiceBase {
 protected:
  uint32_t lawDoc(int32_t index) const { return generator->getModule(0).docNo(index); }
  vString sourcePath(uint32_t docNo) {
    return vsCard(docNo).getSourcePath(dbsGetBase()->findModule(kLaw)->getSourcePath().c_str());
  }
  // An editor: reading and editing in both modules.
  std::unique_ptr<vDataSocket> editor(uint32_t extra = 0) {
    auto s = std::make_unique<vDataSocket>(this, 1);
    makeRights(rights.emplace_back(), vsRightRead | vsRightEdit | extra,
               vsRightRead | vsRightEdit | extra);
    s->setRights(&rights.back(), nullptr, nullptr, nullptr, nullptr, 0);
    return s;
  }
  vsDocLock* lockOf(uint32_t docNo) {
    return dbsGetBase()->getDocLocks().findLock(sourcePath(docNo).c_str());
  }
  static vPrmList number(uint32_t docNo) {
    vPrmList list;
    list.add(new vPrm(int32_t(docNo)));
    return list;
  }
  std::unique_ptr<Answer> put(vDataSocket& s, uint32_t docNo, const std::string& source) {
    vPrmList in = number(docNo);
    addChunked(in, source);
    return ask(s, kLaw, RQ_PUTDOCSOURCE, in);
  }

  std::deque<vPrmList> rights;
};

TEST_F(DocSource, EditLockLifeCycleOverTwoSessions) {
  const uint32_t doc = lawDoc(2);
  const std::string path = sourcePath(doc).c_str();
  const std::string original = storage_test::readFile(path);
  ASSERT_FALSE(original.empty());
  auto first = editor();
  auto second = editor();
  // Who the first editor is, as its client told the service.
  vsLockHolder ivanov;
  ivanov.computer.assign("ws-17");
  ivanov.user.assign("ivan");
  ivanov.owner.assign(vToCp1251("Иванов").c_str());
  first->setLockHolder(ivanov);
  const std::string holderLines =
      "Computer : ws-17\r\nComputer User : ivan\r\nCentral User : " + vToCp1251("Иванов") + "\r\n";

  // The first editor takes the source: the bytes on disk, and the lock.
  auto taken = ask(*first, kLaw, RQ_GETDOCSOURCE, number(doc));
  ASSERT_EQ(taken->result, 1);
  std::string got;
  ASSERT_TRUE(chunked(taken->items, 0, got));
  EXPECT_EQ(got, original);
  ASSERT_NE(lockOf(doc), nullptr);
  EXPECT_EQ(lockOf(doc)->getSessionKey(), first->getSessionKey());
  const std::string companion = vsDocLock::companionPath(path.c_str()).c_str();
  EXPECT_EQ(storage_test::readFile(companion), holderLines);

  // The second is refused, told who holds the document and nothing of where
  // its source lies; so is the first again.
  for (vDataSocket* s : {second.get(), first.get()}) {
    auto refused = ask(*s, kLaw, RQ_GETDOCSOURCE, number(doc));
    EXPECT_EQ(refused->result, 1);
    ASSERT_EQ(refused->items.getCount(), 1);
    const std::string text = vFromCp1251(refused->items.getText(0));
    EXPECT_EQ(text,
              "Документ уже открыт для редактирования пользователем «Иванов» (компьютер "
              "ws-17). Попробуйте открыть его позже.");
  }

  // The second editor may not write over the first one's lock.
  const std::string edited = original + "<P>edited</P>";
  auto blocked = statusesOf(*put(*second, doc, edited));
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].first, uint32_t(erDocumentLocked));
  EXPECT_EQ(storage_test::readFile(path), original);

  // The holder stores the edited source and keeps the lock, still named.
  EXPECT_TRUE(statusesOf(*put(*first, doc, edited)).empty());
  EXPECT_EQ(storage_test::readFile(path), edited);
  ASSERT_NE(lockOf(doc), nullptr);
  EXPECT_EQ(lockOf(doc)->getSessionKey(), first->getSessionKey());
  EXPECT_EQ(storage_test::readFile(companion), holderLines);

  // Only the holder gives it back; the other's request is still answered 1.
  auto notHers = ask(*second, kLaw, RQ_UNLOCKDOCUMENT, number(doc));
  EXPECT_EQ(notHers->result, 1);
  ASSERT_EQ(notHers->items.getCount(), 1);
  EXPECT_EQ(notHers->items.getInt(0), 1);
  ASSERT_NE(lockOf(doc), nullptr);
  EXPECT_EQ(lockOf(doc)->getSessionKey(), first->getSessionKey());
  auto unlocked = ask(*first, kLaw, RQ_UNLOCKDOCUMENT, number(doc));
  EXPECT_EQ(unlocked->result, 1);
  EXPECT_EQ(lockOf(doc), nullptr);
  EXPECT_FALSE(storage_test::fileExists(companion));

  // Now the second editor takes it, and its session goes away (a dropped
  // client): the lock goes with it.
  auto again = ask(*second, kLaw, RQ_GETDOCSOURCE, number(doc));
  ASSERT_TRUE(chunked(again->items, 0, got));
  EXPECT_EQ(got, edited);
  EXPECT_EQ(lockOf(doc)->getSessionKey(), second->getSessionKey());
  second.reset();
  EXPECT_EQ(lockOf(doc), nullptr);
  EXPECT_FALSE(storage_test::fileExists(companion));
  ASSERT_TRUE(chunked(ask(*first, kLaw, RQ_GETDOCSOURCE, number(doc))->items, 0, got));
  EXPECT_EQ(lockOf(doc)->getSessionKey(), first->getSessionKey());
}

TEST_F(DocSource, TakingASourceNeedsReadAndEditOnTheDocument) {
  const uint32_t doc = lawDoc(1);
  vPrmList readOnly;
  makeRights(readOnly, vsRightRead, vsRightRead);
  vDataSocket reader(this, 1);
  reader.setRights(&readOnly, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(uint32_t(ask(reader, kLaw, RQ_GETDOCSOURCE, number(doc))->result), erNoRight | kFailed);
  EXPECT_EQ(lockOf(doc), nullptr);

  // A document without a source answers the open error and takes no lock.
  auto s = editor();
  const uint32_t missing = lawDoc(kDocuments - 1) + 500;
  auto none = ask(*s, kLaw, RQ_GETDOCSOURCE, number(missing));
  EXPECT_EQ(none->result, 1);
  ASSERT_EQ(none->items.getCount(), 1);
  EXPECT_EQ(none->items.getPrm(0)->getType(), vPrm::typeText);
  EXPECT_NE(std::string(none->items.getText(0)).find(sourcePath(missing).c_str()),
            std::string::npos);
  EXPECT_EQ(lockOf(missing), nullptr);
}

// Another program's lock (an exclusive lock of its own on the file) refuses
// taking and writing the source. The editor's refusal and the card log's
// owners text both name who holds it, and neither says where the source lies
// on the server; without a name to give, they say only that it is held.
TEST_F(DocSource, ALockHeldByAnotherProgramRefusesTakingAndWriting) {
  const uint32_t doc = lawDoc(4);
  const std::string path = sourcePath(doc).c_str();
  const std::string original = storage_test::readFile(path);
  vsLockHolder petrov;
  petrov.computer.assign("ws-2");
  petrov.owner.assign(vToCp1251("Петров").c_str());
  auto other = std::make_unique<vsDocLock>(path.c_str(), 0, &petrov);
  ASSERT_EQ(other->lock(), 1);
  const std::string named =
      "Документ уже открыт для редактирования пользователем «Петров» (компьютер ws-2). "
      "Попробуйте открыть его позже.";
  auto s = editor(vsRightAdmin);
  auto refused = ask(*s, kLaw, RQ_GETDOCSOURCE, number(doc));
  ASSERT_EQ(refused->items.getCount(), 1);
  EXPECT_EQ(vFromCp1251(refused->items.getText(0)), named);
  EXPECT_EQ(lockOf(doc), nullptr);
  auto log = ask(*s, kLaw, RQ_GETCARDLOG, number(doc));
  ASSERT_EQ(log->items.getCount(), 2);
  EXPECT_EQ(vFromCp1251(log->items.getText(1)), named);
  auto blocked = statusesOf(*put(*s, doc, "changed"));
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].first, uint32_t(erDocumentLocked));
  EXPECT_EQ(storage_test::readFile(path), original);

  other.reset();
  vsDocLock unnamed(path.c_str());
  ASSERT_EQ(unnamed.lock(), 1);
  std::remove(vsDocLock::companionPath(path.c_str()).c_str());
  EXPECT_EQ(vFromCp1251(ask(*s, kLaw, RQ_GETDOCSOURCE, number(doc))->items.getText(0)),
            "Документ уже открыт для редактирования другой программой. Попробуйте открыть его "
            "позже.");
}

TEST_F(DocSource, PicturesOnlyWriteIntoTheNamedModulesImagesFolder) {
  auto s = editor();
  vPrmList in = number(0);
  in.add(new vPrm("2/a.jpg"));
  addChunked(in, std::string(5000, 'a'));
  in.add(new vPrm("1/b.gif"));
  addChunked(in, "bbb");
  auto a = ask(*s, kLaw, RQ_PUTDOCSOURCE, in);
  EXPECT_TRUE(statusesOf(*a).empty());
  const std::string court = dbsGetBase()->findModule(kCourt)->getImagesPath().c_str();
  const std::string law = dbsGetBase()->findModule(kLaw)->getImagesPath().c_str();
  EXPECT_EQ(storage_test::readFile(court + "/a.jpg"), std::string(5000, 'a'));
  EXPECT_EQ(storage_test::readFile(law + "/b.gif"), "bbb");

  // A name of another form stops the request with a status; the source that
  // follows is not written.
  const uint32_t doc = lawDoc(0);
  const std::string source = storage_test::readFile(sourcePath(doc).c_str());
  vPrmList bad = number(doc);
  bad.add(new vPrm("0/c.jpg"));
  addChunked(bad, "ccc");
  addChunked(bad, "not the source");
  auto stopped = statusesOf(*ask(*s, kLaw, RQ_PUTDOCSOURCE, bad));
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].first, uint32_t(erFileOpen));
  EXPECT_EQ(storage_test::readFile(sourcePath(doc).c_str()), source);
}

TEST_F(DocSource, ModifyCardsChangesTheCardsOfTheSet) {
  const uint32_t docs[] = {lawDoc(0), lawDoc(5), lawDoc(7)};
  vModuleDocSet set(kLaw);
  for (uint32_t d : docs) set.add(d);
  vsScheme* scheme = dbsGetBase()->findModule(kLaw)->getScheme();
  vsTemplate* main = scheme->getTemplate(0);

  // Two changes (the note and the pages) and one of a field the template
  // lacks between them, which is skipped in step.
  vMemStream changes(256, 256);
  changes.writeInt(3u);
  changes.writeString(vString("admin"));
  auto change = [&](int32_t field, const char* text) {
    changes.writeInt(uint32_t(field));
    changes.writeInt(0u);
    vsFieldValue value(main->findField(field));
    value.addValue(text);
    value.put(&changes);
  };
  change(sfNote, "changed note");
  change(999, "ignored");
  change(sfPages, "77");
  vPrmList in;
  in.add(new vPrm(set));
  void* block = vAlloc(changes.getContentSize());
  std::memcpy(block, changes.getBuffer(), changes.getContentSize());
  in.add(new vPrm(block, changes.getContentSize()));

  // Without administration the answer is the empty set and nothing changes.
  auto plain = editor();
  auto none = ask(*plain, kLaw, RQ_MODIFYCARDS, in);
  ASSERT_EQ(none->items.getCount(), 1);
  vLongSet answered;
  ASSERT_TRUE(vsReadItem(&none->items, 0, answered));
  EXPECT_EQ(answered.getCount(), 0u);

  auto admin = editor(vsRightAdmin);
  auto a = ask(*admin, kLaw, RQ_MODIFYCARDS, in);
  ASSERT_EQ(a->result, 1);
  ASSERT_TRUE(vsReadItem(&a->items, 0, answered));
  ASSERT_EQ(answered.getCount(), 3u);
  for (uint32_t d : docs) {
    EXPECT_TRUE(answered.contains(d));
    vsCard card(d);
    vFileStream file;
    ASSERT_TRUE(file.openRead(sourcePath(d).c_str()));
    ASSERT_TRUE(card.load(scheme, &file, true)) << d;
    ASSERT_NE(card.getValue(sfNote), nullptr);
    EXPECT_STREQ(card.getValue(sfNote)->getValue(0).c_str(), "changed note");
    EXPECT_STREQ(card.getValue(sfPages)->getValue(0).c_str(), "77");
    EXPECT_STREQ(card.getValue(sfPages)->getOwner().c_str(), "admin");
  }
}

} // namespace
