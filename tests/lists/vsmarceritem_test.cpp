/*
 * Pins the stored forms of bookmarks, their descriptors and the bookmark tree, and the way
 * bookmarks live as files in folders. Expected bytes are put together by hand from small string
 * pieces, compared with what put or writeTree produces, then loaded into a fresh item that often
 * has to write the same bytes again. The disk tests work in a temporary folder and judge by the
 * names and contents found there. Tables of cases cover refused records, names that need changing,
 * and writes that fail at a chosen step.
 */
#include "lists/vsmarceritem.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/faultio.h"
#include "foundation/vfileio.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "lists/marcer_test_util.h"
#include "searchcore/vdocset.h"

using namespace marcertest;

namespace {

// A descriptor's stored form by hand: module id, kind, flags, then the rest.
std::string descriptorBytes(int32_t module, uint8_t kind, uint8_t flags,
                            const std::string& rest = std::string()) {
  return u32(uint32_t(module)) + std::string(1, char(kind)) + std::string(1, char(flags)) + rest;
}

std::unique_ptr<vsMarcerDescriptor> descriptorFrom(vsMarcerDescriptor::Class c,
                                                   const std::string& bytes) {
  // A gtest ASSERT cannot stand in a function that returns a value, so a failed read is only
  // recorded and the caller still gets the descriptor.
  auto d = std::make_unique<vsMarcerDescriptor>(c);
  vMemStream m;
  loadStream(m, bytes);
  EXPECT_TRUE(d->get(&m));
  return d;
}

// A document set's stored form, written by the search library.
std::string docSetBytes(int32_t module, std::initializer_list<uint32_t> numbers) {
  vLongSet set;
  for (uint32_t n : numbers) set.add(n);
  vDocSet docs(module, &set, -1);
  vMemStream m;
  EXPECT_TRUE(docs.put(&m));
  return bytesOf(m);
}

std::string fileBytes(vsMarcerItem& item) {
  vMemStream m;
  EXPECT_TRUE(item.put(&m));
  return bytesOf(m);
}

} // namespace

TEST(MarcerItem, TextBookmarkGoldenBytes) {
  vsTextMark mark;
  mark.first = "A";
  mark.value1 = 1;
  mark.value2 = 2;
  vsTextMarcer item("x.vtq", vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, 7, 11),
                    &mark);
  // The letter "к" is two bytes in this UTF-8 source but the single byte EA in code page 1251, and
  // that byte is what the file must hold.
  item.comment = cp("к").c_str();
  item.description = "d";
  // The leading number equals the descriptor's kind, 11 here, and the same 11 comes back as one
  // byte inside the descriptor near the end. The position (two texts, then two numbers) stands
  // before the descriptor, and the description closes the record.
  const std::string golden = u32(11) + text("\xEA") + u32(0x0000FFFF) + text("A") + text("") +
                             u32(1) + u32(2) + descriptorBytes(7, 11, 0) + text("d");
  EXPECT_EQ(fileBytes(item), golden);

  vsTextMarcer back;
  vMemStream m;
  loadStream(m, golden);
  ASSERT_TRUE(back.get(&m));
  ASSERT_NE(back.getDescriptor(), nullptr);
  EXPECT_EQ(back.descriptorModuleId(), 7);
  EXPECT_STREQ(back.comment.c_str(), "\xEA");
  EXPECT_STREQ(back.getTextPos().first.c_str(), "A");
  EXPECT_STREQ(back.description.c_str(), "d");
  EXPECT_EQ(fileBytes(back), golden);
}

TEST(MarcerItem, TextBookmarkWithoutDescriptorHasNoDescriptorBytes) {
  vsTextMarcer item("x.vtq");
  // With no descriptor the leading number is 0 and the description follows the two position values
  // directly. The reader must then leave the descriptor null and not take the description's bytes
  // for one.
  const std::string golden =
      u32(0) + text("") + u32(0x0000FFFF) + text("") + text("") + u32(0) + u32(0) + text("");
  EXPECT_EQ(fileBytes(item), golden);
  vsTextMarcer back;
  vMemStream m;
  loadStream(m, golden);
  ASSERT_TRUE(back.get(&m));
  EXPECT_EQ(back.getDescriptor(), nullptr);
}

