// The list descriptor: its title text, the titles of list windows, and the
// list file in both forms, against bytes written by hand from the file's
// table and packed once more by Python's struct module.
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistdoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/faultio.h"
#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vprm.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"

namespace {

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}
std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

using Bytes = std::vector<uint8_t>;

// A list of module 7, kind 9, documents 1001 and 1005.
std::unique_ptr<vDocListDescriptor> sampleList(std::vector<uint32_t> docs = {1001, 1005},
                                               int32_t moduleId = 7) {
  // The descriptor gets no module object, so the id is set by hand, and the set takes the same id.
  auto d = std::make_unique<vDocListDescriptor>(nullptr, 9, nullptr);
  d->setModuleId(moduleId);
  vLongSet numbers;
  for (uint32_t n : docs) numbers.add(n);
  d->setContent(new vDocSet(moduleId, &numbers, -1));
  return d;
}

// Python's struct, as hex, for a pack expression.
std::string pythonPack(const std::string& expression) {
  // The expression goes inside the double quotes of the shell command, so it may use single quotes
  // but no double ones. If the command cannot be started or Python fails, the result is an empty
  // text and the comparison fails.
  const std::string command =
      "python3 -c \"import struct,sys; sys.stdout.write((" + expression + ").hex())\"";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  ::pclose(p);
  return out;
}

std::string hex(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

vPrm* conditionItem(vSearchCondition& c) {
  return new vPrm(c);
}

} // namespace

TEST(ListFile, BytesOfBothFormsAsTheTableGivesThem) {
  // The number sets' form depends on the process-wide start numbers: 0
  // before a module base exists (the members as an array), 1000 after it
  // (a bitmap counted from 1000 is smaller).
  struct Case {
    // The start number given to both kinds of number set. From 1000 the members 1001 and 1005 are
    // bits 1 and 5: 2 + 32 = 0x22 counted from the low end, 0x40 + 0x04 = 0x44 from the high end.
    uint32_t start;
    // The first four bytes count what follows them, low byte first: 35 in a file of 39 bytes, 15
    // in one of 19.
    Bytes current, legacy;
    const char* currentPack;
    const char* legacyPack;
  } cases[] = {
      // Current form: N 35; module 7, kind 9, flags 2 (a set follows); the
      // set: "MDL1", module 7, mode -1, the numbers in the short form
      // (flags 0, N 2, B 4, 1001, 1005), no ranked entries, no further
      // parts. ".VDL": the 16-bit word set alone (the same short form).
      {0,
       {35,   0,    0, 0, 7, 0, 0, 0,    9,    2,    'M',  'D', 'L', '1', 7, 0, 0, 0, 0xFF, 0xFF,
        0xFF, 0xFF, 0, 2, 0, 4, 0, 0xE9, 0x03, 0xED, 0x03, 0,   0,   0,   0, 0, 0, 0, 0},
       {15, 0, 0, 0, 7, 0, 0, 0, 9, 2, 0, 2, 0, 4, 0, 0xE9, 0x03, 0xED, 0x03},
       "struct.pack('<Iibb4siiBHHHHii', 35, 7, 9, 2, b'MDL1', 7, -1, 0, 2, 4, 1001, 1005, 0, 0)",
       "struct.pack('<IibbBHHHH', 15, 7, 9, 2, 0, 2, 4, 1001, 1005)"},
      // From 1000: the long bitmap form (flags 3, N 2, B 1, bits 1 and 5
      // least significant first: 0x22); the word set's short bitmap (flags
      // 1, N 2, B 1, bits 1 and 5 most significant first: 0x44).
      {1000,
       {36,   0,    0, 0, 7, 0, 0, 0, 9, 2, 'M', 'D',  'L', '1', 7, 0, 0, 0, 0xFF, 0xFF,
        0xFF, 0xFF, 3, 2, 0, 0, 0, 1, 0, 0, 0,   0x22, 0,   0,   0, 0, 0, 0, 0,    0},
       {12, 0, 0, 0, 7, 0, 0, 0, 9, 2, 1, 2, 0, 1, 0, 0x44},
       "struct.pack('<Iibb4siiBIIBii', 36, 7, 9, 2, b'MDL1', 7, -1, 3, 2, 1, 0x22, 0, 0)",
       "struct.pack('<IibbBHHB', 12, 7, 9, 2, 1, 2, 1, 0x44)"},
  };
  // Both start numbers are process-wide, so they are kept here and put back at the end for the
  // tests that run afterwards.
  const uint32_t start = vLongSet::getStart();
  const uint16_t wordStart = vSet::getStart();
  for (const Case& c : cases) {
    vLongSet::setStart(c.start);
    vSet::setStart(uint16_t(c.start));
    auto d = sampleList();
    EXPECT_EQ(hex(vListFileBytes(*d, false)), hex(c.current)) << c.start;
    EXPECT_EQ(hex(vListFileBytes(*d, true)), hex(c.legacy)) << c.start;
    // The same bytes packed by Python from the tables.
    EXPECT_EQ(hex(c.current), pythonPack(c.currentPack)) << c.start;
    EXPECT_EQ(hex(c.legacy), pythonPack(c.legacyPack)) << c.start;
    // And read back.
    std::unique_ptr<vDocListDescriptor> back;
    vStatus status;
    ASSERT_TRUE(vReadListBytes(c.legacy.data(), c.legacy.size(), back, status)) << c.start;
    EXPECT_EQ(back->docSet()->count(), 2) << c.start;
    EXPECT_TRUE(back->docSet()->contains(7, 1005)) << c.start;
  }
  vLongSet::setStart(start);
  vSet::setStart(wordStart);
}

