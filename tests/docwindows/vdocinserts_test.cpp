// The inserts of a document stored into a module: the record of the store
// request (only files inserted by the user, resolved, regular, sent as their
// bytes) and the links the answer's numbers give.
#include "docwindows/vdocinserts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/netservers.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "view/vobject.h"

namespace {

// An insert; a new one (number 0) counts as changed, a stored one as not.
std::unique_ptr<vAttachElement> insert(const char* reference, const char* title,
                                       const std::string& file, bool trusted) {
  auto e = std::make_unique<vAttachElement>(reference, nullptr, 0, trusted);
  if (title) e->rename(title);
  if (!file.empty()) e->setSource(file.c_str(), false);
  e->refreshState(true);
  return e;
}

TEST(InsertsStore, LinksFromTheShownName) {
  const struct {
    const char* name;
    const char* link;
  } cases[] = {{"scan.pdf", "/5/17.pdf"},
               {"report.doc.BODY", "/5/17.doc"},
               {"archive.tar.gz", "/5/17.gz"},
               {"README", "/5/17."}};
  for (const auto& c : cases)
    EXPECT_EQ(std::string(vInsertsStore::linkOf(5, 17, vString(c.name)).c_str()), c.link) << c.name;
}

TEST(InsertsStore, TheSecondOfThreeUnmarkedKeepsItsLinkAndTheOthersTakeTheNumbers) {
  nettest::TempDir dir;
  nettest::writeFile(dir.file("scan.pdf"), "PDF bytes");
  nettest::writeFile(dir.file("b.txt"), "second");
  nettest::writeFile(dir.file("c.doc"), std::string(9000, 'c'));
  auto a = insert("/0/0", "scan.pdf", dir.file("scan.pdf"), true);
  auto b = insert("/5/3.txt", "b.txt", dir.file("b.txt"), true);
  // Already stored (number 4) and marked with "Статус...": replaced, its
  // link stays.
  auto c = insert("/5/4.doc", "c.doc", dir.file("c.doc"), true);
  vInsertsStore store({a.get(), b.get(), c.get()});
  EXPECT_EQ(vFromCp1251(store.choiceText(1)), "Не заменять");
  EXPECT_EQ(vFromCp1251(store.choiceText(2)), "Не заменять");
  store.toggle(2);
  EXPECT_EQ(vFromCp1251(store.choiceText(0)), "Добавить");
  EXPECT_EQ(vFromCp1251(store.choiceText(2)), "Заменить");
  vPrmList record;
  vString message;
  ASSERT_TRUE(store.build(record, message)) << message.c_str();
  // Link, then N and N blocks of at most 4096 bytes, for the first and third.
  ASSERT_EQ(record.getCount(), 1 + 2 + 1 + 4);
  EXPECT_STREQ(record.getText(0), "/0/0");
  EXPECT_EQ(record.getInt(1), 1);
  EXPECT_EQ(record.sizeAt(2), 9);
  EXPECT_STREQ(record.getText(3), "/5/4.doc");
  EXPECT_EQ(record.getInt(4), 3);
  EXPECT_EQ(record.sizeAt(5), 4096);
  EXPECT_EQ(record.sizeAt(7), 9000 - 8192);

  store.takeNumber(5, 17);
  EXPECT_TRUE(store.pending());
  store.takeNumber(5, 4);
  EXPECT_FALSE(store.pending());
  EXPECT_STREQ(a->getReference().c_str(), "/5/17.pdf");
  EXPECT_STREQ(b->getReference().c_str(), "/5/3.txt");
  EXPECT_STREQ(c->getReference().c_str(), "/5/4.doc");
}

TEST(InsertsStore, OnlyRegularFilesTheUserInsertedAreRead) {
  nettest::TempDir dir;
  nettest::writeFile(dir.file("real.txt"), "mine");
  std::filesystem::create_directories(dir.file("folder"));
  std::filesystem::create_symlink(dir.file("real.txt"), dir.file("link.txt"));
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.txt"));
  const struct {
    const char* what;
    std::string file;
    bool trusted;
    std::string resolved; // empty: refused
  } cases[] = {
      {"a file the user chose", dir.file("real.txt"), true, dir.file("real.txt")},
      {"through a link: its target", dir.file("link.txt"), true, dir.file("real.txt")},
      {"named by a received document", dir.file("real.txt"), false, ""},
      {"a folder", dir.file("folder"), true, ""},
      {"a device behind a link", dir.file("zero.txt"), true, ""},
      {"missing", dir.file("gone.txt"), true, ""},
  };
  for (const auto& c : cases) {
    auto e = insert("/0/0", "x.txt", c.file, c.trusted);
    const std::string resolved = vInsertsStore::sourceOf(*e).c_str();
    EXPECT_EQ(resolved, c.resolved.empty() ? "" : std::filesystem::canonical(c.resolved).string())
        << c.what;
    if (c.resolved.empty()) {
      vInsertsStore store({e.get()});
      vPrmList record;
      vString message;
      EXPECT_FALSE(store.build(record, message)) << c.what;
      EXPECT_EQ(record.getCount(), 0);
      EXPECT_EQ(vFromCp1251(message.c_str()),
                "Отсутствует файл для вставки x.txt. Сохранение не возможно. Откройте файл "
                "вставки и повторите сохранение");
    }
  }
}

// From "OK" to the end of the answer: a status answered by the service is an
// error; the visible dialog waits for another OK (which forgets the error),
// the silent store, which nobody sees, ends as cancelled; an answer short of
// a number is no success either.
TEST(InsertsStore, AnErrorLeavesTheVisibleDialogForAnotherOkAndEndsTheSilentOne) {
  nettest::TempDir dir;
  nettest::writeFile(dir.file("a.pdf"), "first");
  nettest::writeFile(dir.file("b.pdf"), "second");
  vStatus refusal;
  refusal.setError(erFileOpen, "a.pdf");
  const vPrm statusItem(refusal);

  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "shown");
    auto a = insert("/0/0", "a.pdf", dir.file("a.pdf"), true);
    auto b = insert("/0/0", "b.pdf", dir.file("b.pdf"), true);
    vInsertsStore store({a.get(), b.get()});
    vPrmList record;
    vString message;
    ASSERT_EQ(store.start(record, message), vInsertsStore::startSend);
    EXPECT_FALSE(store.answerItem(5, vPrm(int32_t(7)), message));
    EXPECT_TRUE(store.answerItem(5, statusItem, message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(store.end(silent), silent ? vInsertsStore::endCancelled : vInsertsStore::endRetry);
    // The first keeps what it got; the second is still to be stored.
    EXPECT_STREQ(a->getReference().c_str(), "/5/7.pdf");
    if (silent) continue;

    // Another OK sends only the second, and the error is gone.
    ASSERT_EQ(store.start(record, message), vInsertsStore::startSend);
    EXPECT_STREQ(record.getText(0), "/0/0");
    EXPECT_EQ(record.getInt(1), 1);
    EXPECT_EQ(record.getCount(), 3);
    EXPECT_EQ(store.end(false), vInsertsStore::endRetry) << "no number yet";
    store.answerItem(5, vPrm(int32_t(8)), message);
    EXPECT_EQ(store.end(false), vInsertsStore::endStored);
    EXPECT_STREQ(b->getReference().c_str(), "/5/8.pdf");
    // Nothing is left: OK closes at once.
    EXPECT_EQ(store.start(record, message), vInsertsStore::startNothing);
  }

  // A request that failed without an answer.
  auto c = insert("/0/0", "a.pdf", dir.file("a.pdf"), true);
  vInsertsStore store({c.get()});
  vPrmList record;
  vString message;
  ASSERT_EQ(store.start(record, message), vInsertsStore::startSend);
  store.failed();
  EXPECT_EQ(store.end(true), vInsertsStore::endCancelled);
}

} // namespace