TEST(MarcerItem, QueryBookmarkGoldenBytes) {
  // The flags byte goes with what follows the six-byte head: 2 here with a document set, 1 with a
  // parameter list in a later test, 0 with nothing.
  const std::string desc = descriptorBytes(3, 9, 2, docSetBytes(3, {4, 9}));
  vsQueryMarcer item("q.vfq", descriptorFrom(vsMarcerDescriptor::classDocList, desc));
  item.comment = "q";
  EXPECT_EQ(fileBytes(item), text("q") + desc);
  // Without a descriptor: an empty document-list descriptor.
  vsQueryMarcer bare("b.vfq");
  EXPECT_EQ(fileBytes(bare), text("") + descriptorBytes(0, 0, 0));
}

TEST(MarcerItem, ListBookmarkIsADocumentListFile) {
  struct Case {
    const char* name;
    std::string descriptor;
  } cases[] = {
      {"no content", descriptorBytes(5, 9, 0)},
      {"document set", descriptorBytes(5, 9, 2, docSetBytes(5, {1, 2, 70000}))},
  };
  for (const Case& c : cases) {
    // Names the case in each failure, which matters because a failed ASSERT below ends the whole
    // test and the later cases do not run.
    SCOPED_TRACE(c.name);
    // The list file as the document list writes it: u32 N, then N bytes.
    const std::string listFile = u32(uint32_t(c.descriptor.size())) + c.descriptor;
    TempFolder dir;
    writeAll(dir.path() + "/in.vdq", listFile);
    vsListMarcer item(dir.path() + "/in.vdq");
    ASSERT_TRUE(item.loadFromDisk());
    ASSERT_NE(item.getDescriptor(), nullptr);
    EXPECT_EQ(item.descriptorModuleId(), 5);
    // The new path has neither folder nor extension. Saving must supply both, the folder from its
    // argument and ".vdq" from the kind of item, and leave the full path in the item.
    item.setPath("out");
    ASSERT_TRUE(item.saveToDisk(dir.path()));
    EXPECT_EQ(item.path(), dir.path() + "/out.vdq");
    EXPECT_EQ(readAll(dir.path() + "/out.vdq"), listFile);
  }
  vsListMarcer empty("e.vdq");
  // A list without a descriptor is stored as the length 0 alone, unlike a query bookmark, which
  // still writes an empty six-byte descriptor.
  EXPECT_EQ(fileBytes(empty), u32(0));
}

TEST(MarcerItem, DescriptorWithParametersKeepsItsBytesAndFirstValue) {
  vPrmList prm;
  prm.add(new vPrm(int32_t(42)));
  prm.add(new vPrm(int32_t(-1)));
  vMemStream pm;
  ASSERT_TRUE(prm.put(&pm));
  const std::string desc = descriptorBytes(7, 15, 1, bytesOf(pm));
  auto d = descriptorFrom(vsMarcerDescriptor::classPlain, desc);
  // The descriptor keeps its whole stored form, head included, while firstParam takes the value of
  // the first parameter only: 42, not the -1 after it.
  EXPECT_EQ(d->bytes, desc);
  EXPECT_EQ(d->firstParam, 42);
  // Unknown flag bits and a cut form are refused.
  for (const std::string& bad : {descriptorBytes(7, 15, 4), desc.substr(0, desc.size() - 1)}) {
    vsMarcerDescriptor x(vsMarcerDescriptor::classPlain);
    vMemStream m;
    loadStream(m, bad);
    EXPECT_FALSE(x.get(&m));
  }
}

