// Strict readers of agent recipe and mask values. Records come as objects
// (members met in key order, unknown ones skipped) or as arrays of their
// members in declaration order; the first problem is the result.
#include "mcp_read.h"

#include <cmath>
#include <functional>
#include <limits>
#include <span>

#include "contract/recipe_json.h"
#include "contract/tools_aux.h"

namespace quenlory::mcp_read {

namespace {

using Status = Result<void, std::string>;

// A wrong JSON kind is reported this way, while invalid_value is for a value of the right kind
// that can't be stored. The number 5 where text is wanted gives "invalid type: integer `5`,
// expected a string".
std::string invalid_type(const JsonValue& v, std::string_view exp) {
  return "invalid type: " + describe(v) + ", expected " + std::string(exp);
}
std::string invalid_value(const JsonValue& v, std::string_view exp) {
  return "invalid value: " + describe(v) + ", expected " + std::string(exp);
}
// The length given comes first and the wanted one second: one number for a two-number array gives
// "invalid length 1, expected an array of length 2".
std::string invalid_length(size_t n, std::string_view exp) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(exp);
}
// Serves as the expected part of invalid_length when input has too many elements. The singular is
// needed for a record of one member, such as a brush shape.
std::string elements_in_sequence(size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// ---- plain members ----

constexpr std::string_view kF32InRange = "f32 in range";

// A number beyond the 32-bit range would be stored as infinity: refused.
Status read_f32(const JsonValue& v, float& out) {
  auto d = v.as_f64();
  if (!v.is_number() || !d) return err(invalid_type(v, "f32"));
  // The check is made on the double, before the cast: 1e39 is above the float limit of about
  // 3.4e38 and is refused, and fabs applies the same limit to -1e39.
  if (std::fabs(*d) > std::numeric_limits<float>::max()) return err(invalid_value(v, kF32InRange));
  out = static_cast<float>(*d);
  return {};
}

// Names the member in an out-of-range text not yet naming one.
Status name_range_error(Status r, std::string_view member) {
  // The ending is the marker. Once " for `opacity`" is added the text no longer ends with
  // kF32InRange, so the records around it pass it on unchanged and the innermost member is the one
  // named. A changed wording of the range text must stay at the very end of the message for this
  // to work.
  if (!r && r.error().ends_with(kF32InRange))
    return err(r.error() + " for `" + std::string(member) + "`");
  return r;
}

Status read_bool(const JsonValue& v, bool& out) {
  if (!v.is_bool()) return err(invalid_type(v, "a boolean"));
  out = *v.as_bool();
  return {};
}

Status read_string(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  out = *v.as_string();
  return {};
}

Status read_opt_string(const JsonValue& v, std::optional<std::string>& out) {
  // Null means no value here, not an error. read_record already passes over null for optional
  // members, so from a record this reader gets the other values.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Reading into a local first leaves out as it was when the value is not a string.
  std::string s;
  if (auto r = read_string(v, s); !r) return r;
  out = std::move(s);
  return {};
}

// Reads an integer that must fit U. A value that is not an integer is a type error, while an
// integer outside the range is a value error: 300 for a uint8_t gives "invalid value: integer
// `300`, expected u8".
template <typename U>
Status read_unsigned(const JsonValue& v, U& out, std::string_view exp) {
  if (!v.is_integer()) return err(invalid_type(v, exp));
  auto u = v.as_u64();
  // The comparison runs at 64 bits, before the cast. Cast first, 256 would become 0 in a uint8_t
  // and pass.
  if (!u || *u > std::numeric_limits<U>::max()) return err(invalid_value(v, exp));
  out = static_cast<U>(*u);
  return {};
}

// Reads each element with `item` and stops at the first failure, whose text is returned without
// the element's position. After a failure out holds the elements read so far, so a caller must
// drop the whole result, as the record readers here do.
template <typename T>
Status read_list(const JsonValue& v, std::vector<T>& out,
                 const std::function<Result<T, std::string>(const JsonValue&)>& item) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  // The list replaces what out held and is not appended to it.
  out.clear();
  for (const JsonValue& e : *v.as_array()) {
    auto r = item(e);
    if (!r) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return {};
}

// An array of exactly N numbers ("an array of length N").
template <size_t N>
Status read_floats(const JsonValue& v, std::array<float, N>& out) {
  // The wanted length is part of the text even when v is no array at all, so both failures name
  // the same expectation.
  const std::string exp = "an array of length " + std::to_string(N);
  if (!v.is_array()) return err(invalid_type(v, exp));
  const auto& a = *v.as_array();
  // Elements are read before the length is judged, so a bad element wins over a wrong count: for N
  // = 2, ["a"] reports the string and not length 1. The bound on N keeps a longer array from
  // writing past out.
  for (size_t i = 0; i < a.size() && i < N; ++i)
    if (auto r = read_f32(a[i], out[i]); !r) return r;
  if (a.size() < N) return err(invalid_length(a.size(), exp));
  if (a.size() > N) return err(invalid_length(a.size(), elements_in_sequence(N)));
  return {};
}

// A name of a choice: a string, or an object with one member whose value is null.
template <typename E>
Status read_choice(const JsonValue& v, E& out, std::optional<E> (*from)(std::string_view),
                   std::span<const std::string_view> names) {
  // Both spellings reduce to a name: "sky" and {"sky": null} give the same choice. `from` decides
  // what is accepted, and `names` is used just for the error text.
  std::string name;
  if (v.is_string()) {
    name = *v.as_string();
  } else if (v.is_object()) {
    const JsonObject& o = *v.as_object();
    // An empty object has no first member, so the size must be checked before begin() is read.
    if (o.size() != 1) return err("invalid value: map, expected map with a single key");
    name = o.begin()->first;
    // A known name with a value other than null is refused as no unit value.
    if (from(name) && !o.begin()->second.is_null())
      return err(invalid_type(o.begin()->second, "unit"));
  } else {
    return err(invalid_type(v, "string or map"));
  }
  // An unknown name in an object arrives here whatever its value is, so it is reported as an
  // unknown variant and not as a bad unit value.
  auto e = from(name);
  if (!e) {
    std::string list;
    // Two names read "`photo` or `image`", while other counts read "one of `add`, `subtract`,
    // `intersect`".
    if (names.size() == 2) {
      list = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
      list = "one of ";
      for (size_t i = 0; i < names.size(); ++i)
        list += (i ? ", `" : "`") + std::string(names[i]) + "`";
    }
    return err("unknown variant `" + name + "`, expected " + list);
  }
  out = *e;
  return {};
}

// These tables feed the error texts, while the from_str functions do the accepting. A new choice
// has to be added in both places, or the message will leave out a name that is accepted.
constexpr std::string_view kProfiles[] = {"standard",  "neutral", "vivid",      "portrait",
                                          "landscape", "classic", "monochrome", "linear"};
constexpr std::string_view kKinds[] = {"photo", "image"};
constexpr std::string_view kBlends[] = {"normal",     "multiply",   "screen",    "overlay",
                                        "soft light", "hard light", "darken",    "lighten",
                                        "difference", "color",      "luminosity"};
constexpr std::string_view kOps[] = {"add", "subtract", "intersect"};
constexpr std::string_view kAux[] = {"depth",  "subject",   "sky",      "person",  "skin",
                                     "water",  "plants",    "building", "vehicle", "mountain",
                                     "ground", "landmarks", "hair",     "eyes",    "lips"};

// ---- records ----

struct Field {
  std::string_view name;
  // A required member that is absent is an error, and its null goes to the reader to judge. An
  // optional one that is absent or null keeps the value its struct started with.
  bool required;
  std::function<Status(const JsonValue&)> read;  // null reaches optional readers too
};

// Picks the wording for an array with more elements than the record has members: "fewer elements
// in array" or, for five members, "5 elements in sequence".
enum class Extra { FewerElements, ElementsInSequence };

// The texts are views, so the strings behind them must outlive the read_record call. Most callers
// pass literals, and read_variant keeps its built texts in static storage.
struct RecordForm {
  std::string_view record_text;  // "struct Mask"
  std::string_view count_text;   // "struct Mask with 5 elements"
  Extra extra;
};

// Drives every record through its table of fields, whose order is also the position of each member
// in the array form. Moving a row therefore changes what an array means, and adding one also
// changes the count in the form's text. The readers write straight into the caller's struct, which
// is left partly filled on failure.
Status read_record(const JsonValue& v, const RecordForm& form, std::span<const Field> fields) {
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : *v.as_object()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        // Marked before the value is read, since the later check asks for presence alone. A
        // required member set to null is thus not missing and gets its reader's type error.
        seen[i] = true;
        if (!fields[i].required && value.is_null()) break;
        if (auto r = fields[i].read(value); !r) return name_range_error(r, fields[i].name);
        break;
      }
    }
    // Runs after the values that are present have been read, so a bad value is reported ahead of
    // an absent member. Among absent ones the first in declaration order is named.
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i])
        return err("missing field `" + std::string(fields[i].name) + "`");
    return {};
  }
  if (v.is_array()) {
    const auto& a = *v.as_array();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= a.size()) {
        // The length named is the index of the first required member without an element, which can
        // be above the array's size. A Recipe of two elements passes over the optional
        // profileAsset and profileName at 2 and 3, then stops at `edits` with "invalid length 4".
        if (fields[i].required) return err(invalid_length(i, form.count_text));
        continue;
      }
      // A null still takes up its position, which lets an array leave out an optional member and
      // give the ones after it.
      if (!fields[i].required && a[i].is_null()) continue;
      if (auto r = fields[i].read(a[i]); !r) return name_range_error(r, fields[i].name);
    }
    // Surplus elements are judged last, so a bad value among the known members is reported first.
    if (a.size() > fields.size())
      return err(invalid_length(a.size(), form.extra == Extra::FewerElements
                                              ? std::string("fewer elements in array")
                                              : elements_in_sequence(fields.size())));
    return {};
  }
  return err(invalid_type(v, form.record_text));
}

