// Editing a document of the sample base through the window's core, in
// process and through the document server: the first window takes the edit
// lock (23), a second window on the same document is refused with the
// service's text naming the holder and closes, a saved card change (26)
// reads back equal in the next edit while readers still see the old one,
// and closing (55) frees the lock for the next editor. (The module's modify
// job brings the edit to the readers: tests/admin/adminroads_test.cpp.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vdocinserts.h"
#include "docwindows/vgallerycore.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "window_port.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"
#include "storage/vscard.h"
#include "storage/vsgalary.h"
#include "view/vobject.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

using Pane = WindowPane;
// The card editor's part of a save is a callback of the test, and so are
// the dialogs that store the text's pictures and inserts.
class Port : public WindowPort {
 public:
  bool storeCardEdits(vsCard& card) override { return edit ? edit(card) : true; }
  bool runDocGallery(vInfoModule* m, vDocGalleryStore& store) override {
    ++galleries;
    return gallery ? gallery(m, store) : false;
  }
  bool runInsertsSave(vInfoModule* m, vInsertsStore& store, bool) override {
    return inserts ? inserts(m, store) : false;
  }
  std::function<bool(vsCard&)> edit;
  std::function<bool(vInfoModule*, vDocGalleryStore&)> gallery;
  std::function<bool(vInfoModule*, vInsertsStore&)> inserts;
  int galleries = 0;
};

std::unique_ptr<vViewDescriptor> textOf(vInfoModule* m, int32_t n) {
  auto* params = new vPrmList;
  params->add(new vPrm(n));
  params->add(new vPrm(""));
  return std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params);
}

class EditRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (showcaseBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterTextLoaders();
    vForgetVisitedDocuments();
    setUpModuleRoads(copyShowcase);
  }
};

// A window editing the document, with its card arrived.
struct Editor {
  Port port;
  CrutoWnd window{port};
  Editor() { port.window = &window; }
  bool open(vInfoModule* m, int32_t n) {
    if (!window.initialize(textOf(m, n), true)) return false;
    return vPumpAnswersUntil(
        [&] {
          return (window.currentEntry() && window.currentEntry()->card) || !port.boxes.empty();
        },
        30000);
  }
};

// The document's name as a reading window shows it (code page 1251).
std::string nameReadIn(vInfoModule* m, int32_t n) {
  WindowPort port;
  CrutoWnd reader(port);
  port.window = &reader;
  if (!reader.initialize(textOf(m, n), false)) return "";
  vPumpAnswersUntil(
      [&] { return reader.currentEntry() && !reader.currentEntry()->info.name.isEmpty(); }, 30000);
  return reader.currentEntry() ? reader.currentEntry()->info.name.c_str() : "";
}

} // namespace

TEST_F(EditRoads, LockSaveAndUnlockOnBothRoads) {
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    constexpr int32_t kDoc = 1000;
    const std::string original = nameReadIn(m, kDoc);
    ASSERT_FALSE(original.empty());
    Editor a;
    ASSERT_TRUE(a.open(m, kDoc));
    ASSERT_TRUE(a.port.boxes.empty()) << a.port.boxes[0];
    ASSERT_NE(a.window.editSession(), nullptr);
    EXPECT_EQ(a.window.editSession()->documentNumber(), uint32_t(kDoc));
    vsCard* card = a.window.currentEntry()->card.get();
    ASSERT_NE(card->getValue(6), nullptr);

    // B on the same document: the service's refusal naming who holds it,
    // and its window goes.
    Editor b;
    ASSERT_TRUE(b.open(m, kDoc));
    ASSERT_EQ(b.port.boxes.size(), 1u);
    EXPECT_NE(b.port.boxes[0].find(std::string("пользователем «") + kLogin + "»"),
              std::string::npos)
        << b.port.boxes[0];
    EXPECT_EQ(b.port.boxes[0].find(".sdf"), std::string::npos) << b.port.boxes[0];
    EXPECT_EQ(b.port.closes, 1);
    EXPECT_EQ(b.window.currentEntry()->card, nullptr);

    // A changes the name and saves: the marks go once 26 is answered.
    const std::string name = vToCp1251("Изменённое наименование");
    a.port.edit = [&](vsCard& c) {
      c.getValue(6)->getValues().deleteAll();
      c.getValue(6)->addValue(name.c_str());
      return true;
    };
    a.window.markPaneModified(15, true);
    EXPECT_EQ(a.window.title().right(2).compare(" *"), 0) << a.window.title().c_str();
    ASSERT_TRUE(a.window.save());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.window.editSession()->inFlight() == 0; }, 30000));
    // Told where the edit went and when readers see it.
    ASSERT_EQ(a.port.boxes.size(), 1u);
    EXPECT_EQ(a.port.boxes[0].rfind("Изменения сохранены в исходный текст документа", 0), 0u)
        << a.port.boxes[0];
    EXPECT_FALSE(a.window.isModified());
    EXPECT_NE(a.window.title().right(2).compare(" *"), 0);
    // A reader still reads the document as it was.
    EXPECT_EQ(nameReadIn(m, kDoc), original);

    // Closing unlocks; the frame goes when 55 has been answered.
    EXPECT_EQ(a.window.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.port.closes == 1; }, 30000));
    EXPECT_EQ(a.port.resumed, 1);
    EXPECT_EQ(a.window.queryClose(false), 1);

    // The next editor gets the lock and the saved card.
    Editor c;
    ASSERT_TRUE(c.open(m, kDoc));
    ASSERT_TRUE(c.port.boxes.empty()) << c.port.boxes[0];
    vsFieldValue* v = c.window.currentEntry()->card->getValue(6);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getCount(), 1);
    EXPECT_EQ(v->getValue(0).compare(name.c_str()), 0);
    EXPECT_EQ(c.window.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return c.port.closes == 1; }, 30000));
  }
}