TEST(ListFile, ReadingEdgeFiles) {
  const Bytes current = vListFileBytes(*sampleList(), false);
  Bytes tooLong = current;
  // The length field counts only the bytes after itself, so the whole size written there announces
  // more than the file holds: a list of 39 bytes would say 39 where 35 follow.
  tooLong[0] = uint8_t(current.size()); // one byte more than follows
  // Low byte first this is 0x05000000, or 83,886,080 bytes, while only 64 are really there.
  Bytes huge = {0, 0, 0, 0x05};         // 80 MiB announced
  huge.resize(64, 0);
  Bytes cut(current.begin(), current.end() - 4);
  // The length is corrected to the shortened file, so the refusal has to come from the content,
  // whose last four-byte count is missing.
  cut[0] = uint8_t(cut.size() - 4);
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    // Whether a descriptor comes out. It differs from ok in the first case: an empty list reads as
    // success with a null pointer, so a caller must test both.
    bool list;
  } cases[] = {
      {"four zero bytes: an empty list", {0, 0, 0, 0}, true, false},
      {"the current form", current, true, true},
      {"length beyond the file", tooLong, false, false},
      {"length above the limit", huge, false, false},
      {"a set cut short", cut, false, false},
      {"fewer than four bytes", {1, 0}, false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<vDocListDescriptor> out;
    vStatus status;
    EXPECT_EQ(vReadListBytes(c.bytes.data(), c.bytes.size(), out, status), c.ok) << c.name;
    EXPECT_EQ(out != nullptr, c.list) << c.name;
  }
}

