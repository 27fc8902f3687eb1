// Pictures, the gallery and attachments through the dispatcher, on the sample
// base: the generator's JPEG bytes and attachment files are the oracle for
// what is answered, zlib's CRC-32 for the gallery checksum, and a listing of
// the scratch folder for what hostile names may not write. On both roads:
// in process, and through the document server; a host path as an
// attachment's source is a case of this process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "service_fixture.h"
#include "storage/vsdocstore.h"
#include "storage/vsgalary.h"
#include "common/test_text.h"

using namespace service_test;

namespace {

namespace fs = std::filesystem;

using test_text::bytesOf;

// The binary items of an answer: their sizes and their bytes joined.
struct Blocks {
  std::vector<int32_t> sizes;
  std::string bytes;
};

Blocks blocksOf(const vPrmList& items) {
  Blocks b;
  for (int32_t i = 0; i < items.getCount(); ++i) {
    EXPECT_EQ(items.getPrm(i)->getType(), vPrm::typeBinary) << "item " << i;
    b.sizes.push_back(items.getPrm(i)->getSize());
    b.bytes += bytesOf(items.getPrm(i));
  }
  return b;
}

void addChunked(vPrmList& list, const std::string& bytes) {
  vMemStream stream(uint32_t(bytes.size()) + 1, 1024);
  stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  list.appendStream(&stream);
}

void addBinary(vPrmList& list, const std::string& bytes) {
  void* block = vAlloc(uint32_t(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  list.add(new vPrm(block, uint32_t(bytes.size())));
}

vPrmList named(const std::string& name) {
  vPrmList list;
  list.add(new vPrm(vString(name.data(), int32_t(name.size()))));
  return list;
}

// The block sizes a stream of `total` bytes is answered in.
std::vector<int32_t> blockSizes(int32_t total, int32_t block) {
  std::vector<int32_t> sizes;
  for (int32_t at = 0; at < total; at += block) sizes.push_back(std::min(block, total - at));
  return sizes;
}

class PicturesBase : public RoadTest {
 protected:
  void stored() override { gallery = vsGalleryFile(dbsGetBase()->findModule(kLaw)).c_str(); }

  uint32_t lawDoc(int32_t index) const { return generator->getModule(0).docNo(index); }
  const vsSampleModule& law() const { return generator->getModule(0); }

  std::unique_ptr<Answer> image(RoadSession& s, int32_t code, const std::string& name) {
    return ask(s, kLaw, code, named(name));
  }
  std::unique_ptr<Answer> attachment(RoadSession& s, const std::string& name, uint32_t docNo) {
    vPrmList in = named(name);
    in.add(new vPrm(int32_t(docNo)));
    return ask(s, kLaw, RQ_GETATTACHMENT, in);
  }
  std::unique_ptr<Answer> putAttachment(RoadSession& s, const std::string& name,
                                        const std::string& bytes) {
    vPrmList in = named(name);
    addChunked(in, bytes);
    return ask(s, kLaw, RQ_PUTATTACHMENTS, in);
  }
  const std::string& galleryFile() const { return gallery; }
  // Every path below the scratch folder but the engine's own log files,
  // which come and go with its transactions.
  std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.path().extension() != ".log") names.insert(entry.path().string());
    return names;
  }

  std::string gallery; // the law module's gallery file
};
using Pictures = OnRoads<PicturesBase>;
using PicturesInProcess = PicturesBase;

TEST_P(Pictures, GalleryPicturesAnswerTheStoredJpegInBothSizes) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  ASSERT_FALSE(law().pictures.empty());
  for (const vsSamplePicture& p : law().pictures) {
    const int32_t size = int32_t(p.jpeg.size());
    Blocks blocks = blocksOf(image(*s, RQ_GETIMAGE, p.name.c_str())->items);
    EXPECT_EQ(blocks.bytes, p.jpeg) << p.name.c_str();
    EXPECT_EQ(blocks.sizes, blockSizes(size, 4096)) << p.name.c_str();
    Blocks whole = blocksOf(image(*s, RQ_GETIMAGE2, p.name.c_str())->items);
    EXPECT_EQ(whole.bytes, p.jpeg);
    EXPECT_EQ(whole.sizes, std::vector<int32_t>{size});
  }
  // A number the gallery does not hold answers nothing.
  auto none = image(*s, RQ_GETIMAGE, "99.jpg");
  EXPECT_EQ(none->result, 1);
  EXPECT_EQ(none->items.getCount(), 0);

