// The module object: what it reads from a description (hand-written edge
// cases and the sample base's descriptions), what it writes back, its icon,
// rights and title.
#include "connect/vinfomodule.h"

#include "connect/vdatasource.h"
#include "connect_test_util.h"
#include "foundation/vcodepage.h"
#include "samplegen.h"
#include "storage/vslogin.h"
#include "storage/vsscheme.h"
#include "common/test_text.h"

namespace {

using namespace connect_test;

using test_text::cp;

// A 2 x 2 icon of 32 bits per pixel, written from the format's table:
// bottom row blue, opaque and half transparent; top row red and green.
std::string tinyIcon() {
  // The result is 86 bytes: 6 of header, 16 of entry, 40 of BITMAPINFOHEADER, 16 of pixels and 8
  // of mask. DamagedIconsAreRefused patches bytes by these offsets, so a change of layout here
  // must be followed there.
  std::string b;
  // Icon files are little-endian: the low byte goes first, and u32 sends its low half first.
  auto u16 = [&](uint32_t v) { b += char(v & 0xFF), b += char(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u16(0), u16(1), u16(1);                                    // header
  b += char(2), b += char(2), b += char(0), b += char(0);    // 2 x 2
  // The entry gives the image length, 40 + 16 + 8 = 64, and its offset, 6 + 16 = 22.
  u16(1), u16(32), u32(40 + 16 + 8), u32(6 + 16);            // entry
  // The height is 4 for a 2-row icon because the bitmap header in an icon counts the colour rows
  // and the mask rows together.
  u32(40), u32(2), u32(4), u16(1), u16(32), u32(0), u32(16); // BITMAPINFOHEADER
  u32(0), u32(0), u32(0), u32(0);
  // The explicit length is needed because the text holds zero bytes, at which a plain C string
  // would end.
  b += std::string("\xFF\x00\x00\xFF\xFF\x00\x00\x80", 8); // bottom row B,G,R,A
  b += std::string("\x00\x00\xFF\xFF\x00\xFF\x00\xFF", 8); // top row
  // The mask has one bit per pixel and pads each row to 4 bytes, so 2 rows take 8.
  b += std::string(8, '\0');                               // AND mask
  return b;
}

class ModuleDescription : public ShellFixture {
 protected:
  std::string mdf(const std::string& name, const std::string& text) {
    const std::string path = scratch / name;
    writeCp866(path, text);
    return path;
  }
  vDataSource local{"", "", shell};
};

TEST_F(ModuleDescription, EdgeCasesOfTheTable) {
  const std::string path =
      mdf("m.mdf",
          "[Module]\nId=12\nName=Налоги\nPageCount=4\nShowStatusIcon=1\n"
          "[InfoShare]\nModules=12;15\n"
          "[Friends]\nModuleFriend1=5\nModuleFriend2=0\nModuleFriend3=7\n"
          "[Page1]\nPageName=Реквизиты\nType=RequestPage\nTopLeft=1\n"
          "[Page2]\nType=ModulePage\nTopLeft=2\n"
          "[Page3]\nPageName=Опции\nType=optionpage\n"
          "[Page4]\nPageName=Модули\nType=ModulePage\nBottomRight=9\n"
          "[InfoLayer1]\nName=Федеральный\nModules=12;15\nR=300\nG=2\nB=3\nT=128\nFD=7\n"
          "[InfoLayer3]\nName=Лишний\n"
          "[InfoSector1]\nName=Север\nR=1\nDiff=0\n");
  vInfoModule m(path.c_str(), "", "", "", &local);
  EXPECT_EQ(m.getId(), 12u);
  EXPECT_STREQ(m.getName().c_str(), cp("Налоги").c_str());
  EXPECT_STREQ(m.getQuotedName().c_str(), cp("\"Налоги\"").c_str());
  EXPECT_STREQ(m.getAbsentText().c_str(), cp("Документ отсутствует в модуле %s.").c_str());
  EXPECT_TRUE(m.isComposite());
  EXPECT_TRUE(m.includes(15));
  EXPECT_FALSE(m.includes(1));
  EXPECT_TRUE(m.isSingleOrComposite());
  // The description asks for the icon with ShowStatusIcon=1, yet the setting has no effect here.
  EXPECT_FALSE(m.getShowStatusIcon()); // no status field
  EXPECT_TRUE(m.getShowAttachment());
  // The zero in ModuleFriend2 ends the list, so friend 7 after it is not read and has position 0.
  // Positions count from 1.
  ASSERT_EQ(m.getFriends().getCount(), 1);
  EXPECT_EQ(m.friendPosition(5), 1);
  EXPECT_EQ(m.friendPosition(7), 0);

  // Page2 has no PageName and is dropped, so items 0, 1 and 2 come from Page1, Page3 and Page4.
  ASSERT_EQ(m.getPages().getCount(), 3);
  EXPECT_EQ(m.getPages().item(0)->pageType, mpRequest);
  EXPECT_EQ(m.getPages().item(1)->pageType, mpNone); // case differs
  EXPECT_EQ(m.getPages().item(2)->bottomRight, 9);
  // A corner missing from the section reads as -1.
  EXPECT_EQ(m.getPages().item(2)->topLeft, -1);

  // InfoLayer3 is not reached, because the numbering breaks at the absent InfoLayer2.
  ASSERT_EQ(m.getLayers().getCount(), 1);
  const vInfoLayer* layer = m.getLayers().item(0);
  // Red sits in the lowest byte: 300 & 0xFF is 0x2C, green 2 and blue 3 follow above it, giving
  // 0x03022C.
  EXPECT_EQ(layer->colour, 0x03022Cu); // 300 cut to 8 bits
  EXPECT_EQ(layer->opacity, 128);
  EXPECT_EQ(layer->sizeF, 7);
  // No key of the section holds 20 or the split of 1; both are defaults.
  EXPECT_EQ(layer->sizeI, 20);
  EXPECT_EQ(layer->split, 1);
  ASSERT_EQ(m.getSectors().getCount(), 1);
  // Only R is given, so the absent G and B count as 0.
  EXPECT_EQ(m.getSectors().item(0)->colour, 1u);

  // The kept pages are renumbered from 1 and counted.
  ASSERT_TRUE(m.saveDescription());
  // saveDescription updates the description in memory and save writes it to disk, where the new
  // vIniFile reads it.
  ASSERT_TRUE(m.getDescription()->save());
  vIniFile written(path.c_str());
  EXPECT_EQ(written.getInt("Module", "PageCount"), 3);
  EXPECT_STREQ(written.getString("Page2", "PageName").c_str(), cp("Опции").c_str());
  // A page of unknown type is written without a Type line, so the old "optionpage" does not
  // survive the save.
  EXPECT_EQ(written.findSection("Page2")->findLine("Type"), nullptr);
  EXPECT_STREQ(written.getString("Page3", "Type").c_str(), "ModulePage");
  EXPECT_EQ(written.findSection("Page4"), nullptr);
  // The old Page4 becomes Page3, and its unset corner of -1 must not be written out.
  EXPECT_EQ(written.findSection("Page3")->findLine("TopLeft"), nullptr);
}

TEST_F(ModuleDescription, DefaultLayerIconsAndMissingFile) {
  const std::string path = mdf("plain.mdf", "[Module]\nId=40\nName=Архив\nStatusField=0\n");
  // The icon is matched by the name of the description, plain.mdf to plain.ico, in the same
  // folder.
  writeFile(scratch / "plain.ico", tinyIcon());
  vInfoModule m(path.c_str(), "", "", "", &local);
  // Without an InfoLayer section the module gets one layer built from its own name and id.
  ASSERT_EQ(m.getLayers().getCount(), 1);
  const vInfoLayer* layer = m.getLayers().item(0);
  EXPECT_STREQ(layer->name.c_str(), cp("Архив").c_str());
  EXPECT_STREQ(layer->modules.c_str(), "40");
  EXPECT_EQ(layer->colour, 0xA0F0FAu);
  EXPECT_EQ(layer->split, 0);
  EXPECT_FALSE(m.isComposite());
  EXPECT_TRUE(m.includes(40));

  const vModuleIcon& icon = m.getIcon();
  ASSERT_TRUE(icon.isOwn());
  ASSERT_EQ(icon.width, 2);
  ASSERT_EQ(icon.height, 2);
  // The decoder puts the top row first and turns B,G,R,A into R,G,B,A. The half transparent blue
  // FF 00 00 80 of the file becomes 00 00 FF 80.
  const std::vector<uint8_t> expected = {0xFF, 0, 0,    0xFF, 0, 0xFF, 0,    0xFF,  // top row
                                         0,    0, 0xFF, 0xFF, 0, 0,    0xFF, 0x80}; // bottom row
  EXPECT_EQ(icon.rgba, expected);

  // Ids 1 to 5 take the program's icons even beside an icon file.
  const std::string three = mdf("three.mdf", "[Module]\nId=3\n");
  writeFile(scratch / "three.ico", tinyIcon());
  EXPECT_EQ(vInfoModule(three.c_str(), "", "", "", &local).getIcon().programIcon, 428);

  // A missing description: id 0, refused by the database check.
  vInfoModule missing((scratch / "none.mdf").c_str(), "", "", "", &local);
  EXPECT_EQ(missing.getId(), 0u);
  EXPECT_EQ(missing.getIcon().programIcon, 580);
  EXPECT_FALSE(missing.checkDatabase());
  EXPECT_EQ(missing.getCode(), uint32_t(erModuleDatabase2));
}

// Each case spoils one thing in an otherwise good icon, so a refusal points to a single check in
// vDecodeIcon.
TEST_F(ModuleDescription, DamagedIconsAreRefused) {
  const std::string good = tinyIcon();
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string hugeOffset = good;
  // Byte 12 of the entry is the low byte of the image offset: 22 becomes 127, beyond the 86 bytes
  // of the file.
  hugeOffset[6 + 12] = '\x7F';
  std::string badBits = good;
  // Byte 14 of the bitmap header starts the bits per pixel, here changed from 32 to 7.
  badBits[6 + 16 + 14] = 7;
  std::string tooWide = good;
  // This is the second byte of the bitmap header's width, so 2 becomes 2 + 256. The entry still
  // says 2.
  tooWide[6 + 16 + 5] = 1; // width 258
  // The last case cuts 12 bytes: the whole 8-byte mask and the last 4-byte pixel.
  const Case cases[] = {{"empty", ""},
                        {"header only", good.substr(0, 6)},
                        {"image past the end", hugeOffset},
                        {"7 bits per pixel", badBits},
                        {"wider than 256", tooWide},
                        {"cut in the pixels", good.substr(0, good.size() - 12)}};
  for (const Case& c : cases) {
    vModuleIcon icon;
    EXPECT_FALSE(vDecodeIcon(c.bytes.data(), uint32_t(c.bytes.size()), icon)) << c.name;
  }
}

// The sample base's descriptions through a data source of the local base.
class SampleModules : public ShellFixture {
 protected:
  void SetUp() override {
    // The override replaces the base SetUp, which therefore has to be called first.
    ShellFixture::SetUp();
    vsSampleOptions options;
    options.modules = 2;
    options.documents = 0;
    generator = std::make_unique<vsSampleGenerator>(options);
    ASSERT_TRUE(generator->writeBase((scratch / "base").c_str()));
    // The empty law.dbd stands in for the record database that checkDatabase looks for;
    // ReadThroughTheBaseFile later deletes one to provoke the refusal.
    for (int32_t m = 0; m < 2; ++m)
      writeFile(std::string(generator->getModule(m).folder.c_str()) + "law.dbd", "");
  }
  std::unique_ptr<vsSampleGenerator> generator;
};

TEST_F(SampleModules, ReadThroughTheBaseFile) {
  vDataSource source("localbase", (scratch / "base/base.dts").c_str(), shell);
  ASSERT_EQ(source.getCount(), 2);
  vInfoModule* law = source.findModule(1);
  ASSERT_NE(law, nullptr);
  EXPECT_STREQ(law->getName().c_str(), generator->getModule(0).name.c_str());
  EXPECT_EQ(law->getIcon().programIcon, 427);
  // Program icons do not follow the order of ids: 1 gives 427, 2 gives 431 and 3 gives 428.
  EXPECT_EQ(source.findModule(2)->getIcon().programIcon, 431);
  EXPECT_TRUE(law->getShowStatusIcon());
  EXPECT_TRUE(law->getShowStatusText());
  // Status numbers start at 1, so status 1 is dictionary item 0, and status 0 yields an empty
  // text.
  EXPECT_STREQ(law->getStatusText(1).c_str(),
               law->getScheme()->findField(sfStatus)->getDictionary()->item(0)->c_str());
  EXPECT_STREQ(law->getStatusText(0).c_str(), "");
  vString fieldName;
  EXPECT_GT(law->getFieldName(sfKind, fieldName), 0);
  EXPECT_STREQ(fieldName.c_str(), cp("Вид документа").c_str());
  EXPECT_EQ(law->getFieldName(999, fieldName), 0);
  EXPECT_EQ(law->friendPosition(2), 1);
  // Friends of the active modules: each sample module names the other.
  vActiveModules().add(source.findModule(2));
  // findFriend returns an active module that names the given id among its friends, not the module
  // with that id.
  EXPECT_EQ(vActiveModules().findFriend(&source, 1), source.findModule(2));
  EXPECT_EQ(vActiveModules().findFriend(&source, 2), nullptr); // law is not active
  EXPECT_EQ(vActiveModules().findComposite(2), nullptr);
  vActiveModules().add(law);
  EXPECT_EQ(vActiveModules().findFriend(&source, 2), law);
  vActiveModules().setCount(0);
  ASSERT_NE(law->getLinkTypes(), nullptr);
  EXPECT_EQ(law->getLinkTypes()->getCount(), 3);
  EXPECT_EQ(law->getFieldCheck(5), 1);
  EXPECT_EQ(law->getFieldCheck(6), 0);

  // Rights need a session as well as the bit.
  vPrmList states;
  // The first value is the state word of the source and the next belongs to the first module.
  // Module 2 gets no value here and stays unreadable.
  states.add(new vPrm(7));
  states.add(new vPrm(int32_t(1 | mrRead | mrAdmin | mrShip)));
  source.applyModuleStates(states);
  EXPECT_EQ(source.getStateWord(), 7);
  EXPECT_FALSE(law->canRead());
  vsLoginList logins;
  law->setSession(logins.getSession(law->getDbPath().c_str(), true, false));
  ASSERT_NE(law->getSession(), nullptr);
  EXPECT_TRUE(law->canRead());
  EXPECT_TRUE(law->canAdmin());
  EXPECT_TRUE(law->canShip());
  EXPECT_FALSE(law->canWrite());
  EXPECT_FALSE(law->isMaster());
  EXPECT_FALSE(source.findModule(2)->canRead());
  // logins is declared after source and so destroyed before it; the module must let go of the
  // session first.
  law->setSession(nullptr);

  vString title;
  law->getTitle(title);
  EXPECT_STREQ(title.c_str(), ("\"" + std::string(law->getName().c_str()) + " (" +
                               law->getDbPath().c_str() + ")\"")
                                  .c_str());

  // A folder without the record database is refused with its own message.
  std::remove((std::string(law->getDbPath().c_str()) + "law.dbd").c_str());
  EXPECT_FALSE(law->checkDatabase());
  EXPECT_EQ(law->getCode(), uint32_t(erModuleDatabase));
}

// The settings go from the setters through saveViewSettings into the profile, and must all be in
// force after loadDescription has run again.
TEST_F(SampleModules, ViewSettingsRoundTrip) {
  vDataSource source("localbase", (scratch / "base/base.dts").c_str(), shell);
  vInfoModule* law = source.findModule(1);
  ASSERT_NE(law, nullptr);
  law->setFieldCheck(sfKind, 1);
  law->setLinkVisible(1, 0);
  law->getLinkTypes()->item(2)->colour = 0x123456;
  law->getSortSpec().setField(1, sfNumber);
  vActiveModules().add(law);
  law->saveViewSettings();
  EXPECT_EQ(profile->getInt("FieldCheckItem", "DocKind1"), 1);
  EXPECT_STREQ(profile->getString("LinkType", "LinkType1.1").c_str(), "0");

  law->loadDescription();
  EXPECT_EQ(law->getFieldCheck(sfKind), 1);
  EXPECT_EQ(law->getLinkVisible(1), 0);
  // Link type 0 was not touched, which shows that hiding type 1 affects that type alone.
  EXPECT_EQ(law->getLinkVisible(0), 1);
  EXPECT_EQ(law->getLinkTypes()->item(2)->colour, 0x123456);
  EXPECT_EQ(law->getSortSpec().getField(1), sfNumber);
}

} // namespace
