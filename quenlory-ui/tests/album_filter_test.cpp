// The album dialog's filter form: stored texts in their object and array
// forms, unreadable filters, and the JSON written back.
#include <gtest/gtest.h>

#include "ui/dialogs/album_filter.h"

namespace quenlory {
namespace {

using album_filter::EditableFilter;
using album_filter::EditableRule;

TEST(AlbumFilter, ReadsStoredTexts) {
  const EditableFilter empty;
  // Unknown keys are passed over and arrays become text joined by ", ". "ANY" is not "any", so it
  // falls back to matching all. One fault, such as a rule without a value, a repeated key or text
  // after the end, empties the whole filter instead of dropping just that part.
  const std::pair<const char*, EditableFilter> cases[] = {
      {R"({"rules":[]})", empty},
      {R"({"match":"any"})", {true, {}}},
      {R"(["any",[["rating","atLeast",4]]])", {true, {{"rating", "atLeast", "4"}}}},
      {R"({"x":{"y":[1]},"rules":[{"op":"is","z":null,"field":"keyword","value":"beach"}]})",
       {false, {{"keyword", "is", "beach"}}}},
      {R"( {"match":"ANY","rules":[{"field":"camera","op":"is","value":["a","b"]}]} )",
       {false, {{"camera", "is", "a, b"}}}},
      {R"({"rules":[{"field":"rating","op":"is"}]})", empty},
      {R"({"rules":[],"rules":[]})", empty},
      {R"(["all",[],3])", empty},
      {R"({"match":"all"} x)", empty},
      {"not json", empty},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(album_filter::read_editable(std::string(text)), expected) << text;
  EXPECT_EQ(album_filter::read_editable(std::nullopt), empty);

  // Album 1 has no filter stored and gives the empty form; 3 is not in the list and gives nothing,
  // so a caller can tell the two apart.
  const std::vector<AlbumInfo> albums = {{1, "Trip", std::nullopt, 3},
                                         {2, "Best", R"(["any",[]])", 0}};
  EXPECT_EQ(album_filter::load(albums, 1), empty);
  EXPECT_EQ(album_filter::load(albums, 2), (EditableFilter{true, {}}));
  EXPECT_EQ(album_filter::load(albums, 3), std::nullopt);
}

TEST(AlbumFilter, WritesCompactJson) {
  EXPECT_EQ(album_filter::filter_json(album_filter::new_filter()),
            R"({"match":"all","rules":[{"field":"rating","op":"atLeast","value":3.0}]})");
  // The field decides how a value is written: rating as numbers, favorite as true or false, the
  // others here as text. A comma splits it into an array, so "2, 4" becomes [2.0,4.0].
  const EditableFilter f{true,
                         {{"keyword", "is", "beach"},
                          {"rating", "between", "2, 4"},
                          {"favorite", "is", "no"},
                          {"camera", "has", "a \"b\", c"}}};
  const auto text = album_filter::filter_json(f);
  EXPECT_EQ(text, R"({"match":"any","rules":[{"field":"keyword","op":"is","value":"beach"},)"
                  R"({"field":"rating","op":"between","value":[2.0,4.0]},)"
                  R"({"field":"favorite","op":"is","value":false},)"
                  R"({"field":"camera","op":"has","value":["a \"b\"","c"]}]})");
  // What is written reads back to the same form.
  auto back = album_filter::read_editable(text);
  // The numbers return as "2.0, 4.0" rather than "2, 4", so the fields are checked singly instead
  // of comparing with f.
  EXPECT_TRUE(back.match_any);
  ASSERT_EQ(back.rules.size(), 4u);
  EXPECT_EQ(back.rules[1].value, "2.0, 4.0");
  EXPECT_EQ(back.rules[3].value, "a \"b\", c");
}

}  // namespace
}  // namespace quenlory