// A saved list written again when its content cannot reach the disk (the
// sync fails): the failure is reported and the list saved before stays.
TEST(ListFile, AFailedSyncIsReportedAndKeepsTheSavedList) {
  std::string folder = (std::filesystem::temp_directory_path() / "vdqsyncXXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and folder
  // holds the real path afterwards.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string vdq = folder + "/list.vdq";
  vStatus status;
  ASSERT_TRUE(vWriteListFile(vdq, *sampleList({1001}), status));
  faultio::FaultIo io;
  io.failAt(faultio::kSync, 1);
  vSetIo(&io);
  const bool written = vWriteListFile(vdq, *sampleList({1001, 1005, 2000}), status);
  // Taken out before the first check of the result: io is local, and a failing ASSERT returns from
  // the test at once.
  vSetIo(nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(status.getCode(), uint32_t(erFileWrite));
  std::unique_ptr<vDocListDescriptor> back;
  ASSERT_TRUE(vReadListFile(vdq, back, status));
  EXPECT_EQ(back->docSet()->count(), 1);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files += bool(entry.exists());
  EXPECT_EQ(files, 1u) << "a temporary file was left";
  std::filesystem::remove_all(folder);
}

TEST(ListFile, RoundTripsAndTheOlderFormKeepsWhatFits) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vdqtestXXXXXX";
  std::string pattern = folder.string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  folder = pattern;

  // Current form: module, kind and set come back; no parameter list.
  auto d = sampleList({1001, 1005, 70000});
  auto* params = new vPrmList;
  params->add(new vPrm(5));
  d->setParameters(params);
  vStatus status;
  const std::string vdq = (folder / "list.vdq").string();
  ASSERT_TRUE(vWriteListFile(vdq, *d, status));
  std::unique_ptr<vDocListDescriptor> back;
  ASSERT_TRUE(vReadListFile(vdq, back, status));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getModuleId(), 7);
  EXPECT_EQ(back->getKind(), 9);
  EXPECT_EQ(back->getParameters(), nullptr);
  EXPECT_EQ(back->docSet()->count(), 3);
  EXPECT_TRUE(back->docSet()->contains(7, 70000));

  // Two modules and a high number: the older form keeps the first module's
  // numbers below 65535; what it loses is counted first.
  d->docSet()->add(8, 1002);
  // The set now holds 1001, 1005 and 70000 of module 7 and 1002 of module 8. One is lost for its
  // module and one for its height, which leaves the 2 read back below.
  vLegacyLoss loss = vLegacyListLoss(*d->docSet());
  EXPECT_EQ(loss.otherModules, 1);
  EXPECT_EQ(loss.highNumbers, 1);
  for (const char* name : {"old.VDL", "old.vdl", "old.VdL"}) {
    const std::string vdl = (folder / name).string();
    EXPECT_TRUE(vIsLegacyListPath(vdl)) << name;
    ASSERT_TRUE(vWriteListFile(vdl, *d, status)) << name;
    ASSERT_TRUE(vReadListFile(vdl, back, status)) << name;
    EXPECT_EQ(back->docSet()->count(), 2) << name;
    EXPECT_TRUE(back->docSet()->contains(7, 1005)) << name;
    // A set read from the older form does not stay in that layout, so the next save can write the
    // current form.
    EXPECT_FALSE(back->docSet()->isLegacyLayout()) << name;
  }
  // Only the end of the path counts, not the name of a folder on the way.
  EXPECT_FALSE(vIsLegacyListPath("/a.vdl/list.vdq"));
  // Saving again as ".vdq" writes the current form: the marker is there.
  ASSERT_TRUE(vWriteListFile(vdq, *back, status));
  ASSERT_TRUE(vReadListFile(vdq, back, status));
  // Offset 10 is past the length (4), the module (4), the kind (1) and the flags (1). The current
  // form has "MDL1" there, the older one the flags of its word set.
  EXPECT_EQ(vListFileBytes(*back, false)[10], 'M');
  std::filesystem::remove_all(folder);
}

TEST(ListFile, RandomBytesNeverCrashTheReader) {
  const uint32_t seed = std::random_device{}();
  std::mt19937 random(seed);
  const Bytes base = vListFileBytes(*sampleList({1001, 1002, 2000, 3000}), false);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes b = base;
    const int flips = 1 + int(random() % 4);
    for (int k = 0; k < flips; ++k) b[random() % b.size()] = uint8_t(random());
    // About one trial in four is also cut, to a length from 0 to one less than the full size.
    if (random() % 4 == 0) b.resize(random() % b.size());
    std::unique_ptr<vDocListDescriptor> out;
    vStatus status;
    // The result is not checked, because a changed file may still be a valid list; a trial passes
    // if the call returns.
    vReadListBytes(b.data(), b.size(), out, status);
  }
  SUCCEED() << "seed " << seed;
}

