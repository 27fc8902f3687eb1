// The new-document choices: the templates from 1 up by name when a module
// has more than its own card, else its own card named after the module; the
// chosen template becomes the scheme's current one, and a window editing a
// new document makes its card from it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "connect/vinfomodule.h"
#include "docwindows/vnewdocument.h"
#include "docwindows/vviewdescriptor.h"
#include "storage/vscard_test_util.h"
#include "storage/vsscheme.h"

using card_test::cp;

namespace {

std::unique_ptr<vInfoModule> moduleOf(const std::string& folder, std::string description) {
  std::string crlf;
  for (char c : cp(description.c_str())) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::ofstream(folder + "/m.mdf", std::ios::binary) << crlf;
  return std::make_unique<vInfoModule>((folder + "/m.mdf").c_str(), folder.c_str(), folder.c_str(),
                                       folder.c_str(), nullptr);
}

} // namespace

TEST(NewDocument, ChoicesAndTheDescriptorOfTheChosenTemplate) {
  storage_test::ScratchDir dir;
  // Template 1 ("Письмо") besides the module's own card.
  auto letters = moduleOf(dir.path(), card_test::kDescription);
  ASSERT_NE(letters->getFullScheme(), nullptr);
  auto choices = vNewDocumentChoices(*letters);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].templateNo, 1);
  EXPECT_EQ(std::string(choices[0].text.c_str()), cp("Письмо"));
  auto d = vNewDocumentDescriptor(*letters, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->getKind(), vkDocText);
  EXPECT_EQ(d->getParameters()->getCount(), 0);
  EXPECT_EQ(letters->getFullScheme()->getCurrentTemplate(), 1);

  // Only the module's own card: named after the module.
  std::string own = card_test::kDescription;
  own = own.substr(0, own.find("[Template1]"));
  own.replace(own.find("TemplateCount=1"), 15, "TemplateCount=0");
  storage_test::ScratchDir other;
  auto plain = moduleOf(other.path(), own);
  choices = vNewDocumentChoices(*plain);
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].templateNo, 0);
  EXPECT_EQ(std::string(choices[0].text.c_str()),
            cp("Документ модуля '") + plain->getName().c_str() + "'");
}