  // A picture of 10,000 bytes stored through code 41 without a checksum:
  // blocks of 4096, 4096 and 1808, or one of 10,000.
  const std::string picture = storage_test::randomBytes(7, 10000);
  vPrmList in;
  in.add(new vPrm(int32_t(0)));
  in.add(new vPrm("9.jpg"));
  addChunked(in, picture);
  addBinary(in, "unused");
  auto stored = ask(*s, kLaw, RQ_GALLERYPICTURES, in);
  ASSERT_EQ(stored->items.getCount(), 1);
  EXPECT_EQ(stored->items.getInt(0), 1);
  Blocks blocks = blocksOf(image(*s, RQ_GETIMAGE, "9.jpg")->items);
  EXPECT_EQ(blocks.sizes, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(blocks.bytes, picture);
  EXPECT_EQ(blocksOf(image(*s, RQ_GETIMAGE2, "9.jpg")->items).sizes, std::vector<int32_t>{10000});
}

TEST_P(Pictures, GalleryIsStoredOnlyOverTheChecksumOfTheStoredOne) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  auto got = ask(*s, kLaw, RQ_GETGALLERY);
  ASSERT_EQ(got->items.getCount(), 1);
  const std::string gallery = bytesOf(got->items.getPrm(0));
  EXPECT_EQ(gallery, storage_test::readFile(galleryFile()));
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(gallery.data()), uInt(gallery.size())));

  auto send = [&](uint32_t checksum, const std::string& newGallery) {
    vPrmList in;
    in.add(new vPrm(int32_t(checksum)));
    in.add(new vPrm("12.jpg"));
    addChunked(in, "picture twelve");
    addBinary(in, newGallery);
    auto a = ask(*s, kLaw, RQ_GALLERYPICTURES, in);
    EXPECT_EQ(a->items.getCount(), 1);
    return a->items.getInt(0);
  };
  struct Case {
    const char* what;
    uint32_t checksum;
    std::string gallery;
  };
  const Case refused[] = {
      {"a checksum of another gallery", crc ^ 1, gallery},
      {"a damaged new gallery", crc, gallery.substr(0, gallery.size() / 2)},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(send(c.checksum, c.gallery), 0) << c.what;
    EXPECT_EQ(storage_test::readFile(galleryFile()), gallery) << c.what;
  }
  EXPECT_EQ(image(*s, RQ_GETIMAGE2, "12.jpg")->items.getCount(), 0)
      << "nothing is stored after a checksum that differs";

  // The right checksum stores the pictures and the gallery.
  EXPECT_EQ(send(crc, gallery), 1);
  EXPECT_EQ(blocksOf(image(*s, RQ_GETIMAGE2, "12.jpg")->items).bytes, "picture twelve");
  EXPECT_EQ(storage_test::readFile(galleryFile()), gallery);

  // Code 40 stores a gallery as it is and answers its stored form.
  vPrmList in;
  addBinary(in, gallery);
  auto put = ask(*s, kLaw, RQ_PUTGALLERY, in);
  ASSERT_EQ(put->items.getCount(), 1);
  EXPECT_EQ(bytesOf(put->items.getPrm(0)), gallery);
  EXPECT_EQ(storage_test::readFile(galleryFile()), gallery);
  vPrmList damaged;
  addBinary(damaged, gallery.substr(0, 7));
  EXPECT_EQ(uint32_t(ask(*s, kLaw, RQ_PUTGALLERY, damaged)->result), erBadRequest | kFailed);
  EXPECT_EQ(storage_test::readFile(galleryFile()), gallery);
}

TEST_P(Pictures, AttachmentsAreReadOnlyThroughTheirDocument) {
  ASSERT_FALSE(law().attachments.empty());
  const vsSampleAttachment& a = law().attachments[0];
  const uint32_t doc = lawDoc(a.index);
  const std::string name = std::to_string(a.number) + ".txt";
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  Blocks got = blocksOf(attachment(*s, name, doc)->items);
  EXPECT_EQ(got.bytes, a.bytes);
  EXPECT_EQ(got.sizes, blockSizes(int32_t(a.bytes.size()), 4096));

  const std::string refusal = vToCp1251("Нет прав доступа к данному документу").c_str();
  auto reader = this->reader();
  ASSERT_NE(reader, nullptr);
  struct Case {
    const char* what;
    RoadSession* session;
    uint32_t docNo;
  };
  const Case refused[] = {
      {"without the attachment right", reader.get(), doc},
      {"through a document that does not list it", s.get(), lawDoc(a.index + 1)},
      {"without a document", s.get(), 0},
  };
  for (const Case& c : refused) {
    auto r = attachment(*c.session, name, c.docNo);
    ASSERT_EQ(r->items.getCount(), 1) << c.what;
    EXPECT_EQ(bytesOf(r->items.getPrm(0)), refusal) << c.what;
  }
}