// Fills a local Stroke through readers that hold references to it, so the table must not be used
// after this function returns. The same pattern is followed by the other record readers below.
Result<Stroke, std::string> read_stroke(const JsonValue& v) {
  Stroke s;
  const Field fields[] = {
      {"points", true,
       [&](const JsonValue& x) {
         // Two list readers are nested: the outer takes the points, the inner the numbers of one
         // point. The count of numbers in a point is not checked here. A number out of range comes
         // back without a name and is given `points` by read_record.
         return read_list<std::vector<float>>(
             x, s.points, [](const JsonValue& p) -> Result<std::vector<float>, std::string> {
               std::vector<float> pt;
               auto r =
                   read_list<float>(p, pt, [](const JsonValue& n) -> Result<float, std::string> {
                     float f = 0;
                     if (auto st = read_f32(n, f); !st) return err(st.error());
                     return f;
                   });
               if (!r) return err(r.error());
               return pt;
             });
       }},
      {"size", true, [&](const JsonValue& x) { return read_f32(x, s.size); }},
      {"softness", true, [&](const JsonValue& x) { return read_f32(x, s.softness); }},
      {"flow", true, [&](const JsonValue& x) { return read_f32(x, s.flow); }},
      {"erase", false,
       [&](const JsonValue& x) {
         // s.erase is assigned after a good read, so it keeps its initial value when the member is
         // absent or null.
         bool b = false;
         if (auto r = read_bool(x, b); !r) return r;
         s.erase = b;
         return Status{};
       }},
  };
  if (auto r = read_record(
          v, {"struct Stroke", "struct Stroke with 5 elements", Extra::ElementsInSequence}, fields);
      !r)
    return err(r.error());
  return s;
}

