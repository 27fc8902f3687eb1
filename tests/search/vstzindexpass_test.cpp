// The texts index's pass on several threads: every file it writes (the word
// dictionary and mask file, the keyword dictionary, the card archive) has the
// bytes of the pass that indexes one document after another through addText
// and indexDocumentExtras, over documents with and without cards, texts or
// stop words, cards of every form, a document met twice and commits in the
// middle of the pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "search/vstzindex.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsword.h"
#include "storage/storage_test_util.h"
#include "storage/vsdocarchive.h"
#include "storage/vsdocstore_fixture.h"

namespace {

using docstore_test::cp;

struct Document {
  uint32_t number;
  std::string text; // code page 1251
  bool hasText;
};

// Three lower-case letters of code page 1251 for a number below 32768.
std::string letters(uint32_t n) {
  return {char(0xE0 + n % 32), char(0xE0 + n / 32 % 32), char(0xE0 + n / 1024 % 32)};
}

// Words that share normal forms, a stop word, Latin and markup, and words
// of their own, so that commits have many words to merge.
std::vector<Document> makeDocuments(uint32_t seed) {
  const std::vector<std::string> common = {
      cp("закон"),   cp("закона"),  cp("законом"),  cp("суд"),    cp("суда"),
      cp("судом"),   cp("право"),   cp("права"),    cp("статья"), cp("статьи"),
      cp("статьей"), cp("договор"), cp("договора"), cp("кодекс"), cp("кодекса"),
      cp("также"),   "Tax",         "<b>",          "&nbsp;",     cp("законодательство"),
      cp("и"),       cp("ТОРА"),    cp("ёлка"),     "2024",       cp("предприниматель")};
  std::mt19937 random(seed);
  std::vector<Document> documents;
  for (uint32_t i = 0; i < 2500; ++i) {
    std::string text;
    const uint32_t words = 5 + random() % 60;
    for (uint32_t w = 0; w < words; ++w) {
      if (random() % 3 == 0)
        text += cp("слово") + letters(random() % 20000);
      else
        text += common[random() % common.size()];
      text += ' ';
    }
    // A word of its own, twice: a keyword of the document.
    const std::string own = cp("тема") + letters(i % 400) + ' ';
    documents.push_back({1000 + i, own + text + own, i % 97 != 5});
  }
  // A document met again while it may still be on its way, with the same
  // text (its card, written once, stays as it is), and one met again much
  // later with another text.
  documents.insert(documents.begin() + 1501, documents[1500]);
  documents.push_back({1010, cp("суд суда судом суд право"), true});
  documents.push_back({1011, "", false});
  return documents;
}

// Cards of every form the keyword step meets: in their writer's form, with
// keywords already, in another form (read whole), none at all.
void putCards(vsDocArchive& cards, const std::vector<Document>& documents) {
  for (const Document& d : documents) {
    std::string card;
    const std::string name = cp("Закон о суде ") + std::to_string(d.number);
    switch (d.number % 5) {
      case 0:
      case 1:
        card = "[DocName]\r\nCount=1\r\nValue1=" + name + "\r\n\r\n";
        break;
      case 2:
        card = "[Keywords]\r\n$Count$=3\r\n" + cp("СУД") +
               "=500\r\n\r\n[DocName]\r\nValue1=" + name + "\r\n\r\n";
        break;
      case 3:
        card = "[DocName]\r\nValue1 = " + name + "\r\n";
        break;
      default:
        continue;
    }
    vMemStream stream(1024, 1024);
    stream.writeBlock(card.data(), uint32_t(card.size()));
    stream.seek(0);
    ASSERT_TRUE(cards.put(&stream, d.number, 0, nullptr, vInfinite));
  }
}

std::map<std::string, std::string> filesOf(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out[e.path().filename()] = storage_test::readFile(e.path());
  return out;
}

constexpr size_t kCommitEvery = 600;

class ThreadedPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!morphDictionary() && access(VLAW_BUILD_DIR "/morph.dat", R_OK) == 0) morphLoad(nullptr);
  }

  // A folder with the cards and the stop words.
  std::string prepare(const std::string& name) {
    const std::string folder = dir.path() + "/" + name;
    std::filesystem::create_directory(folder);
    storage_test::writeFile(folder + "/ignore.txt", cp("ТАКЖЕ\r\nИ\r\n"));
    vsDocArchive cards;
    EXPECT_TRUE(cards.create((folder + "/card").c_str(), 128, 0x500000));
    putCards(cards, documents);
    return folder;
  }

  // A pass over the documents in a folder of its own: `feed` hands them to
  // the index and calls `after` once each one has entered (every
  // kCommitEvery documents it commits); the files the pass leaves. The
  // index is told to expect the first `expecting` documents.
  template <class Feed>
  std::map<std::string, std::string> pass(const std::string& name, Feed feed,
                                          size_t expecting = SIZE_MAX) {
    const std::string folder = prepare(name);
    {
      vsDocArchive cards;
      EXPECT_TRUE(cards.update((folder + "/card").c_str()));
      vsTzIndex index((folder + "/indextxt").c_str());
      std::vector<uint32_t> expected = numbers();
      if (expected.size() > expecting) expected.resize(expecting);
      index.expectDocuments(expected, &cards);
      vLongSet reindexed(64, 64);
      size_t entered = 0;
      const auto after = [&](uint32_t document) {
        reindexed.add(document);
        if (++entered % kCommitEvery == 0) {
          EXPECT_EQ(index.commit(&reindexed), 1);
          reindexed.clear();
        }
      };
      feed(index, cards, after);
      EXPECT_EQ(index.commit(&reindexed), 1);
    }
    return filesOf(folder);
  }

  // One document after another, as module indexing did it before threads.
  std::map<std::string, std::string> oneByOne() {
    return pass("one", [&](vsTzIndex& index, vsDocArchive& cards, const auto& after) {
      for (const Document& d : documents) {
        if (d.hasText) {
          std::string words = d.text;
          index.addText(words.data(), 100 + d.number, d.number);
          words[0] = 0;
          index.indexDocumentExtras(d.number, &cards, words.data());
        }
        after(d.number);
      }
    });
  }

  std::map<std::string, std::string> threaded(int32_t threads, size_t expecting) {
    return pass(
        "threads" + std::to_string(threads) + "-" + std::to_string(expecting),
        [&](vsTzIndex& index, vsDocArchive& cards, const auto& after) {
          std::vector<uint32_t> order;
          index.beginThreaded(&cards, threads, [&](uint32_t document) {
            order.push_back(document);
            after(document);
            return true;
          });
          for (const Document& d : documents) {
            vMemStream& text = index.nextText();
            if (d.hasText) {
              text.writeBlock(d.text.data(), uint32_t(d.text.size()));
              text.writeByte(0);
            }
            EXPECT_TRUE(index.handOver(d.number, 100 + d.number, d.hasText));
          }
          EXPECT_TRUE(index.endThreaded());
          EXPECT_EQ(order, numbers());
        },
        expecting);
  }

  std::vector<uint32_t> numbers() const {
    std::vector<uint32_t> out;
    for (const Document& d : documents) out.push_back(d.number);
    return out;
  }

  docstore_test::ScratchFolder dir;
  std::vector<Document> documents = makeDocuments(20261215);
};

