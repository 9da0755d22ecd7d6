// The vocabulary of edit commands: area and tone words, modifiers, words
// that carry no content, and where clauses break.
#pragma once

#include <array>
#include <string_view>

#include "ai/command.h"

namespace quenlory::command::words {

using std::string_view_literals::operator""sv;

// Constant word tables, English and Chinese side by side, that tie the wording of a command to
// areas, tones, strength and direction. The entries are lower-case and suit has and take, which
// match English as whole words and Chinese as substrings. That is why English needs its plural
// forms listed, while one Chinese character also covers longer words containing it.
struct AreaRow {
  Area area;
  std::array<std::string_view, 10> words;  // empty entries pad the row
};

// The padding is harmless to has and take, which ignore an empty phrase. The Plants row uses all
// ten places, so another word there needs a larger array. Whole-word matching keeps "ground" from
// being found in "background".
inline constexpr std::array<AreaRow, 10> kAreas = {{
    {Area::Sky, {"sky", "skies", "天空", "天色"}},
    {Area::Background, {"background", "back ground", "背景"}},
    {Area::Skin,
     {"face", "faces", "skin", "skin tones", "complexion", "人脸", "脸", "皮肤", "肤色"}},
    {Area::Subject, {"subject", "main object", "主体"}},
    {Area::People, {"person", "people", "man", "woman", "girl", "boy", "model", "人物"}},
    {Area::Water, {"water", "sea", "ocean", "lake", "river", "水面", "海"}},
    {Area::Plants,
     {"tree", "trees", "grass", "leaves", "foliage", "plants", "forest", "树", "草", "植物"}},
    {Area::Buildings, {"building", "buildings", "house", "houses", "architecture", "建筑"}},
    {Area::Mountains, {"mountain", "mountains", "hill", "hills", "山"}},
    {Area::Ground, {"ground", "foreground", "land", "地面", "前景"}},
}};

// Plural and singular are separate entries because "shadow" is not found as a whole word in
// "shadows".
inline constexpr std::array kShadow = {"shadows"sv, "shadow"sv, "dark parts"sv, "dark areas"sv,
                                       "阴影"sv,    "暗部"sv,   "暗处"sv};
inline constexpr std::array kHighlight = {"highlights"sv,   "highlight"sv, "bright parts"sv,
                                          "bright areas"sv, "高光"sv,      "亮部"sv,
                                          "亮处"sv};

// Single words suffice for longer wordings: "a little bit" contains both "little" and "bit".
inline constexpr std::array kGentle = {
    "slightly"sv, "little"sv, "bit"sv,    "touch"sv,  "somewhat"sv, "tad"sv,
    "subtle"sv,   "subtly"sv, "gentle"sv, "gently"sv, "mild"sv,     "mildly"sv,
    "稍"sv,       "一点"sv,   "一些"sv,   "略"sv,     "有点"sv};

// No entry is shared with kGentle, so a single word cannot ask for both strengths.
inline constexpr std::array kStrong = {
    "much"sv,     "very"sv,   "lot"sv,   "really"sv,  "way"sv,     "far"sv,
    "strongly"sv, "strong"sv, "heavy"sv, "heavily"sv, "intense"sv, "bold"sv,
    "deep"sv,     "super"sv,  "很"sv,    "非常"sv,    "特别"sv,    "大幅"sv};

// Negations such as "no" and "without" stand beside the verbs, so that "no shadows" reads as a
// reduction.
inline constexpr std::array kReduce = {"less"sv, "reduce"sv, "decrease"sv, "lower"sv,   "remove"sv,
                                       "cut"sv,  "drop"sv,   "no"sv,       "without"sv, "weaker"sv,
                                       "down"sv, "减少"sv,   "降低"sv,     "去掉"sv,    "去除"sv,
                                       "不要"sv, "少"sv};

// Overlap with the modifier lists is intended to be possible: "slightly" is in kGentle and here,
// so it can set a strength and still carry no content. The entries are English only; kFillerChars
// covers Chinese character by character.
inline constexpr std::array kKnown = {
    "strong"sv,   "strongly"sv, "heavy"sv,  "heavily"sv, "intense"sv, "bold"sv,     "subtle"sv,
    "subtly"sv,   "gentle"sv,   "gently"sv, "mild"sv,    "mildly"sv,  "with"sv,     "please"sv,
    "can"sv,      "you"sv,      "could"sv,  "make"sv,    "it"sv,      "the"sv,      "a"sv,
    "an"sv,       "this"sv,     "that"sv,   "photo"sv,   "picture"sv, "image"sv,    "look"sv,
    "looks"sv,    "more"sv,     "less"sv,   "bit"sv,     "little"sv,  "slightly"sv, "somewhat"sv,
    "very"sv,     "much"sv,     "lot"sv,    "of"sv,      "really"sv,  "way"sv,      "too"sv,
    "increase"sv, "decrease"sv, "reduce"sv, "raise"sv,   "lower"sv,   "add"sv,      "boost"sv,
    "remove"sv,   "rid"sv,      "cut"sv,    "drop"sv,    "set"sv,     "give"sv,     "get"sv,
    "some"sv,     "to"sv,       "by"sv,     "in"sv,      "on"sv,      "up"sv,       "down"sv,
    "and"sv,      "but"sv,      "then"sv,   "also"sv,    "i"sv,       "want"sv,     "would"sv,
    "like"sv,     "my"sv,       "me"sv,     "is"sv,      "are"sv,     "be"sv,       "bring"sv,
    "out"sv,      "back"sv,     "stop"sv,   "stops"sv,   "ev"sv,      "point"sv,    "points"sv,
    "percent"sv,  "not"sv,      "so"sv,     "as"sv,      "no"sv,      "without"sv,  "do"sv,
    "turn"sv,     "convert"sv,  "into"sv,   "apply"sv,   "use"sv,     "for"sv,      "from"sv,
    "whole"sv,    "entire"sv,   "just"sv,   "feel"sv,    "touch"sv,   "tad"sv,      "far"sv,
    "at"sv};

// Dropped from the leftovers of a clause.
inline constexpr std::string_view kFillerChars =
    "的了吧呢啊把让使将请帮我给它这那张照片图片画面整体稍微一些点儿下更加再很太非常特别多少增减提"
    "降高低强弱去除掉变成为得要不别和与并又还也都看起来有感觉想希望调整弄做一度档";

// Strings, not chars, because the full-width marks take three bytes in UTF-8. The ASCII full stop
// is absent, as breaking there would split "0.5".
inline constexpr std::array kBreakChars = {","sv, ";"sv,  "，"sv, "；"sv, "。"sv,
                                           "!"sv, "！"sv, "?"sv,  "？"sv, "\n"sv};
// The blanks keep "and" from breaking inside "land" or "sand".
inline constexpr std::array kBreakWords = {" and "sv, " then "sv, " but "sv, " also "sv,
                                           "然后"sv,  "并且"sv,   "同时"sv,  "而且"sv};

// The first form contains " and ", which is also a break word, so splitting before this form is
// recognised would cut it in two.
inline constexpr std::array kBwForms = {"black and white"sv, "black & white"sv, "black&white"sv,
                                        "black n white"sv,   "b&w"sv,           "b & w"sv};

}  // namespace quenlory::command::words