// A click is an array of x, y and label, with no object form. As in read_floats, elements are read
// before the count is judged: [1, 2] gives "invalid length 2, expected a tuple of size 3", and a
// fourth element gives "expected 3 elements in sequence".
Result<ObjectPoint, std::string> read_click(const JsonValue& v) {
  const std::string_view exp = "a tuple of size 3";
  if (!v.is_array()) return err(invalid_type(v, exp));
  const auto& a = *v.as_array();
  ObjectPoint p;
  if (a.size() > 0)
    if (auto r = read_f32(a[0], p.x); !r) return err(r.error());
  if (a.size() > 1)
    if (auto r = read_f32(a[1], p.y); !r) return err(r.error());
  if (a.size() > 2)
    if (auto r = read_unsigned<uint8_t>(a[2], p.label, "u8"); !r) return err(r.error());
  if (a.size() < 3) return err(invalid_length(a.size(), exp));
  if (a.size() > 3) return err(invalid_length(a.size(), elements_in_sequence(3)));
  return p;
}

// The members of a shape variant, after its tag.
Status read_variant(std::string_view tag, const JsonValue& body, MaskShape& out) {
  auto form = [&](std::string_view variant, size_t n) {
    // RecordForm holds views, so the strings must live on after the lambda returns. Each call
    // overwrites them, which works because no member of a variant reads another shape while the
    // form is in use.
    static thread_local std::string record, count;
    record = "struct variant MaskShape::" + std::string(variant);
    count = record + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    return RecordForm{record, count, Extra::ElementsInSequence};
  };
  // Makes a reader bound to one float of the local variant. It keeps a reference, so the variant
  // must be declared before the table and outlive it.
  auto f32 = [](float& f) { return [&f](const JsonValue& x) { return read_f32(x, f); }; };
  if (tag == "brush") {
    // Each branch fills a local variant and assigns it to out.v after its whole record has passed,
    // so a failure leaves out untouched.
    MaskShape::Brush b;
    const Field fs[] = {{"strokes", true, [&](const JsonValue& x) {
                           return read_list<Stroke>(x, b.strokes, read_stroke);
                         }}};
    if (auto r = read_record(body, form("Brush", 1), fs); !r) return r;
    out.v = std::move(b);
  } else if (tag == "linear") {
    MaskShape::Linear l;
    const Field fs[] = {{"from", true, [&](const JsonValue& x) { return read_floats(x, l.from); }},
                        {"to", true, [&](const JsonValue& x) { return read_floats(x, l.to); }}};
    if (auto r = read_record(body, form("Linear", 2), fs); !r) return r;
    out.v = l;
  } else if (tag == "radial") {
    MaskShape::Radial r;
    const Field fs[] = {
        {"center", true, [&](const JsonValue& x) { return read_floats(x, r.center); }},
        {"radius", true, [&](const JsonValue& x) { return read_floats(x, r.radius); }},
        {"angle", true, f32(r.angle)},
        {"feather", true, f32(r.feather)}};
    if (auto st = read_record(body, form("Radial", 4), fs); !st) return st;
    out.v = r;
  } else if (tag == "color") {
    MaskShape::Color c;
    const Field fs[] = {
        {"color", true, [&](const JsonValue& x) { return read_floats(x, c.color); }},
        {"range", true, f32(c.range)},
        {"softness", true, f32(c.softness)}};
    if (auto r = read_record(body, form("Color", 3), fs); !r) return r;
    out.v = c;
  } else if (tag == "luma") {
    MaskShape::Luma l;
    const Field fs[] = {{"low", true, f32(l.low)},
                        {"high", true, f32(l.high)},
                        {"softness", true, f32(l.softness)}};
    if (auto r = read_record(body, form("Luma", 3), fs); !r) return r;
    out.v = l;
  } else if (tag == "depth") {
    MaskShape::Depth d;
    const Field fs[] = {{"near", true, f32(d.near)},
                        {"far", true, f32(d.far)},
                        {"softness", true, f32(d.softness)}};
    if (auto r = read_record(body, form("Depth", 3), fs); !r) return r;
    out.v = d;
  } else if (tag == "ai") {
    MaskShape::Ai a;
    const Field fs[] = {{"target", true, [&](const JsonValue& x) {
                           return read_choice<Aux>(x, a.target, aux_from_str, kAux);
                         }}};
    if (auto r = read_record(body, form("Ai", 1), fs); !r) return r;
    out.v = a;
  } else {
    // Takes whatever tag is not named above, which is right because read_tag has already limited
    // tags to kMaskShapeTags. A tag added to that list without a branch of its own would be read
    // as an Object.
    MaskShape::Object o;
    const Field fs[] = {
        {"points", true,
         [&](const JsonValue& x) { return read_list<ObjectPoint>(x, o.points, read_click); }},
        {"asset", true, [&](const JsonValue& x) { return read_string(x, o.asset); }}};
    if (auto r = read_record(body, form("Object", 2), fs); !r) return r;
    out.v = std::move(o);
  }
  return {};
}

