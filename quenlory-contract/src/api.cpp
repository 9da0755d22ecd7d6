// The photo record's camera summary and the value names of the api records.
#include "contract/api.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "record_reader.h"

namespace quenlory {
namespace {

// Nearest whole number, halves away from zero, saturating at the int32 range.
int64_t round_saturated(double v) {
  // The range tests come before the cast because converting a double that does not fit the integer
  // type is undefined. An infinite input stops at the int32 limit. NaN fails both tests, so a
  // caller must filter it first, as exif_summary does through positive.
  double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(r);
}

// Absent, zero, negative and NaN values all give false, the last because a comparison with NaN is
// false. exif_summary relies on this to skip a field and to divide by the shutter time.
bool positive(const std::optional<double>& v) { return v && *v > 0; }

std::string one_decimal(double v) {
  // snprintf keeps within the buffer and terminates the text, so a huge value is cut short instead
  // of overrunning. A whole number keeps its decimal: 4 becomes "4.0".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

// Collects the usable fields first and joins them afterwards, so a missing one leaves no stray
// separator. Focal 35, aperture 2.8, shutter 0.004 and iso 400 give "35 mm · f/2.8 · 1/250 s · ISO
// 400".
std::string Photo::exif_summary() const {
  std::vector<std::string> parts;
  if (positive(focal)) parts.push_back(std::to_string(round_saturated(*focal)) + " mm");
  if (positive(aperture)) parts.push_back("f/" + one_decimal(*aperture));
  if (positive(shutter)) {
    // Times under half a second read as a fraction with a rounded denominator: 0.3 gives 1 / 0.3 =
    // 3.33 and so "1/3 s". Exactly 0.5 takes the other branch and reads "0.5 s".
    if (*shutter < 0.5)
      parts.push_back("1/" + std::to_string(round_saturated(1.0 / *shutter)) + " s");
    else
      parts.push_back(one_decimal(*shutter) + " s");
  }
  if (positive(iso)) parts.push_back("ISO " + std::to_string(round_saturated(*iso)));
  std::string out;
  for (const auto& p : parts) {
    // An empty `out` marks the first part; this works because no part is ever an empty string.
    if (!out.empty()) out += " \u00b7 ";
    out += p;
  }
  return out;
}

const char* photo_kind_name(PhotoKind kind) {
  switch (kind) {
    case PhotoKind::Raw:
      return "raw";
    case PhotoKind::Image:
      return "image";
    case PhotoKind::Video:
      return "video";
  }
  // Reached only by a value that matches no case. Leaving out a default label lets the compiler's
  // switch warnings point at an enumerator added later.
  return "image";
}

const char* pick_flag_name(PickFlag flag) {
  switch (flag) {
    case PickFlag::None:
      return "none";
    case PickFlag::Pick:
      return "pick";
    case PickFlag::Reject:
      return "reject";
  }
  return "none";
}

// The enumerator's number is the index, with no bounds check, so the list must follow the order of
// ExportFormat. The same texts stand in kFormatNames for reading; change both together or saved
// options will not read back.
const char* export_format_name(ExportFormat format) {
  static const char* const names[] = {"Jpeg", "Png", "Tiff", "Webp", "Avif", "Jxl", "Dng", "Psd"};
  return names[static_cast<int>(format)];
}

// Indexed by enumerator like export_format_name, and paired in the same way with kSpaceNames.
const char* export_space_name(ExportSpace space) {
  static const char* const names[] = {"Srgb", "DisplayP3", "AdobeRgb", "ProPhoto", "Rec2020"};
  return names[static_cast<int>(space)];
}

JsonValue photo_to_json(const Photo& p) {
  // Turns an empty optional into JSON null, so every key is present in the record whatever the
  // photo lacks. The explicit return type is needed because the two returns have different types.
  auto opt = [](const auto& v) -> JsonValue {
    if (!v) return nullptr;
    return JsonValue(*v);
  };
  JsonValue::Array keywords(p.keywords.begin(), p.keywords.end());
  return JsonObject{
      {"id", p.id},
      {"path", p.path},
      {"name", p.name},
      {"ext", p.ext},
      {"folder", p.folder},
      {"kind", photo_kind_name(p.kind)},
      {"width", p.width},
      {"height", p.height},
      {"orientation", p.orientation},
      {"bytes", p.bytes},
      {"mtime", p.mtime},
      {"taken_at", opt(p.taken_at)},
      {"day", opt(p.day)},
      {"added_at", p.added_at},
      {"camera", p.camera},
      {"lens", p.lens},
      {"iso", opt(p.iso)},
      {"aperture", opt(p.aperture)},
      {"shutter", opt(p.shutter)},
      {"focal", opt(p.focal)},
      {"rating", p.rating},
      {"flag", pick_flag_name(p.flag)},
      {"label", p.label},
      {"favorite", p.favorite},
      {"title", p.title},
      {"caption", p.caption},
      {"creator", p.creator},
      {"copyright", p.copyright},
      {"edited", p.edited},
      {"rev", p.rev},
      {"recipe_rev", p.recipe_rev},
      {"copy_of", opt(p.copy_of)},
      {"copy_name", p.copy_name},
      {"stack", opt(p.stack)},
      {"missing", p.missing},
      {"trashed", p.trashed},
      {"keywords", std::move(keywords)},
  };
}

namespace {

// The position of a key is its identity: export_options_from_json asks for fields by index, from 0
// for "format" to 16 for "hdr_gain_map". Inserting or moving a key means renumbering the calls
// there.
constexpr std::array<std::string_view, 17> kOptionKeys = {"format",
                                                          "bits",
                                                          "quality",
                                                          "space",
                                                          "max_edge",
                                                          "watermark",
                                                          "keep_metadata",
                                                          "copyright_only",
                                                          "sharpen_for_screen",
                                                          "name_template",
                                                          "watermark_text",
                                                          "watermark_pos",
                                                          "watermark_size",
                                                          "watermark_opacity",
                                                          "border",
                                                          "ai_enlarge",
                                                          "hdr_gain_map"};
// The number that to_variant yields for a name is cast straight to ExportFormat, so the order must
// match the enumerator values.
constexpr std::array<std::string_view, 8> kFormatNames = {"Jpeg", "Png", "Tiff", "Webp",
                                                          "Avif", "Jxl", "Dng",  "Psd"};
constexpr std::array<std::string_view, 5> kSpaceNames = {"Srgb", "DisplayP3", "AdobeRgb",
                                                         "ProPhoto", "Rec2020"};

JsonValue border_to_json(const ExportBorder& b) {
  // Insertion order keeps the keys as appended here instead of sorting them. An unset aspect is
  // written as null, which border_from_json reads back as unset.
  JsonObject o(JsonObject::Order::Insertion);
  o.append("width", b.width);
  o.append("color", JsonValue::Array{b.color[0], b.color[1], b.color[2]});
  if (b.aspect)
    o.append("aspect", JsonValue::Array{b.aspect->first, b.aspect->second});
  else
    o.append("aspect", nullptr);
  return o;
}

using recipe_json::to_f32;
using recipe_json::to_uint;

// Starts from a default ExportBorder and overwrites the fields that are present, so an omitted key
// keeps its default. An array of the wrong shape returns at once; a bad number is noted, reading
// goes on, and the first such problem is returned at the end.
Result<ExportBorder, std::string> border_from_json(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> keys = {"width", "color", "aspect"};
  recipe_json::RecordReader r(v, "struct ExportBorder", keys, 0);
  ExportBorder b;
  std::string problem;
  // Remembers the first error only and tells the caller whether the value may be used. It is
  // generic because the results passed to it hold different value types.
  auto note = [&](const auto& res) {
    if (!res && problem.empty()) problem = res.error();
    return res.ok();
  };
  if (!r.ok()) return err(r.error().message);
  if (const JsonValue* w = r.raw(0)) {
    auto f = to_f32(*w);
    if (note(f)) b.width = *f;
  }
  if (const JsonValue* c = r.raw(1)) {
    const JsonValue::Array* a = c->as_array();
    if (!a || a->size() != 3)
      return err(std::string("border color must be an array of three integers"));
    for (int i = 0; i < 3; ++i) {
      // The limit of 255 is what makes the narrowing to uint8_t below lossless.
      auto u = to_uint((*a)[i], 255);
      if (note(u)) b.color[i] = static_cast<uint8_t>(*u);
    }
  }
  if (const JsonValue* as = r.raw(2); as && !as->is_null()) {
    const JsonValue::Array* a = as->as_array();
    if (!a || a->size() != 2)
      return err(std::string("border aspect must be an array of two integers"));
    auto w = to_uint((*a)[0], UINT32_MAX), h = to_uint((*a)[1], UINT32_MAX);
    // Both numbers must be good before the pair is set, so a half-read aspect is not stored. When
    // the width fails, the short circuit leaves the height's error unlooked at.
    if (note(w) && note(h)) b.aspect = std::pair<uint32_t, uint32_t>(*w, *h);
  }
  if (!problem.empty()) return err(std::move(problem));
  return b;
}

}  // namespace

JsonValue export_options_to_json(const ExportOptions& o) {
  auto opt = [](const auto& v) -> JsonValue {
    if (!v) return nullptr;
    return JsonValue(*v);
  };
  // The keys are appended in the order of kOptionKeys. Unset optionals are written as null rather
  // than left out.
  JsonObject j(JsonObject::Order::Insertion);
  j.append("format", export_format_name(o.format));
  j.append("bits", o.bits);
  j.append("quality", o.quality);
  j.append("space", export_space_name(o.space));
  j.append("max_edge", opt(o.max_edge));
  j.append("watermark", o.watermark);
  j.append("keep_metadata", o.keep_metadata);
  j.append("copyright_only", o.copyright_only);
  j.append("sharpen_for_screen", o.sharpen_for_screen);
  j.append("name_template", o.name_template);
  j.append("watermark_text", o.watermark_text);
  j.append("watermark_pos", o.watermark_pos);
  j.append("watermark_size", o.watermark_size);
  j.append("watermark_opacity", o.watermark_opacity);
  j.append("border", o.border ? border_to_json(*o.border) : JsonValue(nullptr));
  j.append("ai_enlarge", opt(o.ai_enlarge));
  j.append("hdr_gain_map", o.hdr_gain_map);
  return j;
}

std::string export_options_to_json_string(const ExportOptions& o) {
  return write_json(export_options_to_json(o));
}

// Begins with default options and lets each helper below overwrite one field if its key is
// present. A wrong field does not stop the reading, but any problem makes the whole call fail, so
// no partly filled options are returned.
Result<ExportOptions, std::string> export_options_from_json(const JsonValue& v) {
  recipe_json::RecordReader r(v, "struct ExportOptions", kOptionKeys, 0);
  if (!r.ok()) return err(r.error().message);
  ExportOptions o;
  std::string problem;
  // Keeps the first message. The fields are read in a fixed order, so with several bad fields the
  // caller hears of the one read earliest below, whatever their order in the JSON.
  auto fail = [&](std::string m) {
    if (problem.empty()) problem = std::move(m);
  };
  auto get = [&](std::size_t i) { return r.raw(i); };
  // `max` must fit the field's type, since the cast would cut a larger number silently. The field
  // is untouched when the key is absent or its value is bad.
  auto uint_to = [&](std::size_t i, auto& field, uint64_t max) {
    if (const JsonValue* x = get(i)) {
      auto u = to_uint(*x, max);
      if (u)
        field = static_cast<std::decay_t<decltype(field)>>(*u);
      else
        fail(u.error());
    }
  };
  auto opt_uint_to = [&](std::size_t i, auto& field, uint64_t max) {
    if (const JsonValue* x = get(i)) {
      // Null clears the field, while an absent key leaves the default in place; the two differ
      // whenever the default is set.
      if (x->is_null()) {
        field.reset();
        return;
      }
      auto u = to_uint(*x, max);
      if (u)
        field = static_cast<typename std::decay_t<decltype(field)>::value_type>(*u);
      else
        fail(u.error());
    }
  };
  auto bool_to = [&](std::size_t i, bool& field) {
    if (const JsonValue* x = get(i)) {
      if (auto b = x->as_bool())
        field = *b;
      else
        fail(recipe_json::invalid_type(*x, "a boolean"));
    }
  };
  auto text_to = [&](std::size_t i, std::string& field) {
    if (const JsonValue* x = get(i)) {
      if (const std::string* s = x->as_string())
        field = *s;
      else
        fail(recipe_json::invalid_type(*x, "a string"));
    }
  };
  // `names` must list the texts in the enumerator order of the field's type, because the number
  // found is cast directly to it.
  auto variant_to = [&](std::size_t i, auto& field, std::span<const std::string_view> names) {
    if (const JsonValue* x = get(i)) {
      auto k = recipe_json::to_variant(*x, names);
      if (k)
        field = static_cast<std::decay_t<decltype(field)>>(*k);
      else
        fail(k.error());
    }
  };
  variant_to(0, o.format, kFormatNames);
  uint_to(1, o.bits, 255);
  uint_to(2, o.quality, 255);
  variant_to(3, o.space, kSpaceNames);
  opt_uint_to(4, o.max_edge, UINT32_MAX);
  bool_to(5, o.watermark);
  bool_to(6, o.keep_metadata);
  bool_to(7, o.copyright_only);
  bool_to(8, o.sharpen_for_screen);
  text_to(9, o.name_template);
  text_to(10, o.watermark_text);
  uint_to(11, o.watermark_pos, 255);
  uint_to(12, o.watermark_size, 255);
  uint_to(13, o.watermark_opacity, 255);
  // Same rule as for the optional numbers: null clears, absence keeps the default. A problem
  // inside the border joins the others through fail.
  if (const JsonValue* x = get(14)) {
    if (x->is_null()) {
      o.border.reset();
    } else {
      auto b = border_from_json(*x);
      if (b)
        o.border = *b;
      else
        fail(b.error());
    }
  }
  opt_uint_to(15, o.ai_enlarge, 255);
  bool_to(16, o.hdr_gain_map);
  if (!problem.empty()) return err(std::move(problem));
  return o;
}

Result<ExportOptions, std::string> export_options_from_json_str(std::string_view text) {
  JsonReadOptions ro;
  // KeepAll makes the parser pass repeated keys on instead of merging them, so RecordReader is
  // given the members as they were written.
  ro.duplicates = JsonDuplicates::KeepAll;
  auto v = parse_json(text, ro);
  if (!v) return err(v.error().describe());
  return export_options_from_json(*v);
}

}  // namespace quenlory
