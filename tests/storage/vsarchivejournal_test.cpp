// The journal of a document transaction's card and text changes: written and
// synced with the archives before the records are committed, it lets the
// next open of the module make each card and text the transaction touched
// agree with the records when the transaction was cut off around its commit.
#include <gtest/gtest.h>

#include <string>

#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::readFile;

namespace {

std::string archived(vsDocArchive* archive, uint32_t number) {
  if (!archive->exists(number)) return "<none>";
  vMemStream out(1024, 1024);
  vStatus sink;
  if (!archive->get(&out, number, &sink, 5000)) return "<unreadable>";
  std::string bytes(out.getContentSize(), '\0');
  out.seek(0);
  out.readExact(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

bool putBytes(vsDocArchive* archive, uint32_t number, const std::string& bytes, vStatus& sink) {
  vMemStream in(1024, 1024);
  return in.writeBlock(bytes.data(), uint32_t(bytes.size())) && in.seek(0) == 0 &&
         archive->put(&in, number, 0, &sink, 5000);
}

// Cards and texts changed without their records (as a transaction leaves
// them when the power fails after the archives were synced and before the
// engine's commit): the reopen takes back what was added to a number without
// a record, gives back what was erased from a number whose record stands,
// and leaves a new version of a document that had one.
TEST_F(DocStoreTest, AJournalLeftByACutOffTransactionPutsCardsAndTextsInLineWithTheRecords) {
  const uint32_t erased = sample().docNo(3);
  const uint32_t rewritten = sample().docNo(4);
  const uint32_t added = docNumbers().back() + 7;
  vsDocArchive* cards = module()->getCardArchive();
  vsDocArchive* texts = module()->getTextArchive();
  const std::string erasedCard = archived(cards, erased);
  const std::string erasedText = archived(texts, erased);
  ASSERT_NE(erasedCard, "<none>");
  ASSERT_NE(erasedText, "<none>");

  vStatus sink;
  for (vsDocArchive* archive : {cards, texts}) {
    ASSERT_TRUE(vsKeepArchiveVersion(archive, erased, &sink));
    ASSERT_TRUE(archive->erase(erased, &sink, 5000));
    ASSERT_TRUE(vsKeepArchiveVersion(archive, added, &sink));
    ASSERT_TRUE(putBytes(archive, added, "added", sink));
  }
  ASSERT_TRUE(vsKeepArchiveVersion(cards, rewritten, &sink));
  ASSERT_TRUE(putBytes(cards, rewritten, "a new card", sink));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  const std::string journal = folder() + vsArchiveJournal;
  // The power fails here: the journal stays, the kept versions in memory go.
  const std::string bytes = readFile(journal);
  ASSERT_FALSE(bytes.empty());
  vsForgetArchiveWrites();
  EXPECT_EQ(readFile(journal), "");
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }

  reopenBase();
  EXPECT_EQ(readFile(journal), "");
  cards = module()->getCardArchive();
  texts = module()->getTextArchive();
  EXPECT_EQ(archived(cards, erased), erasedCard);
  EXPECT_EQ(archived(texts, erased), erasedText);
  EXPECT_EQ(archived(cards, added), "<none>");
  EXPECT_EQ(archived(texts, added), "<none>");
  EXPECT_EQ(archived(cards, rewritten), "a new card");
  expectIntact();
}

// A transaction that fails after its archives were made durable takes its
// changes back and empties its journal: nothing is left for the next open.
TEST_F(DocStoreTest, ATakeBackAfterTheArchivesWereSyncedLeavesNoJournal) {
  const uint32_t added = docNumbers().back() + 3;
  vsDocArchive* cards = module()->getCardArchive();
  vStatus sink;
  ASSERT_TRUE(vsKeepArchiveVersion(cards, added, &sink));
  ASSERT_TRUE(putBytes(cards, added, "added", sink));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  ASSERT_FALSE(readFile(folder() + vsArchiveJournal).empty());
  EXPECT_TRUE(vsTakeBackArchiveWrites(&sink));
  EXPECT_EQ(readFile(folder() + vsArchiveJournal), "");
  EXPECT_EQ(archived(cards, added), "<none>");
}

// A journal cut off while it was written (its check fails) covers changes
// that never reached the disk: the open drops it, puts nothing back and the
// module opens.
TEST_F(DocStoreTest, AJournalCutOffWhileItWasWrittenIsDropped) {
  const uint32_t erased = sample().docNo(2);
  vsDocArchive* cards = module()->getCardArchive();
  vStatus sink;
  ASSERT_TRUE(vsKeepArchiveVersion(cards, erased, &sink));
  ASSERT_TRUE(cards->erase(erased, &sink, 5000));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  const std::string journal = folder() + vsArchiveJournal;
  std::string bytes = readFile(journal);
  ASSERT_GT(bytes.size(), 20u);
  vsForgetArchiveWrites();
  bytes[bytes.size() - 3] ^= 0x40;
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  reopenBase();
  EXPECT_EQ(readFile(journal), "");
  EXPECT_EQ(archived(module()->getCardArchive(), erased), "<none>");
}

// An attachment erased by a transaction cut off before its commit comes back
// while its document's record still names it; one the record does not name
// stays erased.
TEST_F(DocStoreTest, AnErasedAttachmentComesBackWhileItsRecordNamesIt) {
  const uint32_t n = sample().docNo(1);
  vsDocArchive* attachments = module()->getAttachArchive();
  ASSERT_NE(attachments, nullptr);
  vStatus sink;
  for (const uint32_t a : {77u, 79u}) ASSERT_TRUE(putBytes(attachments, a, "attached", sink));
  {
    // The card goes before the module is opened again.
    auto card = makeCard(1);
    vsFieldValue* name = card->getValue(6);
    ASSERT_NE(name, nullptr);
    name->setAttachment("att/77|First|");
    name->clearValues();
    name->getValues().add(new vString("NAME ONE"));
    name->setDate(vDateTime(2031, 1, 1));
    ASSERT_EQ(store(*card, vDateTime(2031, 1, 1)), 1);
    ASSERT_EQ(docName(n, 2), "att/77|First|");
  }

  for (const uint32_t a : {77u, 79u}) {
    ASSERT_TRUE(vsKeepArchiveVersion(attachments, a, &sink, n));
    ASSERT_TRUE(attachments->erase(a, &sink, 5000));
  }
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  const std::string journal = folder() + vsArchiveJournal;
  // The power fails here: the journal stays, the records never changed.
  const std::string bytes = readFile(journal);
  ASSERT_FALSE(bytes.empty());
  vsForgetArchiveWrites();
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  reopenBase();
  EXPECT_EQ(readFile(journal), "");
  attachments = module()->getAttachArchive();
  EXPECT_EQ(archived(attachments, 77), "attached");
  EXPECT_EQ(archived(attachments, 79), "<none>");
  expectIntact();
}

} // namespace