// Accepts exactly the names in kMaskShapeTags and builds the error text from the same list, so the
// two can't drift apart.
Status read_tag(const JsonValue& v, std::string& tag) {
  if (!v.is_string()) return err(invalid_type(v, "variant identifier"));
  tag = *v.as_string();
  for (std::string_view t : kMaskShapeTags)
    if (t == tag) return {};
  std::string list = "one of ";
  for (size_t i = 0; i < kMaskShapeTags.size(); ++i)
    list += (i ? ", `" : "`") + std::string(kMaskShapeTags[i]) + "`";
  return err("unknown variant `" + tag + "`, expected " + list);
}

Result<MaskNode, std::string> read_node(const JsonValue& v) {
  MaskNode n;
  const Field fields[] = {
      {"id", true, [&](const JsonValue& x) { return read_string(x, n.id); }},
      {"name", true, [&](const JsonValue& x) { return read_string(x, n.name); }},
      {"op", true,
       [&](const JsonValue& x) { return read_choice<MaskOp>(x, n.op, mask_op_from_str, kOps); }},
      {"invert", true, [&](const JsonValue& x) { return read_bool(x, n.invert); }},
      {"enabled", true, [&](const JsonValue& x) { return read_bool(x, n.enabled); }},
      {"opacity", true, [&](const JsonValue& x) { return read_f32(x, n.opacity); }},
      {"shape", true,
       [&](const JsonValue& x) -> Status {
         // shape() gives a complete text of its own, with any number out of range already named by
         // the variant's record, so it is passed on as it is.
         auto s = shape(x);
         if (!s) return err(s.error());
         n.shape = std::move(s).value();
         return {};
       }},
  };
  if (auto r = read_record(
          v, {"struct MaskNode", "struct MaskNode with 7 elements", Extra::FewerElements}, fields);
      !r)
    return err(r.error());
  return n;
}