TEST(ListTitle, TitleTextTable) {
  vTextCondition a(1, 3, cp("закон").c_str(), 0);
  vTextCondition aUpper(1, 3, cp("ЗАКОН").c_str(), 0);
  vTextCondition b(1, 3, cp("бюджет").c_str(), 0);
  vTextCondition c(1, 3, cp("налог").c_str(), 0);
  vTextCondition z(1, 3, cp("акциз").c_str(), 0);
  vTextCondition longer(1, 3, std::string(70, 'x').c_str(), 0);
  vTextCondition exact(1, 3, std::string(64, 'y').c_str(), 0);
  struct Case {
    const char* name;
    uint8_t kind;
    // A function and not a list, so that each list is made only when its case runs and hands it to
    // a descriptor.
    std::function<vPrmList*()> params;
    std::string title;
  } cases[] = {
      {"no parameter list", 9, [] { return nullptr; }, "Все документы"},
      {"one parameter", 9,
       [&] {
         auto* l = new vPrmList;
         l->add(conditionItem(a));
         return l;
       },
       "Все документы"},
      {"sorted, a case-only duplicate once, then кроме in stored order", 9,
       [&] {
         // What stands before the -1 is sorted and loses the repeat that differs only in case:
         // закон, бюджет, ЗАКОН become "бюджет закон". What follows goes after кроме as stored, so
         // налог appears twice.
         auto* l = new vPrmList;
         l->add(conditionItem(a));
         l->add(conditionItem(b));
         l->add(conditionItem(aUpper));
         l->add(new vPrm(-1));
         l->add(conditionItem(c));
         l->add(conditionItem(z));
         l->add(conditionItem(c));
         return l;
       },
       "бюджет закон кроме налог акциз налог"},
      {"a lexem search never says кроме", 106,
       [&] {
         // For this kind the -1 adds no word to the title, but the conditions on both sides of it
         // still appear.
         auto* l = new vPrmList;
         l->add(conditionItem(a));
         l->add(new vPrm(-1));
         l->add(conditionItem(c));
         return l;
       },
       "закон налог"},
      {"kind 12 with two parameters walks the criteria", 12,
       [&] {
         auto* l = new vPrmList;
         l->add(conditionItem(b));
         l->add(conditionItem(a));
         return l;
       },
       "бюджет закон"},
      {"64 characters stay", 9,
       [&] {
         // The trailing -1 makes two parameters, since a single one would give the general title;
         // with nothing after it, no кроме appears.
         auto* l = new vPrmList;
         l->add(conditionItem(exact));
         l->add(new vPrm(-1));
         return l;
       },
       std::string(64, 'y')},
      {"65 and more are cut to 64 and ...", 9,
       [&] {
         auto* l = new vPrmList;
         l->add(conditionItem(longer));
         l->add(new vPrm(-1));
         return l;
       },
       std::string(64, 'x') + "..."},
  };
  for (const Case& c : cases) {
    vDocListDescriptor d(nullptr, c.kind, c.params());
    vString title;
    d.titleText(title);
    EXPECT_EQ(utf(title), c.title) << c.name;
  }
}

TEST(ListTitle, WindowTitles) {
  struct Case {
    // The suffix is added with an underscore. The colon and quote in a:"b become one underscore,
    // and a leading colon is dropped. A text that already ends with " : список по запросу" stays
    // as it is, while the same ending with an underscore gets the suffix once more.
    const char* text;
    const char* title;
  } cases[] = {
      {"закон", "закон _ список по запросу"},
      {"a:\"b", "a_b _ список по запросу"},
      {":начало", "начало _ список по запросу"},
      {"x _ список по запросу", "x _ список по запросу _ список по запросу"},
      {"уже : список по запросу", "уже : список по запросу"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf(vNewListTitle(vString(cp(c.text).c_str()))), c.title) << c.text;
  EXPECT_EQ(utf(vOpenedListTitle(vString(cp("закон").c_str()))), "Запрос : закон");
  // An empty text gets no prefix.
  EXPECT_EQ(utf(vOpenedListTitle(vString())), "");
}

TEST(ListDocument, SavingAsVdlAsksWhenDocumentsWouldBeLost) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vdldocXXXXXX";
  std::string pattern = folder.string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct Case {
    const char* name;
    std::vector<uint32_t> docs;
    bool otherModule;
    bool answer;
    // How often askNo is expected to run: not at all when nothing is lost, otherwise once for the
    // save.
    int questions;
    bool written;
  } cases[] = {
      {"one module, low numbers: no question", {1001, 1002}, false, false, 0, true},
      {"a number of 65535 and more, No", {1001, 70000}, false, false, 1, false},
      {"a number of 65535 and more, Yes", {1001, 70000}, false, true, 1, true},
      {"two modules, No", {1001}, true, false, 1, false},
  };
  for (const Case& c : cases) {
    int asked = 0;
    CLawListDoc::Prompts prompts;
    // Counts the question and gives the case's answer: false stops the save, true writes the file
    // although some documents do not fit.
    prompts.askNo = [&](const vString&) {
      ++asked;
      return c.answer;
    };
    CLawListDoc doc(prompts);
    auto d = sampleList(c.docs);
    // The second module's document has a low number, so the loss comes from the module alone.
    if (c.otherModule) d->docSet()->add(8, 1002);
    doc.takeDescriptor(std::move(d));
    // Marked as changed beforehand, so that the last check can tell a save, which clears the mark,
    // from a refusal, which leaves it.
    doc.setModified(true);
    // The case name is the file name, so no case finds a file written by another.
    const std::string path = pattern + "/" + c.name + ".VDL";
    EXPECT_EQ(doc.save(path), c.written) << c.name;
    EXPECT_EQ(asked, c.questions) << c.name;
    EXPECT_EQ(std::filesystem::exists(path), c.written) << c.name;
    EXPECT_EQ(doc.isModified(), !c.written) << c.name;
  }
  std::filesystem::remove_all(pattern);
}
