// The gallery and insert requests of the document windows on both roads (the
// in-process service over a sample base, the document server on loopback):
// a gallery fetched (39) and stored with a new folder (40) comes back with
// it; a picture store (41) whose checksum is of a gallery stored over since
// is refused, one with the fresh checksum stores the picture, which then
// answers its bytes (38); inserts (83) are numbered in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/netservers.h"
#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"

using namespace docserver_test;

namespace {

// Titles and names go into the gallery and the records in code page 1251, while the literals of
// this test are UTF-8.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// Every item of one request's answer, copied, and its end.
struct Answer : vAnswerTarget {
  // The items are kept as copies because the source passes a pointer for the length of the call,
  // while the tests read them after the whole answer has come.
  std::vector<std::unique_ptr<vPrm>> items;
  bool ended = false;
  void onNotify(uint32_t, const void* value) override {
    // A null value is the end of the answer, not an item. An answer with no items therefore still
    // sets ended, and ask() returns with an empty list.
    if (!value) {
      ended = true;
      return;
    }
    items.push_back(std::make_unique<vPrm>(*static_cast<const vPrm*>(value)));
  }
};

// Turns an asynchronous request into a call: it sends the list, then pumps answers until the end
// has come or 30 seconds have passed. The Answer lives on the heap, so the pointer given to the
// request stays good when the unique_ptr is returned.
std::unique_ptr<Answer> ask(vInfoModule* m, int32_t code, vPrmList* in) {
  auto a = std::make_unique<Answer>();
  m->request(code, in, a.get(), 0);
  EXPECT_TRUE(vPumpAnswersUntil([&] { return a->ended; }, 30000)) << code;
  return a;
}

class GalleryRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyShowcase);
  }
  struct Backend {
    const char* name;
    vInfoModule* module;
  };
  std::vector<Backend> roads() {
    return {{"in process", nearModule.get()}, {"document server", farModule}};
  }
  // Makes m the one active module of the two roads. Both are removed first, so a road left active
  // by an earlier pass that stopped halfway cannot answer for this one. A module that may not
  // attach is given all rights, and a session marker if it has no session.
  void use(vInfoModule* m) {
    vActiveModules().remove(nearModule.get());
    vActiveModules().remove(farModule);
    vActiveModules().add(m);
    if (!m->canAttach()) {
      m->setFlags(m->getFlags() | uint32_t(vsRightAll));
      if (!m->getSession()) m->setSession(vRemoteSessionMarker());
    }
  }
};