Result<Edit, std::string> read_edit(const JsonValue& v) {
  Edit e;
  const Field fields[] = {
      {"id", true, [&](const JsonValue& x) { return read_string(x, e.id); }},
      {"tool", true, [&](const JsonValue& x) { return read_string(x, e.tool); }},
      {"enabled", true, [&](const JsonValue& x) { return read_bool(x, e.enabled); }},
      {"params", true,
       [&](const JsonValue& x) -> Status {
         if (!x.is_object()) return err(invalid_type(x, "a map"));
         // The parameters are copied whole. Their names and values are not checked against the
         // tool here.
         e.params = *x.as_object();
         return {};
       }},
      {"mask", false,
       [&](const JsonValue& x) -> Status {
         auto m = mask(x);
         if (!m) return err(m.error());
         e.mask = std::move(m).value();
         return {};
       }},
  };
  if (auto r = read_record(v, {"struct Edit", "struct Edit with 5 elements", Extra::FewerElements},
                           fields);
      !r)
    return err(r.error());
  return e;
}

// The array form takes 14 positions, with asset at index 3 and mask at index 12 open to null. The
// edits of a layer go through the same read_edit as those of the recipe itself.
Result<Layer, std::string> read_layer(const JsonValue& v) {
  Layer l;
  auto f32 = [](float& f) { return [&f](const JsonValue& x) { return read_f32(x, f); }; };
  const Field fields[] = {
      {"id", true, [&](const JsonValue& x) { return read_string(x, l.id); }},
      {"name", true, [&](const JsonValue& x) { return read_string(x, l.name); }},
      {"kind", true,
       [&](const JsonValue& x) {
         return read_choice<LayerKind>(x, l.kind, layer_kind_from_str, kKinds);
       }},
      {"asset", false, [&](const JsonValue& x) { return read_opt_string(x, l.asset); }},
      {"enabled", true, [&](const JsonValue& x) { return read_bool(x, l.enabled); }},
      {"opacity", true, f32(l.opacity)},
      {"blend", true,
       [&](const JsonValue& x) { return read_choice<Blend>(x, l.blend, blend_from_str, kBlends); }},
      {"x", true, f32(l.x)},
      {"y", true, f32(l.y)},
      {"scale", true, f32(l.scale)},
      {"rotate", true, f32(l.rotate)},
      {"flipX", true, [&](const JsonValue& x) { return read_bool(x, l.flipX); }},
      {"mask", false,
       [&](const JsonValue& x) -> Status {
         auto m = mask(x);
         if (!m) return err(m.error());
         l.mask = std::move(m).value();
         return {};
       }},
      {"edits", true, [&](const JsonValue& x) { return read_list<Edit>(x, l.edits, read_edit); }},
  };
  if (auto r = read_record(
          v, {"struct Layer", "struct Layer with 14 elements", Extra::FewerElements}, fields);
      !r)
    return err(r.error());
  return l;
}

