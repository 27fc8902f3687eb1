// The text loader and the shaper the transports run for requests 11 and 17:
// raw items deflated by zlib itself, cut in blocks, give batches of
// paragraphs, the tail marker and the tail in order; a refused post deletes
// what was in hand (the sanitizer build checks that nothing leaks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/vanswerroutines.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "foundation/vhandle.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

namespace {

const std::string kDoc =
    "<!><HTML><BODY><P>Contents</P><P><A NAME=\"l1\"></A>First line</P>"
    "<P><A NAME=\"l2\"></A>Second line</P><P><A NAME=\"l3\"></A>Third</P></BODY></HTML>";

// What a shaper posts, as text: "batch N" (paragraph count), "int 0",
// "tail <bytes>".
struct Recorder {
  std::vector<std::string> events;
  std::vector<std::string> texts;
  int32_t accept = 1 << 30;
  vAnswerShaper::Post post() {
    return [this](vStatus* report) {
      std::unique_ptr<vStatus> owned(report);
      if (accept-- <= 0) return 0;
      const vPrm* item = static_cast<vAnswer*>(report)->getItem();
      if (item->getInt() == 0) {
        events.push_back("int 0");
      } else if (auto* batch = vTakeObject<vElementList>(item)) {
        events.push_back("batch " + std::to_string(batch->getCount()));
        for (int32_t i = 0; i < batch->getCount(); ++i) texts.push_back(textOf(batch->at(i)));
        delete batch;
      } else if (auto* tail = vTakeObject<vMemStream>(item)) {
        events.push_back("tail " + std::string(reinterpret_cast<const char*>(tail->getBuffer()),
                                               tail->getContentSize()));
        delete tail;
      } else {
        events.push_back("unknown");
      }
      return 1;
    };
  }
};

void run(vAnswerShaper& shaper, const vPrmList& raw, Recorder& r) {
  const auto post = r.post();
  for (int32_t i = 0; i < raw.getCount(); ++i)
    if (!shaper.onItem(i, *raw.getPrm(i), post)) return;
  shaper.onEnd(post);
}

} // namespace

TEST(TextLoader, BatchesFollowTheBlocksAndEveryParagraphArrivesOnce) {
  for (size_t block : {size_t(7), size_t(64), size_t(100000)}) {
    std::unique_ptr<vPrmList> raw(rawTextAnswer(kDoc, block));
    vPrmList request;
    request.add(new vPrm(int32_t(1000)));
    auto shaper = vMakeTextShaper(request);
    Recorder r;
    run(*shaper, *raw, r);
    EXPECT_EQ(r.texts, (std::vector<std::string>{"Contents", "First line", "Second line", "Third"}))
        << "block " << block;
    // One batch per text item at most; no tail without items after the end.
    EXPECT_LE(r.events.size(), size_t(raw->getCount() - 2)) << block;
    for (const std::string& e : r.events) EXPECT_EQ(e.rfind("batch", 0), 0u) << block << e;
  }
  EXPECT_EQ(vHandleRegistry::size(), 0u);
}

TEST(TextLoader, TwoItemsRenderNothingAndTheTailComesLast) {
  {
    vPrmList raw;
    raw.add(new vPrm(int32_t(10)));
    raw.add(new vPrm(int32_t(0)));
    vPrmList request;
    auto shaper = vMakeTextShaper(request);
    Recorder r;
    run(*shaper, raw, r);
    EXPECT_TRUE(r.events.empty());
  }
  // The embedded items after "</HTML>" arrive in later blocks: the batches,
  // then int 0, then the tail.
  std::unique_ptr<vPrmList> raw(rawTextAnswer(kDoc, 16, std::string(400, 'x') + "END"));
  vPrmList request;
  auto shaper = vMakeTextShaper(request);
  Recorder r;
  run(*shaper, *raw, r);
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events[r.events.size() - 2], "int 0");
  const std::string& tail = r.events.back();
  ASSERT_EQ(tail.rfind("tail ", 0), 0u);
  EXPECT_EQ(tail.substr(tail.size() - 3), "END");
  for (size_t i = 0; i + 2 < r.events.size(); ++i) EXPECT_EQ(r.events[i].rfind("batch", 0), 0u);
  EXPECT_EQ(vHandleRegistry::size(), 0u);
}

TEST(TextLoader, ARefusedPostStopsAndDeletesTheBatchInHand) {
  std::unique_ptr<vPrmList> raw(rawTextAnswer(kDoc, 8));
  vPrmList request;
  auto shaper = vMakeTextShaper(request);
  Recorder r;
  r.accept = 1;
  const auto post = r.post();
  int32_t refusedAt = -1;
  for (int32_t i = 0; i < raw->getCount(); ++i)
    if (!shaper->onItem(i, *raw->getPrm(i), post)) {
      refusedAt = i;
      break;
    }
  EXPECT_GE(refusedAt, 2);
  EXPECT_EQ(r.events.size(), 1u);
  EXPECT_EQ(vHandleRegistry::size(), 0u) << "the refused batch went with its report";
}

TEST(TextLoader, SearchWordsOfTheLastItemAreColoured) {
  vWordListCondition words(2, 0);
  words.addWord("second");
  // Without word forms: the morphology's dictionary is not loaded here.
  words.options = 1;
  vPrmList request;
  request.add(new vPrm(int32_t(1000)));
  request.add(new vPrm(""));
  request.add(new vPrm(static_cast<vStatus&>(words)));
  std::unique_ptr<vPrmList> raw(rawTextAnswer(kDoc, 1000));
  vTextLoader loader(&request);
  std::unique_ptr<vElementList> batch = loader.feed(2, *raw->getPrm(2));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->getCount(), 4);
  auto* p = static_cast<vParagraph*>(batch->at(2));
  bool coloured = false;
  for (int32_t k = 0; k < p->getChildCount(); ++k)
    if (p->getChild(k)->getType() == etText && textOf(p->getChild(k)) == "Second")
      coloured =
          static_cast<vTextRun*>(p->getChild(k))->getColor(0) == vDocColour(vViewSettings::word);
  EXPECT_TRUE(coloured) << "the reader's word colour";
}

TEST(TextLoader, ObjectItemsDeleteWhatNobodyTook) {
  {
    vObjectAnswer<vMemStream> answer(new vMemStream(16, 16));
    EXPECT_EQ(vHandleRegistry::size(), 1u);
    // A handle read as another type is refused and stays with the report.
    EXPECT_EQ(vTakeObject<vElementList>(answer.getItem()), nullptr);
  }
  EXPECT_EQ(vHandleRegistry::size(), 0u);
  vObjectAnswer<vMemStream> taken(new vMemStream(16, 16));
  std::unique_ptr<vMemStream> mine(vTakeObject<vMemStream>(taken.getItem()));
  EXPECT_NE(mine, nullptr);
  EXPECT_EQ(vTakeObject<vMemStream>(taken.getItem()), nullptr) << "taken once";
  vPrm outside(int32_t(0x1234567));
  EXPECT_EQ(vTakeObject<vMemStream>(&outside), nullptr) << "a number from outside";
}
