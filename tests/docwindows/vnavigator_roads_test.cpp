// The navigator over the sample base, in process and through the document
// server on loopback: a document's links are grouped under its module's link
// type names, the documents its own text names under the type's forward name
// and the documents whose texts name it under the back name. What a text
// names and the captions it must show come from sample_links.h (the
// generator's bodies read by a regular expression, the names written out).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vhistory.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vnavigator.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "sample_links.h"
#include "connect/samplephrase.h"
#include "searchcore/vslncore.h"

using namespace docserver_test;
using namespace docwindows_test;

namespace {

class NavigatorRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    setUpModuleRoads(copyBase);
    if (HasFatalFailure()) return;
    // The base's generator, for the bodies as written.
    generator = sampleBaseGenerator(scratch->file("layout"));
    ASSERT_TRUE(generator);
  }
  void TearDown() override {
    if (active) vActiveModules().remove(active);
    ModuleRoadsTest::TearDown();
  }

  // The module id 1 the navigator finds among the active modules.
  void activate(vInfoModule* m) {
    if (active) vActiveModules().remove(active);
    while (vInfoModule* other = vActiveModules().findById(1)) vActiveModules().remove(other);
    vActiveModules().add(m);
    active = m;
  }

  // The navigator of one document of the module with its whole document
  // opened: each group's caption with the documents under it.
  std::multimap<std::string, std::pair<uint32_t, uint32_t>> groupsOf(vInfoModule* m, uint32_t doc) {
    vHistoryList history;
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(doc)));
    auto entry = std::make_unique<vHistoryEntry>(
        std::make_unique<vModuleTextDescriptor>(m, uint8_t(vkDocText), params));
    entry->info.docNo = doc;
    entry->info.moduleId = int32_t(m->getId());
    history.append(std::move(entry));
    vNavigatorModel nav;
    nav.refresh(m, history.at(0), history);
    std::multimap<std::string, std::pair<uint32_t, uint32_t>> out;
    vNavNode* current = nav.selection();
    if (!current || current->children.empty()) {
      ADD_FAILURE() << "no road for " << doc;
      return out;
    }
    vNavNode* whole = current->children.front().get();
    EXPECT_EQ(whole->kind, navWhole);
    if (nav.itemExpanding(whole, true)) {
      EXPECT_TRUE(vPumpAnswersUntil([&] { return !nav.isLoading(); }, 30000)) << doc;
    }
    for (const auto& group : whole->children) {
      EXPECT_EQ(group->kind, navGroup) << doc;
      for (const auto& n : group->children)
        out.emplace(vFromCp1251(group->text().c_str()),
                    std::pair{n->record->getModule(), n->record->getDocument()});
    }
    return out;
  }

  std::unique_ptr<vsSampleGenerator> generator;
  vInfoModule* active = nullptr;
};

} // namespace

TEST_F(NavigatorRoads, ADocumentsOwnLinksGoUnderTheForwardNameAndTheOnesToItUnderTheBackName) {
  const vsSampleModule& law = generator->getModule(0);
  ASSERT_EQ(law.id, 1);
  const auto written = sample_links::written(*generator);
  const auto& captions = sample_links::captions();
  std::set<char> letters;
  for (const auto& [source, targets] : written)
    for (const auto& [target, letter] : targets) letters.insert(letter);
  ASSERT_FALSE(written.empty()) << "the sample's documents name each other";
  EXPECT_TRUE(letters.count('a')) << "citations among the written links";

  for (auto [name, module] :
       {std::pair{"in process", nearModule.get()}, std::pair{"document server", farModule}}) {
    SCOPED_TRACE(name);
    activate(module);
    ASSERT_NE(module->getLinkTypes(), nullptr);
    // Each group of every document of module 1 carries one of the
    // description's names.
    std::map<uint32_t, std::multimap<std::string, std::pair<uint32_t, uint32_t>>> shown;
    for (int32_t i = 0; i < law.documents; ++i) {
      shown[law.docNo(i)] = groupsOf(module, law.docNo(i));
      for (const auto& [caption, end] : shown[law.docNo(i)]) {
        bool known = false;
        for (const auto& [letter, names] : captions)
          known = known || caption == names.first || caption == names.second;
        EXPECT_TRUE(known) << caption << " in " << law.docNo(i);
      }
    }
    auto under = [&](uint32_t doc, uint32_t other) {
      std::set<std::string> found;
      for (const auto& [caption, end] : shown[doc])
        if (end == std::pair{1u, other}) found.insert(caption);
      return found;
    };
    for (const auto& [source, targets] : written)
      for (const auto& [target, letter] : targets) {
        ASSERT_TRUE(captions.count(letter)) << "a link letter of the description: " << letter;
        const auto& [forward, back] = captions.at(letter);
        EXPECT_EQ(under(source, target), std::set<std::string>{forward})
            << source << " names " << target << " with " << letter;
        EXPECT_EQ(under(target, source), std::set<std::string>{back})
            << target << " is named by " << source << " with " << letter;
      }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}