// Writes into the caller's Geometry and returns just a status. After a failure g may hold a mix of
// old and new values, so recipe() drops the Recipe that contains it.
Status read_geometry(const JsonValue& v, Geometry& g) {
  auto f32 = [](float& f) { return [&f](const JsonValue& x) { return read_f32(x, f); }; };
  const Field fields[] = {
      {"crop", true,
       [&](const JsonValue& x) -> Status {
         // Does the work of read_floats except for one text: five numbers give "invalid length 5,
         // expected fewer elements in array" and not "4 elements in sequence".
         const std::string_view exp = "an array of length 4";
         if (!x.is_array()) return err(invalid_type(x, exp));
         const auto& a = *x.as_array();
         for (size_t i = 0; i < a.size() && i < 4; ++i)
           if (auto r = read_f32(a[i], g.crop[i]); !r) return r;
         if (a.size() < 4) return err(invalid_length(a.size(), exp));
         if (a.size() > 4) return err(invalid_length(a.size(), "fewer elements in array"));
         return {};
       }},
      {"aspect", true, [&](const JsonValue& x) { return read_string(x, g.aspect); }},
      {"angle", true, f32(g.angle)},
      {"quarter", true,
       [&](const JsonValue& x) { return read_unsigned<uint8_t>(x, g.quarter, "u8"); }},
      {"flipX", true, [&](const JsonValue& x) { return read_bool(x, g.flipX); }},
      {"flipY", true, [&](const JsonValue& x) { return read_bool(x, g.flipY); }},
      {"vertical", true, f32(g.vertical)},
      {"horizontal", true, f32(g.horizontal)},
      {"scaleX", true, f32(g.scaleX)},
  };
  return read_record(
      v, {"struct Geometry", "struct Geometry with 9 elements", Extra::FewerElements}, fields);
}

}  // namespace

