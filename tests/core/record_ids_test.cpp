// Record ids read from text, exactly and only when the text is a whole number.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uRecordIds.h"

namespace {

TEST(RecordIds, TextIsAnIdOnlyWhenItIsAWholeNumber) {
  struct Case {
    std::string text;
    bool isId;
    int64_t id;
  };
  // Accepted are outer white space, one sign, digits and a point followed by nothing or zeros. A
  // digit must come before the point, so ".0" fails. The last number is one above INT64_MAX and is
  // refused instead of wrapping.
  const std::vector<Case> cases = {
      {"12", true, 12},
      {"9010000000000001", true, 9010000000000001},  // a double would make it ...000000
      {"9010000000000001.000", true, 9010000000000001},
      {"9223372036854775807", true, INT64_MAX},
      {"12.0", true, 12},
      {"12.", true, 12},
      {" 42 \r\n", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {"0", true, 0},
      {"12.7", false, 0},
      {"12.01", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"1e3", false, 0},
      {"0x1F", false, 0},
      {"$1F", false, 0},
      {".0", false, 0},
      {"-", false, 0},
      {"1,234", false, 0},
      {"12 3", false, 0},
      {"9223372036854775808", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // -99 is a marker: a refused text must leave the caller's variable as it was, so the id of 0
    // in those rows is not compared.
    int64_t id = -99;
    EXPECT_EQ(TryStrToRecordId(c.text, id), c.isId) << '"' << c.text << '"';
    EXPECT_EQ(id, c.isId ? c.id : -99) << '"' << c.text << '"';
  }
}

}  // namespace