TEST(MarcerItem, FolderScanKeepsBookmarksAndFolders) {
  TempFolder dir;
  const std::string& d = dir.path();
  vsTextMarcer bookmark(d + "/t.vtq");
  ASSERT_TRUE(bookmark.saveToDisk(d));
  vsListMarcer list("L", vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 2, 9));
  ASSERT_TRUE(list.saveToDisk(d));
  // The scan must know the extension in capitals too, and still take it off the base name.
  std::filesystem::rename(d + "/L.vdq", d + "/L.VDQ");
  writeAll(d + "/other.txt", "x");
  // A copy of a valid bookmark under a name with a leading dot: the name alone must keep it out of
  // the scan.
  std::filesystem::copy_file(d + "/t.vtq", d + "/.hidden.vtq");
  std::filesystem::create_directory(d + "/sub");
  struct stat st {};
  // Taken after the subfolder exists and with nothing written into it later, so its modification
  // time is still the same when the scan reads it.
  ASSERT_EQ(::stat((d + "/sub").c_str(), &st), 0);

  vsMarcerItem folder(d);
  ASSERT_TRUE(folder.loadFromDisk());
  std::vector<std::pair<std::string, int32_t>> got;
  for (auto& child : folder.items()) got.emplace_back(child->getBaseName().c_str(), child->kind());
  // The order is by name, with the folder between the two bookmarks and not grouped apart from
  // them.
  std::vector<std::pair<std::string, int32_t>> want = {{"L", vsMarcerItem::kindList},
                                                       {"sub", vsMarcerItem::kindFolder},
                                                       {"t", vsMarcerItem::kindText}};
  EXPECT_EQ(got, want);
  vDateTime subDate;
  subDate.fromTime(st.st_mtim.tv_sec);
  EXPECT_EQ(folder.items()[1]->date(), subDate);
}

TEST(MarcerItem, NamesOnDisk) {
  struct Case {
    const char* name;
    int32_t kind;
    std::string file;
  } cases[] = {
      {"a:b", 2, "a_b.vtq"},     {"a<>|b", 3, "a_b.vdq"}, {"::a**b??", 4, "a_b.vfq"},
      {"a.b.c", 2, "a.b.c.vtq"}, {"x.VTQ", 2, "x.vtq"},   {"..", 1, "_"},
      {"../x", 1, "_x"},         {"a/b", 1, "a_b"},       {"Папка", 1, "Папка"},
  };
  for (const Case& c : cases) {
    auto item = vsMarcerItem::makeNamed(c.kind, vString(cp(c.name).c_str()));
    EXPECT_EQ(item->targetName(), c.file) << c.name;
  }
  // A long Cyrillic name is cut to 255 bytes at a character boundary, the
  // extension kept.
  std::string longName;
  // 200 letters of two bytes make 400 bytes, well over the limit of 255.
  for (int i = 0; i < 200; ++i) longName += "ж";
  vsTextMarcer t(longName);
  const std::string file = t.targetName();
  EXPECT_LE(file.size(), 255u);
  EXPECT_EQ(file.substr(file.size() - 4), ".vtq");
  // The extension leaves 255 - 4 = 251 bytes for the name. 125 letters take 250, and the odd byte
  // stays unused because half a letter must not be written.
  EXPECT_EQ(file.size(), 254u); // 125 two-byte letters and ".vtq"
  // The number that tells siblings apart goes in after the cut and before the extension, otherwise
  // a long name would lose it.
  EXPECT_EQ(t.targetName(2).substr(t.targetName(2).size() - 5), "2.vtq");
}

TEST(MarcerItem, SameNamedSiblingsKeepTheirOwnFiles) {
  TempFolder dir;
  vsMarcerItem folder(dir.path() + "/f");
  for (int i = 0; i < 2; ++i) folder.addChild(std::make_unique<vsTextMarcer>("same"));
  folder.addChild(std::make_unique<vsListMarcer>("same"));
  ASSERT_TRUE(folder.saveToDisk(dir.path()));
  // A clash is judged on the full file name: the list's ".vdq" does not collide with "same.vtq",
  // so only the second text bookmark gets a number.
  EXPECT_EQ(namesIn(dir.path() + "/f"),
            (std::vector<std::string>{"same.vdq", "same.vtq", "same2.vtq"}));
}

TEST(MarcerItem, TreeRecordGoldenBytesAndRoundTrip) {
  vsMarcerItem folder("F");
  // The expanded flag and the colour get values other than zero so that their places in the record
  // show up in the golden bytes.
  folder.setExpanded(true);
  auto bookmark = std::make_unique<vsTextMarcer>(
      "t.vtq", vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, 1, 11));
  bookmark->setColor(5);
  bookmark->getTextPos().first = "m";
  folder.addChild(std::move(bookmark));
  // Hand-written record: the folder, then the child's kind and record.
  const std::string golden = u32(0) + text("F") + text("") + text("") + u32(1) + u32(0) + u32(1) +
                             u32(2) + u32(11) + text("t.vtq") + text("") + text("") + u32(0) +
                             u32(5) + u32(0) + descriptorBytes(1, 11, 0) + text("m") + text("") +
                             u32(0) + u32(0);
  vMemStream out;
  ASSERT_TRUE(folder.writeTree(&out));
  EXPECT_EQ(bytesOf(out), golden);

  vsMarcerItem back;
  vMemStream in;
  loadStream(in, golden);
  ASSERT_TRUE(back.readTree(&in));
  ASSERT_EQ(back.items().size(), 1u);
  EXPECT_EQ(back.items()[0]->kind(), vsMarcerItem::kindText);
  vMemStream again;
  ASSERT_TRUE(back.writeTree(&again));
  EXPECT_EQ(bytesOf(again), golden);
}