std::string describe(const JsonValue& v) { return recipe_json::describe_value(v); }

// Splits the tag from the members, then hands the members to read_variant. The tag is checked
// first, so an unknown type is reported before any problem in the members.
Result<MaskShape, std::string> shape(const JsonValue& v) {
  MaskShape out;
  std::string tag;
  if (v.is_object()) {
    const JsonValue* t = v.find("type");
    if (!t) return err(std::string("missing field `type`"));
    if (auto r = read_tag(*t, tag); !r) return err(r.error());
    // v is const, so the members are copied before the tag is taken out.
    JsonObject rest = *v.as_object();
    rest.erase("type");
    if (auto r = read_variant(tag, JsonValue(std::move(rest)), out); !r) return err(r.error());
    return out;
  }
  if (v.is_array()) {
    const auto& a = *v.as_array();
    if (a.empty()) return err(std::string("missing field `type`"));
    if (auto r = read_tag(a[0], tag); !r) return err(r.error());
    // Dropping the tag makes the member positions start at 0: ["linear", [0, 0], [1, 1]] leaves
    // [[0, 0], [1, 1]], which read_record gives to `from` and `to`.
    JsonValue rest(JsonValue::Array(a.begin() + 1, a.end()));
    if (auto r = read_variant(tag, rest, out); !r) return err(r.error());
    return out;
  }
  return err(invalid_type(v, "internally tagged enum MaskShape"));
}

// Serves callers from outside as well as the optional masks of edits and layers. Control goes from
// here to read_node for each node, and from there to shape().
Result<Mask, std::string> mask(const JsonValue& v) {
  Mask m;
  const Field fields[] = {
      {"nodes", true,
       [&](const JsonValue& x) { return read_list<MaskNode>(x, m.nodes, read_node); }},
      {"invert", true, [&](const JsonValue& x) { return read_bool(x, m.invert); }},
      {"feather", true, [&](const JsonValue& x) { return read_f32(x, m.feather); }},
      {"shift", true, [&](const JsonValue& x) { return read_f32(x, m.shift); }},
      {"density", true, [&](const JsonValue& x) { return read_f32(x, m.density); }},
  };
  if (auto r = read_record(v, {"struct Mask", "struct Mask with 5 elements", Extra::FewerElements},
                           fields);
      !r)
    return err(r.error());
  return m;
}

// Checks form, not meaning: any version that fits 32 bits is accepted, and an empty list of edits
// or layers is fine. The result is a complete Recipe or the first error, with nothing partly read
// handed out.
Result<Recipe, std::string> recipe(const JsonValue& v) {
  Recipe r;
  const Field fields[] = {
      {"version", true,
       [&](const JsonValue& x) { return read_unsigned<uint32_t>(x, r.version, "u32"); }},
      {"profile", true,
       [&](const JsonValue& x) {
         return read_choice<Profile>(x, r.profile, profile_from_str, kProfiles);
       }},
      {"profileAsset", false,
       [&](const JsonValue& x) { return read_opt_string(x, r.profileAsset); }},
      {"profileName", false, [&](const JsonValue& x) { return read_opt_string(x, r.profileName); }},
      {"edits", true, [&](const JsonValue& x) { return read_list<Edit>(x, r.edits, read_edit); }},
      {"layers", true,
       [&](const JsonValue& x) { return read_list<Layer>(x, r.layers, read_layer); }},
      {"geometry", true, [&](const JsonValue& x) { return read_geometry(x, r.geometry); }},
  };
  if (auto st = read_record(
          v, {"struct Recipe", "struct Recipe with 7 elements", Extra::FewerElements}, fields);
      !st)
    return err(st.error());
  return r;
}

}  // namespace quenlory::mcp_read
