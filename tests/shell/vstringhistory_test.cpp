// The typed-text histories: '@'-joined loading and saving, the move to the
// front, and the trim to ten whenever a list that has grown past ten gets a
// new entry.
#include "shell/vstringhistory.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::string>;

TEST(StringHistory, LoadSaveAndOrder) {
  vStringHistory h;
  h.load("a@@b@");
  EXPECT_EQ((Entries{"a", "b"}), h.entries());
  EXPECT_EQ("a@b@", h.join());
  EXPECT_EQ(1, h.find("b"));
  EXPECT_EQ(-1, h.find("B")) << "case counts";
  h.add("");
  EXPECT_EQ((Entries{"a", "b"}), h.entries()) << "an empty text adds nothing";
  h.add("c");
  h.add("b");
  EXPECT_EQ((Entries{"b", "c", "a"}), h.entries());
  h.add("b");
  EXPECT_EQ((Entries{"b", "c", "a"}), h.entries()) << "the first entry again changes nothing";
  EXPECT_EQ("b@c@", h.join(5)) << "whole entries within the limit";
}

TEST(StringHistory, TrimmedWheneverOverTen) {
  vStringHistory h;
  h.load("1@2@3@4@5@6@7@8@9@10@11@12@");
  EXPECT_EQ(12u, h.entries().size());
  h.add("new");
  EXPECT_EQ(10u, h.entries().size());
  EXPECT_EQ("new", h.entries().front());
  EXPECT_EQ("9", h.entries().back());
  h.add("newer");
  EXPECT_EQ(10u, h.entries().size());
  EXPECT_EQ("8", h.entries().back()) << "a list of ten drops its oldest";
}

} // namespace
