// SPDX-License-Identifier: MIT
#include "place.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nodepart::text {
namespace {

using namespace std::string_literals;

constexpr errors::Sentinel ErrRead{"read"};
constexpr errors::Sentinel ErrOther{"read"};  // the same text, another identity

struct Case {
  Place place;
  std::string text;   // as messages name it
  std::string field;  // the file's name as it is
};

TEST(PlaceTest, NamesTheFileItsLineAndItsColumn) {
  const Case cases[] = {
      {{"groups.conf"}, "groups.conf", "groups.conf"},
      {{"groups.conf", 12}, "groups.conf:12", "groups.conf:12"},
      {{"a.yaml", 3, 7}, "a.yaml:3:7", "a.yaml:3:7"},
      {{"a.yaml", 0, 7}, "a.yaml", "a.yaml"},  // a column without its line is left out
      {{"", 1}, ":1", ":1"},
      {{"dir/x\ty\n.conf"s, 2}, "dir/x\\x09y\\x0a.conf:2", "dir/x\ty\n.conf:2"},
      {{"\x1b[2J\x7f"s, 1, 1}, "\\x1b[2J\\x7f:1:1", "\x1b[2J\x7f:1:1"},
      {{"caf\xc3\xa9\xff"s, 9}, "caf\xc3\xa9\\xff:9", "caf\xc3\xa9\xff:9"},
      {{"nul\0x"s}, "nul\\x00x", "nul\0x"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceText(c.place), c.text) << c.text;
    EXPECT_EQ(PlaceField(c.place), c.field) << c.text;
    std::string appended = "at ";
    AppendPlace(appended, c.place);
    EXPECT_EQ(appended, "at " + c.text);
  }
}

TEST(PlaceTest, PlacedErrorShowsItsTextAndCarriesItsCause) {
  const errors::Error err = PlacedError(ErrRead, Place{"f\x01", 4}, "bad \x02 value");
  EXPECT_EQ(err.text(), "f\\x01:4: bad \\x02 value");
  EXPECT_TRUE(err.HasCause(ErrRead));
  EXPECT_FALSE(err.HasCause(ErrOther));
  EXPECT_FALSE(err == ErrRead);  // an instance of the cause, not the cause itself
  // A text shown once reads the same shown again, as the commands show their failure lines.
  const errors::Error again = PlacedError(ErrRead, Place{"g", 1}, err.text());
  EXPECT_EQ(again.text(), "g:1: f\\x01:4: bad \\x02 value");
  EXPECT_EQ(PlacedError(ErrOther, Place{"whole"}, "empty").text(), "whole: empty");
}

}  // namespace
}  // namespace nodepart::text
