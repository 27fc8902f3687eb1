#include "searchcore/vswordtable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Random words of 1 to 30 bytes (longer ones are cut to 23 as keys) from a
// small alphabet, so that many share their first 8 or 16 bytes and differ
// only in the key's later parts.
std::string randomWord(std::mt19937& random) {
  std::uniform_int_distribution<int> length(1, 30), letter(0, 3);
  std::string word(size_t(length(random)), 'A');
  for (char& c : word) c = char(0xC0 + letter(random));
  return word;
}

TEST(WordTableTest, AgreesWithAMapThroughGrowthAndClears) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  vsWordTable<int32_t> table;
  // Clear keeps the memory of a large table the first round filled,
  // releases it when the second round leaves it sparse, empties all the
  // slots the third round filled well, and only the used ones after the
  // small rounds. Halfway through, some rounds make room for more words
  // (the fourth moves what it holds into slots for 150 times as many; the
  // last asks for less than it has).
  struct Round {
    int32_t words;
    size_t room; // asked for halfway, when not 0
  };
  for (const Round round :
       {Round{200000, 0}, Round{20000, 0}, Round{3000, 0}, Round{200, 30000}, Round{200, 10}}) {
    const int32_t words = round.words;
    std::map<std::string, int32_t> model;
    std::vector<std::string> made; // in the order the table made them
    for (int32_t i = 0; i < words; ++i) {
      if (round.room != 0 && i == words / 2) table.reserve(round.room);
      std::string word = randomWord(random);
      if (word.size() > size_t(vsWordMaxLength)) word.resize(size_t(vsWordMaxLength));
      const auto [value, isNew] = table.insert(vsWordKey(word.data(), word.size()));
      ASSERT_EQ(isNew, model.count(word) == 0) << word;
      if (isNew) made.push_back(word);
      *value += 1;
      ++model[word];
    }
    ASSERT_EQ(table.size(), model.size());
    for (const auto& [word, count] : model) {
      int32_t* value = table.find(vsWordKey(word.data(), word.size()));
      ASSERT_NE(value, nullptr) << word;
      EXPECT_EQ(*value, count) << word;
    }
    size_t at = 0;
    table.forEach([&](const vsWordKey& key, int32_t count) {
      ASSERT_LT(at, made.size());
      EXPECT_EQ(std::string(key.text()), made[at]);
      EXPECT_EQ(count, model[made[at]]);
      ++at;
    });
    EXPECT_EQ(at, made.size());
    // A word longer than 23 bytes is the same key as its first 23.
    const std::string longWord(30, char(0xC1));
    EXPECT_EQ(table.find(vsWordKey(longWord.data(), longWord.size())),
              table.find(vsWordKey(longWord.data(), size_t(vsWordMaxLength))));

    table.clear();
    EXPECT_EQ(table.size(), 0u);
    for (const auto& [word, count] : model)
      ASSERT_EQ(table.find(vsWordKey(word.data(), word.size())), nullptr) << "after clear";
  }
}

} // namespace