TEST_F(ThreadedPassTest, EveryFileHasTheBytesOfTheOneByOnePass) {
  const std::map<std::string, std::string> expected = oneByOne();
  ASSERT_TRUE(expected.count("indextxt.dct") && expected.count("keywords.msk"));
  ASSERT_GT(expected.at("keywords.dct").size(), 5000u) << "the documents have keywords";
  // The threads of a pass share the normal forms they meet, in a table
  // whose room is sized from the documents expected: told of only a few,
  // the pass's table fills up early and each thread keeps the rest itself
  // (thousands of distinct words here against a room of a few thousand).
  const std::pair<int32_t, size_t> passes[] = {
      {1, SIZE_MAX}, {2, SIZE_MAX}, {6, SIZE_MAX}, {2, 10}, {6, 10}};
  for (const auto& [threads, expecting] : passes) {
    const std::map<std::string, std::string> got = threaded(threads, expecting);
    ASSERT_EQ(got.size(), expected.size()) << threads << " threads";
    for (const auto& [name, bytes] : expected)
      EXPECT_TRUE(got.count(name) && got.at(name) == bytes)
          << name << ", " << threads << " threads expecting " << expecting;
  }
}

// A pass that stops after a document (its commit failed, or it was asked to
// stop) enters none of the documents handed over after it.
TEST_F(ThreadedPassTest, NoDocumentEntersAfterTheOneThatStopsThePass) {
  const std::string folder = prepare("stop");
  vsDocArchive cards;
  ASSERT_TRUE(cards.update((folder + "/card").c_str()));
  vsTzIndex index((folder + "/indextxt").c_str());
  index.expectDocuments(numbers(), &cards);
  std::vector<uint32_t> order;
  index.beginThreaded(&cards, 4, [&](uint32_t document) {
    order.push_back(document);
    return order.size() < 300;
  });
  size_t refused = 0;
  for (const Document& d : documents) {
    vMemStream& text = index.nextText();
    text.writeBlock(d.text.data(), uint32_t(d.text.size()));
    text.writeByte(0);
    if (!index.handOver(d.number, 100, true)) ++refused;
  }
  EXPECT_FALSE(index.endThreaded());
  const std::vector<uint32_t> all = numbers();
  EXPECT_EQ(order, std::vector<uint32_t>(all.begin(), all.begin() + 300));
  EXPECT_GT(refused, 0u);
  // Only the words of the documents entered are collected.
  vLongSet reindexed(64, 64);
  for (uint32_t d : order) reindexed.add(d);
  ASSERT_EQ(index.commit(&reindexed), 1);
  vsWord word;
  std::set<uint32_t> seen;
  for (int32_t more = index.firstLive(&word); more; more = index.nextMatch(&word)) {
    std::unique_ptr<vLongSet> set(index.documentsOf(&word));
    ASSERT_NE(set, nullptr);
    for (uint32_t n = set->first(); n != vLongSet::none; n = set->next()) seen.insert(n);
  }
  EXPECT_FALSE(seen.empty());
  EXPECT_LT(*seen.rbegin(), all[300]);
}

} // namespace
