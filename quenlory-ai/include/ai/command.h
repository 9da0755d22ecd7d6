// Plain-language edit commands in English and Chinese: the changes a request
// asks for, how they are written into a recipe, and the lines that report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/json.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::command {

// The part of the photo a change is limited to.
enum class Area : std::uint8_t {
  Sky,
  Background,
  Skin,
  Subject,
  People,
  Water,
  Plants,
  Buildings,
  Mountains,
  Ground,
};

// "Sky", "Background", ...: the mask node's name and the report's prefix.
std::string_view area_name(Area area);
// The AI map an area's mask targets (Background targets the subject, inverted).
Aux area_aux(Area area);

enum class Tone : std::uint8_t { Shadows, Highlights, None };

// One change of one tool's parameters, optionally limited to an area.
struct Patch {
  std::string tool;
  std::vector<std::pair<std::string, JsonValue>> params;  // numbers as floats, or booleans
  std::optional<Area> area;

  bool operator==(const Patch&) const = default;
};

// What a command was understood to ask for.
struct Understood {
  std::vector<Patch> patches;
  std::vector<std::string> lines;  // one per changed parameter
  std::string summary;
  std::vector<std::string> not_understood;
  bool reset = false;
};

// ---- Concepts ----

enum class Concept : std::uint8_t {
  Bw,
  Sepia,
  Cinematic,
  Matte,
  Golden,
  Dramatic,
  HighKey,
  Teeth,
  DarkCircles,
  Eyes,
  Blemish,
  Smooth,
  Bokeh,
  Dehaze,
  Noise,
  FilmGrain,
  Sharp,
  Clarity,
  Glow,
  Vignette,
  Warm,
  Cool,
  Temperature,
  Colour,
  Saturation,
  Muted,
  Contrast,
  Flat,
  Whites,
  Blacks,
  Overexposed,
  Underexposed,
  Brighter,
  Darker,
  Softer,
};

// One row of the concept vocabulary; colour rows carry a colour and a hue.
struct ConceptRow {
  Concept id;
  std::vector<std::string_view> words;  // tested in this order
  std::string_view colour;              // "red", ... for Concept::Colour, else empty
  double hue = 0;                       // degrees
};

// The 42 rows in the order they are tested.
const std::vector<ConceptRow>& concept_rows();

// One recognised concept of a clause.
struct Intent {
  bool has_number = false;
  double number = 0;
  std::string text;  // the whole normalised clause
  const Recipe& working_recipe;
  double direction = 1;  // +1 or -1
  double strength = 1;   // 0.5, 0.75, 1.0 or 1.8
  bool absolute = false;
  Tone tone = Tone::None;
  std::optional<Area> area;
};

// The changes one concept asks for, relative to the working recipe.
std::vector<Patch> intent_patches(const ConceptRow& row, const Intent& intent);
// Words of the clause, beyond the row's own, that the concept acted upon.
std::vector<std::string_view> intent_words(const ConceptRow& row, const Intent& intent);
// A patch of numbers, each rounded to two decimals (whole within 1e-9).
Patch make_patch(std::string_view tool,
                 std::initializer_list<std::pair<std::string_view, double>> pairs,
                 std::optional<Area> area);

// ---- Applying ----

// The first edit of the tool whose mask fits the area, enabled or not.
Edit* edit_for(Recipe& recipe, std::string_view tool, std::optional<Area> area);
const Edit* edit_for(const Recipe& recipe, std::string_view tool, std::optional<Area> area);
// The value the recipe holds now for a number parameter, or the tool default.
double current(const Recipe& recipe, std::string_view tool, std::string_view name,
               std::optional<Area> area);
// The tool's default for the parameter; null when the tool or parameter is unknown.
JsonValue default_of(std::string_view tool, std::string_view name);
// A one-part AI mask of the area with a fresh part id.
Mask mask_for(Area area);
void apply_one(Recipe& recipe, const Patch& patch);
// Starts over when asked, then applies every patch in order.
void apply_understood(Recipe& recipe, const Understood& understood);

// ---- Report ----

// The parameter as the recipe holds it, or the tool default, or null.
JsonValue value_of(const Recipe& recipe, const Patch& patch, std::string_view name);
// "On"/"Off", a whole number, or two decimals.
std::string value_text(const JsonValue& value);

struct Report {
  std::vector<std::string> lines;
  std::string summary;
};

// "The photo is already set like that." or its Chinese form.
std::string_view already_set_message(bool chinese);

// Compares the recipe before and after the patches; fails with the
// already-set message when no parameter would change.
Result<Report, std::string> report_changes(const Recipe& recipe, const std::vector<Patch>& patches,
                                           bool reset,
                                           const std::vector<std::string>& not_understood,
                                           bool chinese);

// ---- Parsing ----

// Normalised clause: letters, digits and "+-.%&" kept, everything else a
// blank, single blanks between words and one at each end.
std::string normalise(std::string_view clause);
// Whole-word match for an ASCII phrase, substring match otherwise.
bool has(std::string_view text, std::string_view phrase);
// Removes every occurrence of the phrase, matched as `has` matches it.
void take(std::string& text, std::string_view phrase);

// The changes a typed request asks for, or the message to show instead.
// The recipe is only read.
Result<Understood, std::string> parse_command(std::string_view text, const Recipe& recipe);

}  // namespace quenlory::command
