// The journal of a document transaction's card and text changes: a block
// with each changed number's version before and after, synced before the
// records are committed, lets the next open of the module make each card and
// text the transaction touched agree with the records when the transaction
// was cut off around its commit: old where the records never came, new where
// they did.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <zlib.h>

#include "recorddb/dbtrans.h"
#include "storage/vsdocstore_fixture.h"

using namespace docstore_test;
using storage_test::readFile;

namespace {

std::string archivedText(vsDocArchive* archive, uint32_t number) {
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
// and gives a document rewritten its old version again.
TEST_F(DocStoreTest, AJournalLeftByACutOffTransactionPutsCardsAndTextsInLineWithTheRecords) {
  const uint32_t erased = sample().docNo(3);
  const uint32_t rewritten = sample().docNo(4);
  const uint32_t added = docNumbers().back() + 7;
  vsDocArchive* cards = module()->getCardArchive();
  vsDocArchive* texts = module()->getTextArchive();
  const std::string erasedCard = archivedText(cards, erased);
  const std::string erasedText = archivedText(texts, erased);
  ASSERT_NE(erasedCard, "<none>");
  ASSERT_NE(erasedText, "<none>");

  const std::string oldCard = archivedText(cards, rewritten);
  ASSERT_NE(oldCard, "<none>");

  vStatus sink;
  ASSERT_EQ(d_transbegin("Start"), 0);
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
  // The power fails here: the journal stays, the kept versions in memory go
  // and the records never commit.
  const std::string bytes = readFile(journal);
  ASSERT_FALSE(bytes.empty());
  vsForgetArchiveWrites();
  EXPECT_EQ(d_transabort(), 0);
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
  EXPECT_EQ(archivedText(cards, erased), erasedCard);
  EXPECT_EQ(archivedText(texts, erased), erasedText);
  EXPECT_EQ(archivedText(cards, added), "<none>");
  EXPECT_EQ(archivedText(texts, added), "<none>");
  EXPECT_EQ(archivedText(cards, rewritten), oldCard);
  expectIntact();
}

// A transaction that fails after its archives were made durable takes its
// changes back and empties its journal: nothing is left for the next open.
TEST_F(DocStoreTest, ATakeBackAfterTheArchivesWereSyncedLeavesNoJournal) {
  const uint32_t added = docNumbers().back() + 3;
  vsDocArchive* cards = module()->getCardArchive();
  vStatus sink;
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsKeepArchiveVersion(cards, added, &sink));
  ASSERT_TRUE(putBytes(cards, added, "added", sink));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  ASSERT_FALSE(readFile(folder() + vsArchiveJournal).empty());
  EXPECT_TRUE(vsTakeBackArchiveWrites(&sink));
  EXPECT_EQ(d_transabort(), 0);
  EXPECT_EQ(readFile(folder() + vsArchiveJournal), "");
  EXPECT_EQ(archivedText(cards, added), "<none>");
}

// A journal cut off while it was written (its check fails) covers changes
// that never reached the disk: the open drops it, puts nothing back and the
// module opens.
TEST_F(DocStoreTest, AJournalCutOffWhileItWasWrittenIsDropped) {
  const uint32_t erased = sample().docNo(2);
  vsDocArchive* cards = module()->getCardArchive();
  vStatus sink;
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsKeepArchiveVersion(cards, erased, &sink));
  ASSERT_TRUE(cards->erase(erased, &sink, 5000));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink));
  const std::string journal = folder() + vsArchiveJournal;
  std::string bytes = readFile(journal);
  ASSERT_GT(bytes.size(), 20u);
  vsForgetArchiveWrites();
  EXPECT_EQ(d_transabort(), 0);
  bytes[bytes.size() - 3] ^= 0x40;
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  reopenBase();
  EXPECT_EQ(readFile(journal), "");
  EXPECT_EQ(archivedText(module()->getCardArchive(), erased), "<none>");
}

// Attachments erased by a transaction cut off before its commit come back,
// whether or not the document's record names them: the erasures never
// committed.
TEST_F(DocStoreTest, AttachmentsErasedByATransactionCutOffBeforeItsCommitComeBack) {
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

  ASSERT_EQ(d_transbegin("Start"), 0);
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
  EXPECT_EQ(d_transabort(), 0);
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  reopenBase();
  EXPECT_EQ(readFile(journal), "");
  attachments = module()->getAttachArchive();
  EXPECT_EQ(archivedText(attachments, 77), "attached");
  EXPECT_EQ(archivedText(attachments, 79), "attached");
  expectIntact();
}

} // namespace