namespace {

// A 1 by 1 GIF, byte by byte.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

} // namespace

// Saving an edited module document whose text got a picture file and an
// inserted file: the picture goes into the module's gallery (41, with the
// checksum of the gallery as the dialog fetched it) and the insert into the
// module's archive (83) before the card (26), whose body lists the insert;
// the gallery gives the picture back byte for byte (38). A gallery another
// session stored between the fetch and the store refuses the pictures, and
// the save stops with nothing sent.
TEST_F(EditRoads, PicturesAndInsertsGoIntoTheModuleWithTheSave) {
  nettest::writeFile(scratch->file("map.gif"), kGif);
  const std::string scan = "%PDF-1.4 scan " + std::string(9000, 's');
  nettest::writeFile(scratch->file("scan.pdf"), scan);
  for (vInfoModule* m : {nearModule.get(), farModule}) {
    SCOPED_TRACE(m == nearModule.get() ? "in process" : "document server");
    vActiveModules().add(m);
    constexpr int32_t kDoc = 1000;
    Editor a;
    ASSERT_TRUE(a.open(m, kDoc));
    ASSERT_TRUE(a.port.boxes.empty()) << a.port.boxes[0];
    vViewDescriptor* d = a.window.currentEntry()->find(vkDocText);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->renderer(), nullptr);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return d->renderer()->paragraphCount() > 0; }, 30000));
    vParagraph* first = d->renderer()->paragraph(0);
    vPictureElement* picture = first->insertPicture(scratch->file("map.gif").c_str(), nullptr);
    ASSERT_TRUE(picture->loadFile());
    vAttachElement* insert = first->insertAttachment(scratch->file("scan.pdf").c_str(), nullptr);
    a.window.markPaneModified(vkDocText, true);

    // Another session stores the gallery after the dialog fetched it.
    bool otherStores = true;
    a.port.gallery = [&](vInfoModule* mod, vDocGalleryStore& store) {
      return storePicturesAsConfirmed(mod, store, [&](const std::string& fetched) {
        if (!otherStores) return;
        vsGalary other(mod->getQuotedName().c_str(), nullptr);
        vMemStream in(uint32_t(fetched.size()) + 1, 1024);
        in.writeBlock(fetched.data(), uint32_t(fetched.size()));
        in.seek(0);
        other.get(&in);
        other.addItem(new vsGalaryItem(vNewGalleryFolderTitle(other.getRoot()).c_str()), nullptr);
        auto* put = new vPrmList;
        put->add(new vPrm(other));
        askModule(mod, RQ_PUTGALLERY, put);
      });
    };
    int insertRuns = 0;
    a.port.inserts = [&](vInfoModule* mod, vInsertsStore& store) {
      ++insertRuns;
      return storeInsertsAsConfirmed(mod, store);
    };

    // Refused: nothing further is sent, the text still names the file.
    EXPECT_FALSE(a.window.save());
    EXPECT_EQ(a.port.galleries, 1);
    EXPECT_EQ(insertRuns, 0);
    EXPECT_EQ(a.window.editSession()->inFlight(), 0u);
    EXPECT_TRUE(a.window.isModified());
    EXPECT_EQ(picture->pictureNumber(), 0);

    // Again over the gallery as it now is: stored, then the card.
    otherStores = false;
    ASSERT_TRUE(a.window.save());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.window.editSession()->inFlight() == 0; }, 30000));
    EXPECT_FALSE(a.window.isModified());
    EXPECT_EQ(insertRuns, 1);
    ASSERT_EQ(uint32_t(picture->pictureNumber()), m->getId()) << picture->getSource().c_str();
    ASSERT_EQ(uint32_t(insert->number()), m->getId()) << insert->getReference().c_str();

    auto* key = new vPrmList;
    key->add(new vPrm(picture->fileName()));
    EXPECT_EQ(askModule(m, RQ_GETIMAGE, key)->bytes(), kGif);
    // The stored card lists the insert with the body (a reader fetches it
    // through the document once the modify job loaded the card:
    // tests/admin/adminroads_test.cpp).
    vsFieldValue* body = a.window.currentEntry()->card->getValue(5);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body->getAttachment().c_str()),
              std::string(insert->getReference().c_str()) + "|scan.pdf|");
    EXPECT_EQ(a.window.queryClose(false), 0);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return a.port.closes == 1; }, 30000));
    vActiveModules().remove(m);
  }
}