TEST(MarcerItem, TreeRecordWithoutChildrenKeepsTheItemsChildren) {
  vsMarcerItem item("x");
  item.addChild(std::make_unique<vsMarcerItem>("kept"));
  vMemStream in;
  // The last number, the count of children, is 0. Reading replaces the path "x" by "y" but does
  // not clear the list of children, so a caller that wants only the record's content must start
  // from a fresh item.
  loadStream(in, u32(0) + text("y") + text("") + text("") + u32(0) + u32(0) + u32(0));
  ASSERT_TRUE(item.readTree(&in));
  EXPECT_EQ(item.items().size(), 1u);
  EXPECT_EQ(item.path(), "y");
}

TEST(MarcerItem, TreeRecordReaderRefusesWhatExceedsItsCaps) {
  auto folderHead = [](const std::string& name, uint32_t n) {
    return u32(0) + text(name) + text("") + text("") + u32(0) + u32(0) + u32(n);
  };
  std::string deep;
  // Each turn adds a folder with one child and that child's kind, and the last folder has none.
  // The record is therefore complete, and its depth of 71 folders is the only reason to refuse it.
  for (int i = 0; i < 70; ++i) deep += folderHead("d", 1) + u32(1);
  deep += folderHead("end", 0);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"too many children", folderHead("x", 10001)},
      {"negative children", folderHead("x", 0xFFFFFFFF)},
      {"text over 64 KiB", u32(0) + u32(65537) + std::string(65537, 'a')},
      {"child kind 6", folderHead("x", 1) + u32(6)},
      {"cut short", folderHead("x", 1) + u32(1)},
      {"too deep", deep},
  };
  for (const Case& c : cases) {
    vsMarcerItem item;
    vMemStream m;
    loadStream(m, c.bytes);
    EXPECT_FALSE(item.readTree(&m)) << c.name;
  }
  // A text of exactly 64 KiB is still read.
  vsMarcerItem ok;
  vMemStream m;
  loadStream(
      m, u32(0) + text(std::string(65536, 'a')) + text("") + text("") + u32(0) + u32(0) + u32(0));
  EXPECT_TRUE(ok.readTree(&m));
}

// A bookmark saved again over its file: a failure of any step of the
// write (the content's sync, the rename, the folder's sync) is reported,
// and before the rename the old bookmark stays whole with nothing beside it.
TEST(MarcerItem, AFailedWriteOfABookmarkIsReported) {
  // Here n says which call of that kind fails, counted from 1, and replaced says whether the file
  // already holds the new content afterwards.
  struct Case {
    const char* name;
    faultio::Kind kind;
    int n;
    bool replaced;
  };
  const Case cases[] = {
      {"the content's sync fails", faultio::kSync, 1, false},
      {"the rename fails", faultio::kRename, 1, false},
      {"the folder's sync fails", faultio::kSync, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    vsTextMarcer item("mark.vtq");
    item.comment = "old";
    // The first save runs before the failing layer is installed, so its syncs and rename do not
    // count towards n.
    ASSERT_TRUE(item.saveToDisk(dir.path()));
    const std::string file = item.path(), before = readAll(file);
    item.comment = "new";
    faultio::FaultIo io;
    io.failAt(c.kind, c.n);
    vSetIo(&io);
    const bool saved = item.saveToDisk(dir.path());
    // Put back before the checks read the disk and before io, a local of this turn, goes out of
    // scope.
    vSetIo(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(item.getCode(), uint32_t(erFileWrite));
    // In the third case the first sync and the rename succeed and the second sync fails: the new
    // bytes are in place, yet the save still returns false.
    EXPECT_EQ(readAll(file) == before, !c.replaced);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"mark.vtq"});
  }
}