TEST_F(GalleryRoads, GalleryRoundTripAndAStoreOverAChangedGalleryRefused) {
  for (const Backend& b : roads()) {
    SCOPED_TRACE(b.name);
    use(b.module);
    auto first = ask(b.module, RQ_GETGALLERY, new vPrmList);
    ASSERT_EQ(first->items.size(), 1u);
    // This store receives the first gallery and nothing later, so its checksum goes out of date
    // once request 40 has stored the edited one.
    vDocGalleryStore stale(cp("\"m\"").c_str());
    ASSERT_TRUE(stale.received(first->items[0]->getData(), uint32_t(first->items[0]->getSize())));

    // 40: a new folder, stored and fetched again.
    vsGalary edited(cp("\"m\"").c_str(), nullptr);
    {
      // The fetched bytes are written to a stream and read back from its start. Without the seek
      // the read would begin behind the last byte written.
      vMemStream in(4096, 4096);
      in.writeBlock(first->items[0]->getData(), uint32_t(first->items[0]->getSize()));
      in.seek(0);
      ASSERT_TRUE(edited.get(&in));
    }
    const vString title = vNewGalleryFolderTitle(edited.getRoot());
    edited.addItem(new vsGalaryItem(title.c_str()), nullptr);
    auto* put = new vPrmList;
    put->add(new vPrm(edited));
    ask(b.module, RQ_PUTGALLERY, put);
    // The fetch is made again rather than trusting the local copy, so that both the folder check
    // and the fresh checksum rest on what the module stored.
    auto second = ask(b.module, RQ_GETGALLERY, new vPrmList);
    ASSERT_EQ(second->items.size(), 1u);
    vDocGalleryStore fresh(cp("\"m\"").c_str());
    ASSERT_TRUE(fresh.received(second->items[0]->getData(), uint32_t(second->items[0]->getSize())));
    EXPECT_NE(fresh.gallery().getRoot()->getChildren(), nullptr);
    EXPECT_NE(fresh.gallery().findItem(title.c_str()), nullptr) << "the new folder came back";

    // 41 with the checksum of the gallery before the store: refused.
    for (vDocGalleryStore* store : {&stale, &fresh}) {
      auto p = std::make_unique<vsGalaryPicture>(mtGalaryGif);
      p->setTitle(store == &stale ? "stale.gif" : "fresh.gif");
      store->add(std::move(p), std::string("GIF89a") + std::string(5000, 'x'));
      store->placeAllAtRoot();
    }
    auto* staleRecord = new vPrmList;
    ASSERT_TRUE(stale.build(*staleRecord, true));
    auto refused = ask(b.module, RQ_GALLERYPICTURES, staleRecord);
    ASSERT_EQ(refused->items.size(), 1u);
    EXPECT_EQ(refused->items[0]->getInt(), 0);

    auto* freshRecord = new vPrmList;
    ASSERT_TRUE(fresh.build(*freshRecord, true));
    // Item 0 of the record is the checksum and item 1 the key of the first picture. The key is
    // copied out before the record is handed to the request, and is used below to fetch the
    // picture by name.
    const std::string key = freshRecord->getText(1);
    auto stored = ask(b.module, RQ_GALLERYPICTURES, freshRecord);
    ASSERT_EQ(stored->items.size(), 1u);
    EXPECT_NE(stored->items[0]->getInt(), 0);
    auto* name = new vPrmList;
    name->add(new vPrm(key.c_str()));
    auto image = ask(b.module, RQ_GETIMAGE, name);
    std::string bytes;
    // The picture is 5006 bytes and may come in more than one item, so the blocks are joined in
    // order before comparing.
    for (auto& item : image->items)
      bytes.append(static_cast<const char*>(item->getData()), size_t(item->getSize()));
    EXPECT_EQ(bytes, std::string("GIF89a") + std::string(5000, 'x'));
    vActiveModules().remove(b.module);
  }
}

TEST_F(GalleryRoads, InsertsAreNumberedInOrder) {
  nettest::writeFile(scratch->file("scan.pdf"), "%PDF-1.4 scan");
  nettest::writeFile(scratch->file("note.txt"), std::string(6000, 'n'));
  for (const Backend& b : roads()) {
    SCOPED_TRACE(b.name);
    use(b.module);
    vAttachElement scan("/0/0", nullptr, 0, true), note("/0/0", nullptr, 0, true);
    scan.rename("scan.pdf");
    scan.setSource(scratch->file("scan.pdf").c_str(), false);
    note.rename("note.txt");
    note.setSource(scratch->file("note.txt").c_str(), false);
    scan.refreshState(true);
    note.refreshState(true);
    // The order of this list matters: the answer holds bare numbers, and the first one belongs to
    // scan, the second to note.
    vInsertsStore store({&scan, &note});
    auto* record = new vPrmList;
    vString message;
    ASSERT_TRUE(store.build(*record, message)) << message.c_str();
    auto answer = ask(b.module, RQ_PUTATTACHMENTS, record);
    ASSERT_EQ(answer->items.size(), 2u);
    for (auto& item : answer->items) {
      ASSERT_EQ(item->getType(), vPrm::typeInt);
      // Each number is taken in the order of the answer. When both have been taken no insert is
      // left pending, and the elements refer to their places in the module.
      store.takeNumber(b.module->getId(), item->getInt());
    }
    EXPECT_FALSE(store.pending());
    const int32_t first = answer->items[0]->getInt(), second = answer->items[1]->getInt();
    EXPECT_EQ(second, first + 1);
    // The reference is made of the module, the number and the extension of the given name: if the
    // first number were 7, scan would become /1/7.pdf and note /1/8.txt.
    EXPECT_EQ(std::string(scan.getReference().c_str()), "/1/" + std::to_string(first) + ".pdf");
    EXPECT_EQ(std::string(note.getReference().c_str()), "/1/" + std::to_string(second) + ".txt");
    vActiveModules().remove(b.module);
  }
}

} // namespace