TEST_P(Pictures, AttachmentRoundTripsInMemoryThroughAFileAndOfFiveMegabytes) {
  const vsSampleAttachment& a = law().attachments[0];
  const uint32_t doc = lawDoc(a.index);
  const std::string link = "/1/" + std::to_string(a.number) + ".bin";
  const std::string name = std::to_string(a.number) + ".bin";
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  for (int32_t size : {40960, 40961, 5 * 1024 * 1024}) {
    const std::string bytes = storage_test::randomBytes(uint32_t(size), size_t(size));
    auto stored = putAttachment(*s, link, bytes);
    ASSERT_EQ(stored->result, 1) << size;
    ASSERT_EQ(stored->items.getCount(), 1);
    EXPECT_EQ(stored->items.getInt(0), a.number);
    Blocks got = blocksOf(attachment(*s, name, doc)->items);
    EXPECT_EQ(got.sizes, blockSizes(size, 4096)) << size;
    EXPECT_TRUE(got.bytes == bytes) << size;
  }
  // A bare name takes the next free number.
  auto next = putAttachment(*s, "report.doc", "new");
  ASSERT_EQ(next->items.getCount(), 1);
  EXPECT_GT(next->items.getInt(0), law().attachments.back().number);
}

TEST_P(Pictures, AttachmentNumberComesFromTheLastPartOfTheName) {
  // The number is the value of the part after the last '/', read as atol
  // reads it; 0 there, a part that is no number, or a name of one part take
  // the next free number. Names that climb or hold a control character, an
  // empty name and numbers beyond the archive are refused.
  const vsSampleAttachment& a = law().attachments[0];
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  constexpr int32_t kNextFree = -1;
  struct Case {
    std::string name;
    int32_t number; // kNextFree: one above the highest so far; 0: refused
  };
  const Case cases[] = {
      {"x/7", 7},
      {"/1/8.bin", 8},
      {"x/" + std::to_string(a.number) + ".txt", int32_t(a.number)},
      {"x/0", kNextFree},
      {"a/b.gif", kNextFree},
      {"report.doc", kNextFree},
      {"/9.doc", kNextFree},
      {"a/b/9.txt", 9},
      {"images/1.jpg", 1},
      {"../x", 0},
      {"x/../../y", 0},
      {"a\\..\\7", 0},
      {"a\rb/7", 0},
      {"a/7\x7F", 0},
      {"", 0},
      {"x/-5", 0},
      {"x/99999999999", 0},
  };
  int32_t highest = 0;
  for (const Case& c : cases) {
    const std::string bytes = "attachment " + c.name;
    auto put = putAttachment(*s, c.name, bytes);
    const std::string shown = "name \"" + c.name + "\"";
    if (c.number == 0) {
      EXPECT_EQ(uint32_t(put->result), erBadRequest | kFailed) << shown;
      EXPECT_EQ(put->items.getCount(), 0) << shown;
      continue;
    }
    ASSERT_EQ(put->result, 1) << shown;
    ASSERT_EQ(put->items.getCount(), 1) << shown;
    const int32_t got = put->items.getInt(0);
    if (c.number == kNextFree) {
      if (highest == 0) {
        EXPECT_GT(got, int32_t(law().attachments.back().number)) << shown;
      } else {
        EXPECT_EQ(got, highest + 1) << shown;
      }
      highest = got;
    } else {
      EXPECT_EQ(got, c.number) << shown;
    }
    // The bytes are stored under that number: the sample's attachment reads
    // back through its document.
    if (got == int32_t(a.number)) {
      Blocks back =
          blocksOf(attachment(*s, std::to_string(a.number) + ".txt", lawDoc(a.index))->items);
      EXPECT_EQ(back.bytes, bytes) << shown;
    }
  }
}

TEST_F(PicturesInProcess, AttachmentFromAHostPathOnlyInProcessAndInsideTheModule) {
  auto s = ServiceBase::workstation();
  const std::string inside = std::string(law().folder.c_str()) + "attached.txt";
  storage_test::writeFile(inside, "inside the module");
  const std::string outside = dir / "outside.txt";
  storage_test::writeFile(outside, "outside");
  auto pathRequest = [&](const std::string& path) {
    vPrmList in;
    in.add(new vPrm("plain.txt"));
    in.add(new vPrm(path.c_str()));
    return in;
  };
  auto ok = ask(*s, kLaw, RQ_PUTATTACHMENTS, pathRequest(inside));
  ASSERT_EQ(ok->items.getCount(), 1);
  EXPECT_GT(ok->items.getInt(0), 0);
  for (const std::string& path : {outside, std::string(law().folder.c_str()) + "../outside.txt",
                                  std::string("/etc/passwd")}) {
    auto refused = ask(*s, kLaw, RQ_PUTATTACHMENTS, pathRequest(path));
    EXPECT_EQ(uint32_t(refused->result), erFileOpen | kFailed) << path;
    EXPECT_EQ(refused->items.getCount(), 0) << path;
  }
  s->setRemote(true);
  EXPECT_EQ(uint32_t(ask(*s, kLaw, RQ_PUTATTACHMENTS, pathRequest(inside))->result),
            erInProcessOnly | kFailed);
}

