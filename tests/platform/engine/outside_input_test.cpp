// ParseJsonInput: what it accepts is the document nlohmann builds, what it refuses says why.
#include "platform/engine/outside_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text given as inner sits inside the deepest bracket, so Nested(2) is [[1]]. Nested(65,
// "1,,") therefore puts its syntax error behind the 65th bracket, and a parser reading from the
// left meets the depth limit first.
std::string Nested(int levels, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(levels), '[') + inner +
         std::string(static_cast<size_t>(levels), ']');
}
// Opens each level as the value of the key "a", so NestedObjects(2) is {"a":{"a":1}}. Depth has to
// count for objects just as it does for arrays.
std::string NestedObjects(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "{\"a\":";
  return s + "1" + std::string(static_cast<size_t>(levels), '}');
}

// One call of ParseJsonInput: text, comments and maxDepth are its arguments, and an empty error
// marks the case as one that must be accepted.
struct ParseCase {
  const char* name;
  std::string text;
  bool comments;
  int maxDepth;
  std::string error;  // "" when accepted; else what the error starts with
};

TEST(ParseJsonInput, AcceptsWhatTheLibraryReadsAndSaysWhyItRefuses) {
  // clang-format off
  const std::vector<ParseCase> cases = {
      {"object", R"({"a":[1,-2,3.5,true,null,"x"],"b":{"c":{}},"d":18446744073709551615})", false, 64, ""},
      {"duplicate keys keep the last", R"({"a":1,"a":2})", false, 64, ""},
      {"a bare value", "  \"text\"  ", false, 64, ""},
      {"64 levels", Nested(64), false, 64, ""},
      {"65 levels", Nested(65), false, 64, "nested deeper than 64 levels"},
      {"64 levels of objects", NestedObjects(64), false, 64, ""},
      {"65 levels of objects", NestedObjects(65), false, 64, "nested deeper than 64 levels"},
      {"a lower limit", Nested(3), false, 2, "nested deeper than 2 levels"},
      {"too deep before a syntax error", Nested(65, "1,,"), false, 64, "nested deeper than 64 levels"},
      {"a syntax error before the depth", "[1,,]" + Nested(65), false, 64, "not valid JSON at byte 4 ("},
      {"trailing text", "{} x", false, 64, "not valid JSON at byte 4 ("},
      {"cut short", R"({"a":[1,2)", false, 64, "not valid JSON at byte 10 ("},
      {"empty", "", false, 64, "not valid JSON at byte 1 ("},
      {"comments refused", "// note\n{}", false, 64, "not valid JSON at byte 1 ("},
      {"comments allowed", "// note\n{/* inline */\"a\":1}", true, 64, ""},
      {"100000 brackets", std::string(100000, '['), false, 64, "nested deeper than 64 levels"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::JsonInput in = engine::ParseJsonInput(c.text, c.comments, c.maxDepth);
    if (c.error.empty()) {
      ASSERT_TRUE(in) << in.error;
      // The library parses the same text with the same comment setting and serves as the
      // reference, so the table needs no expected documents.
      EXPECT_EQ(in.value, nlohmann::json::parse(c.text, nullptr, true, c.comments));
    } else {
      EXPECT_FALSE(in);
      // Only the prefix is compared, which leaves the wording after "(" free to differ. An error
      // shorter than the prefix simply compares unequal.
      EXPECT_EQ(in.error.substr(0, c.error.size()), c.error) << in.error;
      // Discarded is distinct from null, which is itself a valid JSON document.
      EXPECT_TRUE(in.value.is_discarded());
    }
  }
}

}  // namespace
