/*
 * Checks a stream that reads a page from another stream and puts /koi in front of link, form and
 * frame targets that start with a slash. The tests compare the text read with a hand-written
 * result, along with the size, position and end-of-file state the stream reports. Its second
 * constructor argument decides whether the reported size includes the added text.
 */
#include "foundation/vlinkrewrite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http_test_util.h"
#include "stream_test_util.h"

TEST(LinkRewrite, RewritesAbsoluteTargetsInEveryPieceSize) {
  struct Case {
    const char* what;
    std::string page;
    std::string rewritten;
  } cases[] = {
      {"one link", "<p><A HREF=\"/doc\">x</A></p>", "<p><A HREF=\"/koi/doc\">x</A></p>"},
      {"mixed case", "<A href=\"/a\"><a HREF=\"/b\"><a HrEf=\"/c\">",
       "<A href=\"/koi/a\"><a HREF=\"/koi/b\"><a HrEf=\"/koi/c\">"},
      {"form and frame", "<form action=\"/find\"><FRAME SRC=\"/top\">",
       "<form action=\"/koi/find\"><FRAME SRC=\"/koi/top\">"},
      {"relative and external targets stay", "<a href=\"doc\"><a href=\"http://x/\"><a href='/q'>",
       "<a href=\"doc\"><a href=\"http://x/\"><a href='/q'>"},
      {"two blanks do not match", "<a  href=\"/x\">", "<a  href=\"/x\">"},
      {"a doubled less-than sign", "<<a href=\"/x\">", "<<a href=\"/koi/x\">"},
      {"link at the very end", "text <a href=\"/", "text <a href=\"/koi/"},
      {"back to back", "<a href=\"/<a href=\"/", "<a href=\"/koi/<a href=\"/koi/"},
      {"nothing to do", "plain text without tags", "plain text without tags"},
      {"empty page", "", ""},
  };
  for (const auto& c : cases) {
    // Pieces of 1 to 7 bytes are shorter than the 10 characters of <a href="/, so matches and
    // inserted text get split between reads; 4096 takes each page whole.
    for (uint32_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 4096u}) {
      std::unique_ptr<vMemStream> src(httptest::memOf(c.page));
      vLinkRewriteStream r(src.get(), true);
      // The size is asked before anything is read, and asking must not move the stream, since
      // readAll still expects the page from its start.
      EXPECT_EQ(r.getSize(), int32_t(c.rewritten.size())) << c.what;
      EXPECT_EQ(readAll(r, piece), c.rewritten) << c.what << ", pieces of " << piece;
      EXPECT_TRUE(r.isEndOfFile()) << c.what;
    }
  }
}

TEST(LinkRewrite, WithoutCountingTheSizeIsTheDownstreams) {
  std::unique_ptr<vMemStream> src(httptest::memOf("<a href=\"/x\">"));
  vLinkRewriteStream r(src.get(), false);
  // The source has 13 bytes but reading gives 17, so without counting the size is 4 short for this
  // one link.
  EXPECT_EQ(r.getSize(), 13);
  EXPECT_EQ(readAll(r, 64), "<a href=\"/koi/x\">");
}

TEST(LinkRewrite, SeeksInTheRewrittenText) {
  const std::string page = "0123<a href=\"/x\">abc<FORM ACTION=\"/y\">";
  const std::string out = "0123<a href=\"/koi/x\">abc<FORM ACTION=\"/koi/y\">";
  std::unique_ptr<vMemStream> src(httptest::memOf(page));
  vLinkRewriteStream r(src.get(), true);
  // Offsets 14 and 15 fall inside the inserted koi, 17 is the slash after it, and the last is the
  // end, where nothing is left to read.
  for (int32_t at : {0, 3, 14, 15, 17, 20, int32_t(out.size())}) {
    EXPECT_EQ(r.seek(at, 0), at);
    EXPECT_EQ(r.getPosition(), at);
    EXPECT_EQ(readAll(r, 3), out.substr(size_t(at))) << at;
  }
  EXPECT_EQ(r.seek(int32_t(out.size()) + 1, 0), -1);
  r.clearError();
  // Origin 2 counts back from the end of the rewritten text, not of the shorter source.
  EXPECT_EQ(r.seek(-5, 2), int32_t(out.size()) - 5);
  EXPECT_EQ(readAll(r, 64), out.substr(out.size() - 5));
}

TEST(LinkRewrite, BigPageCountsMatchReading) {
  std::string page, want;
  for (int i = 0; i < 3000; ++i) {
    page += "<li><a href=\"/doc" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
    want += "<li><a href=\"/koi/doc" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
  }
  std::unique_ptr<vMemStream> src(httptest::memOf(page));
  vLinkRewriteStream r(src.get(), true);
  // Each of the 3000 links grows by the 4 bytes of /koi, 12000 in all.
  EXPECT_EQ(r.getExtra(), 3000u * 4);
  EXPECT_EQ(r.getSize(), int32_t(want.size()));
  EXPECT_EQ(readAll(r, 4093), want);
}