TEST_P(Pictures, HostileNamesAreRefusedByEveryCodeThatTakesAName) {
  const std::vector<std::string> hostile = {
      "../x",
      "/etc/passwd",
      "a\\..\\b",
      std::string("1.jpg\0/../x", 11),
      "a\rb.jpg",
      "..",
      std::string(300, 'a'),
      "",
      "images/1.jpg",
      "x/../../y",
  };
  const std::set<std::string> storedBy83 = {"/etc/passwd", std::string(300, 'a'), "images/1.jpg"};
  const vsSampleAttachment& a = law().attachments[0];
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  const std::set<std::string> before = listing();
  for (const std::string& name : hostile) {
    const std::string shown = "name \"" + name.substr(0, 40) + "\"";
    for (int32_t code : {RQ_GETIMAGE, RQ_GETIMAGE2}) {
      auto r = image(*s, code, name);
      EXPECT_EQ(uint32_t(r->result), erBadRequest | kFailed) << shown << " code " << code;
      EXPECT_EQ(r->items.getCount(), 0) << shown;
    }
    auto read = attachment(*s, name, lawDoc(a.index));
    EXPECT_EQ(uint32_t(read->result), erBadRequest | kFailed) << shown;
    EXPECT_EQ(read->items.getCount(), 0) << shown;

    // Code 83 only numbers an attachment by its name; the names it takes
    // are in AttachmentNumberComesFromTheLastPartOfTheName.
    if (storedBy83.count(name) == 0) {
      auto put = putAttachment(*s, name, "hostile");
      EXPECT_EQ(uint32_t(put->result), erBadRequest | kFailed) << shown;
      EXPECT_EQ(put->items.getCount(), 0) << shown;
    }

    vPrmList pictures;
    pictures.add(new vPrm(int32_t(0)));
    pictures.add(new vPrm(vString(name.data(), int32_t(name.size()))));
    addChunked(pictures, "hostile");
    addBinary(pictures, "unused");
    auto stored = ask(*s, kLaw, RQ_GALLERYPICTURES, pictures);
    ASSERT_EQ(stored->items.getCount(), 1) << shown;
    EXPECT_EQ(stored->items.getInt(0), 0) << shown;

    // Code 26 takes "<module id>/<name>".
    for (const std::string& picture : {name, "1/" + name}) {
      vPrmList source;
      source.add(new vPrm(int32_t(0)));
      source.add(new vPrm(vString(picture.data(), int32_t(picture.size()))));
      addChunked(source, "hostile");
      auto r = ask(*s, kLaw, RQ_PUTDOCSOURCE, source);
      ASSERT_EQ(r->items.getCount(), 1) << shown;
      EXPECT_GT(r->items.getPrm(0)->getSize(), 4) << shown << ": a status";
    }
  }
  const std::set<std::string> after = listing();
  std::vector<std::string> changed;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(changed));
  EXPECT_TRUE(changed.empty()) << "made or removed: " << ::testing::PrintToString(changed);

  // Code 40: a gallery whose pictures carry the names, shown only by a
  // document the module lacks, is stored and cleaned up (each picture then
  // deleted); nothing outside the module's picture folder is touched.
  {
    vsGalary hostileGallery("\"law\"", nullptr);
    for (const std::string& name : hostile) {
      vsGalaryItem* item = vsGalaryItem::create(mtGalaryJpg);
      item->setTitle("t");
      hostileGallery.addPicture(item);
      item->setName(vString(name.data(), int32_t(name.size())).c_str());
      item->getDocuments().add(lawDoc(0) + 100000);
    }
    vMemStream bytes(4096, 4096);
    ASSERT_TRUE(hostileGallery.put(&bytes));
    vPrmList in;
    addBinary(
        in, std::string(reinterpret_cast<const char*>(bytes.getBuffer()), bytes.getContentSize()));
    in.add(new vPrm(int32_t(1)));
    ask(*s, kLaw, RQ_PUTGALLERY, in);
  }
  // Only the module's own picture folder changes (the pictures the new
  // gallery lacks leave the archive).
  const std::string images = std::string(law().imagesPath.c_str()) + "/";
  const std::set<std::string> cleaned = listing();
  changed.clear();
  std::set_symmetric_difference(after.begin(), after.end(), cleaned.begin(), cleaned.end(),
                                std::back_inserter(changed));
  for (const std::string& path : changed)
    EXPECT_EQ(path.compare(0, images.size(), images), 0) << path;
}

VLAW_ON_ROADS(Pictures);

} // namespace
