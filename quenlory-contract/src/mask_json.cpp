// JSON of masks, mask parts, shapes and strokes: readers, the reference
// writer and key-ordered values.
#include <array>

#include "contract/recipe_json.h"
#include "record_reader.h"

namespace quenlory {

namespace {
// The position of a name is the numeric value of its MaskOp. Both conversions below and the reader
// of mask parts depend on this order, so it must change together with the enum.
constexpr std::array<std::string_view, 3> kMaskOpNames = {"add", "subtract", "intersect"};
}

// The index is unchecked, so op must be one of the three named values.
std::string_view mask_op_to_str(MaskOp op) { return kMaskOpNames[static_cast<std::size_t>(op)]; }

std::optional<MaskOp> mask_op_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kMaskOpNames.size(); ++i)
    if (kMaskOpNames[i] == text) return static_cast<MaskOp>(i);
  // The match is exact and case-sensitive, and anything else gives nullopt.
  return std::nullopt;
}

// Works only while kMaskShapeTags lists the tags in the same order as the alternatives of the
// variant v.
std::string_view MaskShape::tag() const { return kMaskShapeTags[v.index()]; }

namespace recipe_json {
namespace {

std::array<std::string_view, kAuxCount> aux_names() {
  std::array<std::string_view, kAuxCount> names;
  for (std::size_t i = 0; i < kAuxCount; ++i) names[i] = aux_to_str(kAllAux[i]);
  return names;
}

// The readers address fields by their position in these tables, so moving a name means changing
// the numbers passed to RecordReader as well.
constexpr std::array<std::string_view, 5> kMaskFields = {"nodes", "invert", "feather", "shift",
                                                         "density"};
constexpr std::array<std::string_view, 7> kNodeFields = {"id",      "name",    "op",   "invert",
                                                         "enabled", "opacity", "shape"};
// The optional field erase comes last, after the four that read_stroke reads as plain values.
constexpr std::array<std::string_view, 5> kStrokeFields = {"points", "size", "softness", "flow",
                                                           "erase"};

// Any number of coordinates is accepted, none included; only the type of each element is checked,
// and the first bad one ends the read with its error.
Result<std::vector<float>, std::string> read_point(const JsonValue& v) {
  const JsonValue::Array* a = v.as_array();
  if (!a) return err(invalid_type(v, "a sequence of numbers"));
  std::vector<float> out;
  out.reserve(a->size());
  for (const JsonValue& n : *a) {
    auto f = to_f32(n);
    if (!f) return err(std::move(f).error());
    out.push_back(*f);
  }
  return out;
}

Result<ObjectPoint, std::string> read_object_point(const JsonValue& v) {
  const JsonValue::Array* a = v.as_array();
  if (!a) return err(invalid_type(v, "an object point [x, y, label]"));
  // Unlike a stroke point, the length is fixed, and checking it first makes the three index
  // accesses below valid.
  if (a->size() != 3)
    return err("invalid length " + std::to_string(a->size()) + ", expected 3 elements");
  ObjectPoint p;
  auto x = to_f32((*a)[0]);
  if (!x) return err(std::move(x).error());
  auto y = to_f32((*a)[1]);
  if (!y) return err(std::move(y).error());
  // The bound of 255 matches the std::uint8_t the label is narrowed to further down.
  auto label = to_uint((*a)[2], 255);
  if (!label) return err(std::move(label).error());
  p.x = *x;
  p.y = *y;
  p.label = static_cast<std::uint8_t>(*label);
  return p;
}

// Reads the fields of the variant at `index` from an object or from an
// array whose first element is the tag.
Result<MaskShape, ReadError> read_variant(const JsonValue& v, std::size_t index) {
  // These tables are static because kFields holds spans that point into them.
  static constexpr std::array<std::string_view, 1> kBrush = {"strokes"};
  static constexpr std::array<std::string_view, 2> kLinear = {"from", "to"};
  static constexpr std::array<std::string_view, 4> kRadial = {"center", "radius", "angle",
                                                              "feather"};
  static constexpr std::array<std::string_view, 3> kColor = {"color", "range", "softness"};
  static constexpr std::array<std::string_view, 3> kLuma = {"low", "high", "softness"};
  static constexpr std::array<std::string_view, 3> kDepth = {"near", "far", "softness"};
  static constexpr std::array<std::string_view, 1> kAi = {"target"};
  static constexpr std::array<std::string_view, 2> kObject = {"points", "asset"};
  // The order must follow kMaskShapeTags, as index comes from tag_index. Adding a shape means
  // extending the tags, this table, the switch below and the branches of write_shape together.
  static constexpr std::array<std::span<const std::string_view>, 8> kFields = {
      kBrush, kLinear, kRadial, kColor, kLuma, kDepth, kAi, kObject};
  auto fields = kFields[index];
  // In array form the tag takes element 0, so the fields start at element 1: in [tag, 0.1, 0.9,
  // 0.2] field 0 is 0.1. An object names its fields and needs no such offset.
  RecordReader r(v, "a mask shape", fields, fields.size(), v.is_array() ? 1 : 0);
  MaskShape shape;
  switch (index) {
    case 0:
      shape.v = MaskShape::Brush{r.list<Stroke>(0, read_stroke)};
      break;
    case 1:
      // Braces evaluate their elements from left to right, so the fields are read in index order
      // here and in the other braced cases.
      shape.v = MaskShape::Linear{r.floats<2>(0), r.floats<2>(1)};
      break;
    case 2: {
      MaskShape::Radial s;
      s.center = r.floats<2>(0);
      s.radius = r.floats<2>(1);
      s.angle = r.f32(2);
      s.feather = r.f32(3);
      shape.v = s;
      break;
    }
    case 3: {
      MaskShape::Color s;
      s.color = r.floats<3>(0);
      s.range = r.f32(1);
      s.softness = r.f32(2);
      shape.v = s;
      break;
    }
    case 4:
      shape.v = MaskShape::Luma{r.f32(0), r.f32(1), r.f32(2)};
      break;
    case 5:
      shape.v = MaskShape::Depth{r.f32(0), r.f32(1), r.f32(2)};
      break;
    case 6: {
      // Built once, on the first shape of this kind, and shared by later calls.
      static const auto names = aux_names();
      shape.v = MaskShape::Ai{r.variant<Aux>(0, names, true)};
      break;
    }
    // Serves index 7, the last entry of kFields; a larger index would already have been out of
    // range there.
    default: {
      MaskShape::Object s;
      s.points = r.list<ObjectPoint>(0, read_object_point);
      s.asset = r.text(1);
      shape.v = std::move(s);
    }
  }
  // Field reads return plain values, so it is done that decides whether the assembled shape or an
  // error is returned.
  return r.done(std::move(shape));
}

// Gives the position in kMaskShapeTags, which selects both the field table and the switch case in
// read_variant.
Result<std::size_t, std::string> tag_index(const JsonValue& tag) {
  const std::string* s = tag.as_string();
  if (!s) return err(invalid_type(tag, "a shape tag string"));
  for (std::size_t i = 0; i < kMaskShapeTags.size(); ++i)
    if (kMaskShapeTags[i] == *s) return i;
  return err(unknown_variant(*s, kMaskShapeTags));
}

void write_floats(JsonWriter& w, std::span<const float> values) {
  w.begin_array();
  for (float f : values) w.float32(f);
  w.end_array();
}

}  // namespace

Result<Stroke, ReadError> read_stroke(const JsonValue& v) {
  RecordReader r(v, "a stroke", kStrokeFields, 4);
  Stroke s;
  s.points = r.list<std::vector<float>>(0, read_point);
  s.size = r.f32(1);
  s.softness = r.f32(2);
  s.flow = r.f32(3);
  // Kept as an optional, so a stroke without erase stays distinct from one that says false, and
  // write_stroke can leave the field out again.
  s.erase = r.opt_boolean(4);
  return r.done(std::move(s));
}

// The tag must be known before the other fields can be checked, so it is located first: by name in
// an object, as the first element in an array.
Result<MaskShape, ReadError> read_shape(const JsonValue& v) {
  const JsonValue* tag = nullptr;
  if (const JsonObject* o = v.as_object()) {
    tag = o->find("type");
    // A count above one means find has returned a member, so tag can be dereferenced here before
    // the null test that follows.
    if (o->count("type") > 1) return err(ReadError{"duplicate field `type`", tag->source_offset()});
    if (!tag) return err(ReadError{"missing field `type`", v.source_offset()});
  } else if (const JsonValue::Array* a = v.as_array()) {
    // front() needs at least one element, so the empty array is turned away first.
    if (a->empty())
      return err(ReadError{"invalid length 0, expected a shape tag first", v.source_offset()});
    tag = &a->front();
  } else {
    return err(ReadError{invalid_type(v, "a mask shape"), v.source_offset()});
  }
  auto index = tag_index(*tag);
  // The error carries the position of the tag itself, while a missing tag is reported at the
  // position of the whole shape.
  if (!index) return err(ReadError{std::move(index).error(), tag->source_offset()});
  return read_variant(v, *index);
}

Result<Mask, ReadError> read_mask(const JsonValue& v) {
  RecordReader r(v, "a mask", kMaskFields, kMaskFields.size());
  Mask m;
  // Each part gets a reader of its own, and its result goes back through the list as either a node
  // or an error.
  m.nodes = r.list<MaskNode>(0, [](const JsonValue& n) -> Result<MaskNode, ReadError> {
    RecordReader p(n, "a mask part", kNodeFields, kNodeFields.size());
    MaskNode node;
    node.id = p.text(0);
    node.name = p.text(1);
    node.op = p.variant<MaskOp>(2, kMaskOpNames);
    node.invert = p.boolean(3);
    node.enabled = p.boolean(4);
    node.opacity = p.f32(5);
    // The shape is a nested record with its own tag, so it is handed to read_shape whole.
    node.shape = p.record<MaskShape>(6, read_shape);
    return p.done(std::move(node));
  });
  m.invert = r.boolean(1);
  m.feather = r.f32(2);
  m.shift = r.f32(3);
  m.density = r.f32(4);
  return r.done(std::move(m));
}

Result<std::optional<Mask>, ReadError> read_optional_mask(const JsonValue& v) {
  // Null is a successful read of no mask, which the caller can tell apart from a failed one.
  if (v.is_null()) return std::optional<Mask>();
  auto m = read_mask(v);
  if (!m) return err(std::move(m).error());
  return std::optional<Mask>(std::move(m).value());
}

void write_stroke(JsonWriter& w, const Stroke& s) {
  w.begin_object();
  w.key("points");
  w.begin_array();
  // Every point is an array of its own, as read_point expects, so the points form an array of
  // arrays.
  for (const auto& p : s.points) write_floats(w, p);
  w.end_array();
  w.float32_member("size", s.size);
  w.float32_member("softness", s.softness);
  w.float32_member("flow", s.flow);
  // Written only when set, which keeps an absent field absent after a read and a write.
  if (s.erase) {
    w.bool_member("erase", *s.erase);
  }
  w.end_object();
}

void write_shape(JsonWriter& w, const MaskShape& shape) {
  w.begin_object();
  // The tag goes first for the reader of the text; read_shape itself finds it at any position in
  // an object.
  w.string_member("type", shape.tag());
  auto nums = [&](std::string_view key, std::span<const float> f) {
    w.key(key);
    write_floats(w, f);
  };
  // The variant holds one alternative at a time, so at most one branch adds fields. The keys must
  // match the field tables in read_variant for the output to be readable again.
  if (auto* b = std::get_if<MaskShape::Brush>(&shape.v)) {
    w.key("strokes");
    w.begin_array();
    for (const auto& s : b->strokes) write_stroke(w, s);
    w.end_array();
  } else if (auto* l = std::get_if<MaskShape::Linear>(&shape.v)) {
    nums("from", l->from);
    nums("to", l->to);
  } else if (auto* r = std::get_if<MaskShape::Radial>(&shape.v)) {
    nums("center", r->center);
    nums("radius", r->radius);
    w.float32_member("angle", r->angle);
    w.float32_member("feather", r->feather);
  } else if (auto* c = std::get_if<MaskShape::Color>(&shape.v)) {
    nums("color", c->color);
    w.float32_member("range", c->range);
    w.float32_member("softness", c->softness);
  } else if (auto* lu = std::get_if<MaskShape::Luma>(&shape.v)) {
    w.float32_member("low", lu->low);
    w.float32_member("high", lu->high);
    w.float32_member("softness", lu->softness);
  } else if (auto* d = std::get_if<MaskShape::Depth>(&shape.v)) {
    w.float32_member("near", d->near);
    w.float32_member("far", d->far);
    w.float32_member("softness", d->softness);
  } else if (auto* a = std::get_if<MaskShape::Ai>(&shape.v)) {
    w.string_member("target", aux_to_str(a->target));
  } else if (auto* o = std::get_if<MaskShape::Object>(&shape.v)) {
    w.key("points");
    w.begin_array();
    for (const auto& p : o->points) {
      // An object point is a bare triple of x, y and label, the form read_object_point requires.
      w.begin_array();
      w.float32(p.x);
      w.float32(p.y);
      w.unsigned_int(p.label);
      w.end_array();
    }
    w.end_array();
    w.string_member("asset", o->asset);
  }
  w.end_object();
}

// Keys appear in the order of the calls, which follows kMaskFields and, for each part,
// kNodeFields.
void write_mask(JsonWriter& w, const Mask& m) {
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const auto& n : m.nodes) {
    w.begin_object();
    w.string_member("id", n.id);
    w.string_member("name", n.name);
    w.string_member("op", mask_op_to_str(n.op));
    w.bool_member("invert", n.invert);
    w.bool_member("enabled", n.enabled);
    w.float32_member("opacity", n.opacity);
    w.key("shape");
    write_shape(w, n.shape);
    w.end_object();
  }
  w.end_array();
  w.bool_member("invert", m.invert);
  w.float32_member("feather", m.feather);
  w.float32_member("shift", m.shift);
  w.float32_member("density", m.density);
  w.end_object();
}

}  // namespace recipe_json
}  // namespace quenlory