namespace {

// A deferred journal (a request of many documents) whose archives never
// reached the disk: every block whose transaction committed is redone, the
// last one, whose records never came, is undone. Here a rewritten card of a
// committed transaction comes back new, and one of the transaction cut off
// before its commit comes back old.
TEST_F(DocStoreTest, ADeferredJournalRedoesCommittedBlocksAndUndoesTheLastCutOffOne) {
  const uint32_t first = sample().docNo(2);
  const uint32_t second = sample().docNo(5);
  vsDocArchive* cards = module()->getCardArchive();
  const std::string firstOld = archivedText(cards, first);
  const std::string secondOld = archivedText(cards, second);
  ASSERT_NE(firstOld, "<none>");
  ASSERT_NE(secondOld, "<none>");
  vStatus sink;
  const std::string journal = folder() + vsArchiveJournal;

  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsKeepArchiveVersion(cards, first, &sink));
  ASSERT_TRUE(putBytes(cards, first, "first, committed", sink));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink, true));
  ASSERT_EQ(d_transend(), 0);
  vsForgetArchiveWrites();
  // Committed and left to the checkpoint: the block stays.
  const size_t firstBlock = readFile(journal).size();
  ASSERT_GT(firstBlock, 0u);

  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsKeepArchiveVersion(cards, second, &sink));
  ASSERT_TRUE(putBytes(cards, second, "second, cut off", sink));
  ASSERT_TRUE(vsMakeArchiveWritesDurable(module(), &sink, true));
  // The power fails here, before the second commit; neither transaction's
  // archive writes reached the disk.
  const std::string bytes = readFile(journal);
  ASSERT_GT(bytes.size(), firstBlock);
  EXPECT_TRUE(vsTakeBackArchiveWrites(&sink));
  EXPECT_EQ(readFile(journal).size(), firstBlock);
  EXPECT_EQ(d_transabort(), 0);
  ASSERT_TRUE(putBytes(cards, first, firstOld, sink));
  reopenBase();
  // Closing the module was the checkpoint.
  EXPECT_EQ(readFile(journal), "");
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  cards = module()->getCardArchive();
  ASSERT_TRUE(putBytes(cards, second, "second, cut off", sink));
  ASSERT_TRUE(cards->syncChanges(&sink, 5000));
  reopenBase();
  EXPECT_FALSE(vFileExists(journal.c_str()));
  cards = module()->getCardArchive();
  EXPECT_EQ(archivedText(cards, first), "first, committed");
  EXPECT_EQ(archivedText(cards, second), secondOld);
  expectIntact();
}

void putLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A journal of the earlier form, left by an older program cut off before
// its commit, is still put right by the records at the next open: a card
// added to a number without a record goes, a card erased from a document
// whose record stands comes back. Its bytes are laid out here by hand:
// "VSAJ", the entry count, the CRC-32 of the entries and their length; per
// entry the archive (2 card), the number, flags (1 held before, 2 erased
// bytes follow), the version, the erased size, the attachment's document
// and the erased bytes.
TEST_F(DocStoreTest, AJournalOfTheEarlierFormIsStillRecovered) {
  const uint32_t erased = sample().docNo(3);
  const uint32_t added = docNumbers().back() + 9;
  vsDocArchive* cards = module()->getCardArchive();
  const std::string erasedCard = archivedText(cards, erased);
  ASSERT_NE(erasedCard, "<none>");
  vStatus sink;
  ASSERT_TRUE(cards->erase(erased, &sink, 5000));
  ASSERT_TRUE(putBytes(cards, added, "stray", sink));
  ASSERT_TRUE(cards->syncChanges(&sink, 5000));

  std::string entries;
  entries.push_back(2);
  putLe32(entries, added);
  entries.push_back(0);
  entries.append(2, '\0');
  putLe32(entries, 0);
  putLe32(entries, 0);
  entries.push_back(2);
  putLe32(entries, erased);
  entries.push_back(3);
  entries.append(2, '\0');
  putLe32(entries, uint32_t(erasedCard.size()));
  putLe32(entries, 0);
  entries += erasedCard;
  std::string bytes = "VSAJ";
  putLe32(bytes, 2);
  putLe32(bytes,
          uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entries.data()), uInt(entries.size()))));
  putLe32(bytes, uint32_t(entries.size()));
  bytes += entries;
  const std::string journal = folder() + vsArchiveJournal;
  {
    vFileStream out(-1, 0);
    ASSERT_TRUE(out.open(journal.c_str(), vFileStream::modeWrite));
    ASSERT_TRUE(out.writeBlock(bytes.data(), uint32_t(bytes.size())));
  }
  reopenBase();
  EXPECT_FALSE(vFileExists(journal.c_str()));
  cards = module()->getCardArchive();
  EXPECT_EQ(archivedText(cards, erased), erasedCard);
  EXPECT_EQ(archivedText(cards, added), "<none>");
  expectIntact();
}

} // namespace
