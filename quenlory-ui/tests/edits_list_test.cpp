// The edits list's row summaries and moves on edits of the real tool table.
#include "ui/screens/develop/edits_list.h"

#include <gtest/gtest.h>

#include "contract/tools.h"

namespace quenlory {
namespace {

// Checks the short summary beside an edit and the moving of edits within a recipe. Edits are made
// from the tool's own defaults with a few values replaced, so a summary shows how an edit differs
// from an untouched one. The moving test uses the same helper but compares just the order of the
// tool names.
Edit edit_of(const std::string& tool, std::initializer_list<ParamMap::Member> changes) {
  Edit e;
  e.tool = tool;
  e.params = tools::defaults(tool);
  // Each name must already be among the tool's defaults, as the result of find is dereferenced
  // straight away.
  for (const auto& [k, v] : changes) *e.params.find(k) = v;
  return e;
}

TEST(EditSummary, WhatTheEditChanges) {
  JsonValue three_strokes{
      JsonValue::Array{JsonValue{JsonObject{}}, JsonValue{JsonObject{}}, JsonValue{JsonObject{}}}};
  // The first point is lifted to 0.1, which is enough for the curve to count as changed.
  JsonValue bent{JsonValue::Array{JsonValue{JsonValue::Array{0.0, 0.1}},
                                  JsonValue{JsonValue::Array{1.0, 1.0}}}};
  // The first changed value is shown, followed by the number of changes when there are more:
  // contrast 25 with highlights -10 gives "+25 · 2". A change of -0.001 still counts and rounds to
  // an unsigned 0.00, while 1e-12 counts as none.
  struct Case {
    const char* name;
    Edit edit;
    const char* summary;
  } cases[] = {
      {"signed whole", edit_of("light", {{"contrast", 25.0}}), "+25"},
      {"two changed", edit_of("light", {{"contrast", 25.0}, {"highlights", -10.0}}), "+25 · 2"},
      {"unit after a blank", edit_of("light", {{"exposure", 0.5}}), "+0.50 EV"},
      {"degree unit", edit_of("blur", {{"angle", 30.0}}), "+30°"},
      {"no plus above 0", edit_of("harmony", {{"contrast", 40.0}}), "40"},
      {"rounds to zero", edit_of("light", {{"exposure", -0.001}}), "0.00 EV"},
      {"below 1e-9", edit_of("light", {{"contrast", 1e-12}}), ""},
      {"untouched", edit_of("light", {}), ""},
      {"strokes", edit_of("erase", {{"strokes", three_strokes}}), "3"},
      {"switch only", edit_of("bw", {{"enabled", false}}), "On"},
      {"one curve", edit_of("curves", {{"rgb", bent}}), "1 curve"},
      {"two curves", edit_of("curves", {{"rgb", bent}, {"r", bent}}), "2 curves"},
      {"untouched curves", edit_of("curves", {}), ""},
      {"unknown tool", Edit{"x", "no-such-tool", true, {}, {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(edits_list::edit_summary(c.edit), c.summary) << c.name;
}

TEST(MoveEdit, MovesWithinTheListOnly) {
  Recipe r;
  for (const char* t : {"light", "color", "curves"}) r.edits.push_back(edit_of(t, {}));
  auto order = [&] {
    std::string s;
    for (const auto& e : r.edits) s += e.tool + " ";
    return s;
  };
  // Moving to the same place, from past the end or to past the end is refused and leaves the list
  // alone.
  EXPECT_FALSE(edits_list::move_edit(r, 1, 1));
  EXPECT_FALSE(edits_list::move_edit(r, 3, 0));
  EXPECT_FALSE(edits_list::move_edit(r, 0, 3));
  EXPECT_EQ(order(), "light color curves ");
  // The target is the index the edit has afterwards: from 0 to 2 puts light last.
  EXPECT_TRUE(edits_list::move_edit(r, 0, 2));
  EXPECT_EQ(order(), "color curves light ");
  EXPECT_TRUE(edits_list::move_edit(r, 2, 1));
  EXPECT_EQ(order(), "color light curves ");
}

}  // namespace
}  // namespace quenlory
