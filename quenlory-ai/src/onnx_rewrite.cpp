// The graph rewrite for GPU execution: Pow by 2 as Mul, wide Splits as
// trees of narrow ones, large sampling chains before a Conv cut into channel
// parts, and graph outputs without symbolic shapes.
#include <algorithm>
#include <cmath>

#include "ai/onnx_patch.h"

namespace quenlory::ai::onnx_patch {

// Turns an indexed ONNX graph into a set of edits: new bytes are recorded in index.replacements,
// keyed by graph field, while the nodes stay as they were read. Control starts in rewrite_graph,
// which walks the nodes once and then handles the graph outputs. A Conv is matched by following
// producers backwards from its data input, and a mismatch leaves it alone. New nodes take their
// sizes and bounds from initializers added to the same index, and end in the original output
// names, so consumers need no change.
std::optional<size_t> producer_is(const GraphIndex& index, const std::string& tensor,
                                  std::string_view op_type) {
  auto it = index.producers.find(tensor);
  if (it == index.producers.end() || index.nodes[it->second].op_type != op_type)
    return std::nullopt;
  return it->second;
}

std::string input_name(const std::vector<Node>& nodes, size_t node, size_t position) {
  const Node& n = nodes[node];
  return position < n.input.size() ? n.input[position] : std::string();
}

// Serves as the name of a node and of its one output: conv "c1", part 2, corner 3 and word "mul"
// give "c1_part2_mul3".
std::string part_name(std::string_view conv, size_t part, size_t corner, std::string_view word) {
  return std::string(conv) + "_part" + std::to_string(part) + "_" + std::string(word) +
         std::to_string(corner);
}

// Each dimension is a submessage in field 1 of the shape; inside it, field 2 holds a symbolic name
// in place of a number. Dimensions that do not parse are passed over.
bool has_symbolic_dim(const std::vector<Field>& shape, std::string_view bytes) {
  for (const Field& dim : shape) {
    if (dim.number != 1 || dim.wire != 2) continue;
    auto parts = fields(bytes, dim.start, dim.end);
    if (!parts) continue;
    for (const Field& p : *parts)
      if (p.number == 2) return true;
  }
  return false;
}

// Builds a tree of Splits with at most six outputs each. It needs one size per output and a total
// that fits int64. Parents are written first, so a group tensor exists before the Split that reads
// it.
Bytes split_wide(GraphIndex& index, const std::vector<Range>& attributes, const std::string& input,
                 const std::vector<std::string>& outputs, const std::vector<int64_t>& sizes,
                 const std::string& name) {
  const size_t n = outputs.size();
  if (n <= 6) {
    std::string init = add_int64_initializer(index, sizes);
    return encode_node(index.data, "Split", name, {input, init}, outputs, attributes);
  }
  // Rounding up keeps the groups to six or fewer: 7 outputs give g = 2 and groups of 2, 2, 2 and
  // 1; 40 outputs give g = 7 and six groups, the last of 5.
  const size_t g = (n + 5) / 6;
  std::vector<std::string> group_names;
  std::vector<int64_t> group_sizes;
  for (size_t first = 0; first < n; first += g) {
    size_t last = std::min(first + g, n);
    int64_t sum = 0;
    for (size_t i = first; i < last; ++i) sum += sizes[i];
    group_sizes.push_back(sum);
    // A group of one takes the real output's name, so the parent Split produces it directly and
    // the loop below can skip it.
    group_names.push_back(last - first == 1 ? outputs[first]
                                            : name + "_patch_" + std::to_string(first));
  }
  // With at most six groups, this call ends in the single-Split branch at once.
  Bytes out = split_wide(index, attributes, input, group_names, group_sizes, name);
  for (size_t first = 0, k = 0; first < n; first += g, ++k) {
    size_t last = std::min(first + g, n);
    if (last - first == 1) continue;
    std::vector<std::string> outs(outputs.begin() + first, outputs.begin() + last);
    std::vector<int64_t> sz(sizes.begin() + first, sizes.begin() + last);
    // The group's name becomes the prefix, which keeps deeper names apart: 40 outputs under "s"
    // lead to tensors such as "s_patch_0_patch_2".
    out += split_wide(index, attributes, group_names[k], outs, sz, group_names[k]);
  }
  return out;
}

namespace {

const std::vector<int64_t>* ints_of(const GraphIndex& index, const std::string& name) {
  auto it = index.int_constants.find(name);
  return it == index.int_constants.end() ? nullptr : &it->second;
}

// More parts than this would make a graph far larger than any real model's.
constexpr int64_t kMaxParts = 4096;

struct Corner {
  size_t mul, reshape, transpose, gather;
  std::vector<int64_t> shape;
};

}  // namespace

// Matches a Conv fed by Reshape, Transpose, Reshape, Mul and a four-input Sum, where each Sum
// input is a Mul whose second factor comes from a GatherND. The cut rests on a convolution being a
// sum over its input channels: slices of data and weight can be convolved apart and added. Returns
// the new bytes with the indices of the replaced nodes; each refusal comes before the first
// initializer is added.
std::optional<std::pair<Bytes, std::vector<size_t>>> rewrite_sampling(GraphIndex& index,
                                                                      size_t conv) {
  const std::vector<Node>& nodes = index.nodes;
  // A failed step passes through the later ones, so the whole chain is checked once, at the Sum.
  auto along = [&](std::optional<size_t> node, size_t pos,
                   std::string_view op) -> std::optional<size_t> {
    if (!node) return std::nullopt;
    return producer_is(index, input_name(nodes, *node, pos), op);
  };
  auto r1 = along(conv, 0, "Reshape");
  auto t = along(r1, 0, "Transpose");
  auto r0 = along(t, 0, "Reshape");
  auto m = along(r0, 0, "Mul");
  auto s = along(m, 0, "Sum");
  if (!s || nodes[*s].input.size() != 4) return std::nullopt;
  if (nodes[*m].input.size() < 2 || nodes[conv].input.size() < 2 || nodes[conv].output.empty())
    return std::nullopt;
  const auto* shape0 = ints_of(index, input_name(nodes, *r0, 1));
  const auto* shape1 = ints_of(index, input_name(nodes, *r1, 1));
  if (!shape0 || !shape1 || shape1->size() < 2) return std::nullopt;
  const int64_t ch = (*shape1)[1];
  // Sizes come from the file: a product that overflows is no real tensor.
  int64_t total = 1;
  for (int64_t d : *shape1)
    if (__builtin_mul_overflow(total, d, &total)) return std::nullopt;
  // One part for each part_budget elements, rounded up, but no more than there are channels: 2500
  // elements with a budget of 1000 give 3. A zero or negative product ends below 2 and is refused.
  const int64_t parts =
      std::min<int64_t>(int64_t(std::ceil(double(total) / index.part_budget)), ch);
  if (parts < 2 || parts > kMaxParts || shape0->size() < 2 || (*shape0)[1] != ch)
    return std::nullopt;

  std::vector<Corner> corners;
  for (size_t k = 0; k < 4; ++k) {
    auto mk = producer_is(index, nodes[*s].input[k], "Mul");
    auto rk = along(mk, 1, "Reshape");
    auto tk = along(rk, 0, "Transpose");
    auto gk = along(tk, 0, "GatherND");
    if (!gk || nodes[*mk].input.size() < 2 || nodes[*gk].input.size() < 2) return std::nullopt;
    const auto* shape = ints_of(index, input_name(nodes, *rk, 1));
    // Axis 2 must hold the Conv's channel count, because each part overwrites that entry with its
    // own size.
    if (!shape || shape->size() < 3 || (*shape)[2] != ch) return std::nullopt;
    corners.push_back({*mk, *rk, *tk, *gk, *shape});
  }

  // Copies: emission below appends initializers, which leaves nodes intact.
  const Node conv_node = nodes[conv];
  const std::string cname = conv_node.name;
  const std::string final_name = conv_node.output[0];
  // Rounding up covers all channels: 10 in 4 parts give chunks of 3, 3, 3 and 1. It may give fewer
  // parts than planned, as 10 in 6 give five chunks of 2. Since parts is at least 2 and at most
  // ch, a chunk is smaller than ch and the loop runs at least twice, so the Add that writes the
  // final output is reached.
  const int64_t chunk = (ch + parts - 1) / parts;
  Bytes out;
  auto emit = [&](std::string_view op, const std::string& name,
                  const std::vector<std::string>& inputs, const std::string& output,
                  const std::vector<Range>& attrs) {
    out += encode_node(index.data, op, name, inputs, {output}, attrs);
  };
  std::string total_running;
  for (int64_t p = 0, start = 0; start < ch; ++p, start += chunk) {
    const int64_t end = std::min(start + chunk, ch);
    const int64_t size = end - start;
    auto pn = [&](std::string_view word) {
      return cname + "_part" + std::to_string(p) + "_" + std::string(word);
    };
    std::string i_start = add_int64_initializer(index, {start});
    std::string i_end = add_int64_initializer(index, {end});
    std::string i_last = add_int64_initializer(index, {-1});
    std::string running;
    for (size_t k = 0; k < 4; ++k) {
      const Corner& c = corners[k];
      std::vector<int64_t> shape = c.shape;
      shape[2] = size;
      std::string i_shape = add_int64_initializer(index, shape);
      const Node& g = index.nodes[c.gather];
      std::string slice = part_name(cname, p, k, "slice"), pick = part_name(cname, p, k, "pick"),
                  flip = part_name(cname, p, k, "flip"), shp = part_name(cname, p, k, "shape"),
                  mul = part_name(cname, p, k, "mul");
      // Slicing the last axis before the GatherND means this and the later tensors carry only the
      // part's channels. The indices are shared by all parts.
      emit("Slice", slice, {g.input[0], i_start, i_end, i_last}, slice, {});
      emit("GatherND", pick, {slice, g.input[1]}, pick, g.attribute);
      emit("Transpose", flip, {pick}, flip, index.nodes[c.transpose].attribute);
      emit("Reshape", shp, {flip, i_shape}, shp, index.nodes[c.reshape].attribute);
      emit("Mul", mul, {index.nodes[c.mul].input[0], shp}, mul, {});
      if (k == 0) {
        running = mul;
      } else {
        std::string add = part_name(cname, p, k, "add");
        emit("Add", add, {running, mul}, add, {});
        running = add;
      }
    }
    std::vector<int64_t> s0 = *shape0, s1 = *shape1;
    // Both target shapes hold the channel count on axis 1 and must shrink with the slice, or the
    // Reshapes would not match the element count.
    s0[1] = size;
    s1[1] = size;
    std::string i_s0 = add_int64_initializer(index, s0);
    std::string i_s1 = add_int64_initializer(index, s1);
    std::string i_one = add_int64_initializer(index, {1});
    emit("Mul", pn("scaled"), {running, index.nodes[*m].input[1]}, pn("scaled"), {});
    emit("Reshape", pn("s1"), {pn("scaled"), i_s0}, pn("s1"), index.nodes[*r0].attribute);
    emit("Transpose", pn("turn"), {pn("s1")}, pn("turn"), index.nodes[*t].attribute);
    emit("Reshape", pn("s2"), {pn("turn"), i_s1}, pn("s2"), index.nodes[*r1].attribute);
    emit("Slice", pn("weight"), {conv_node.input[1], i_start, i_end, i_one}, pn("weight"), {});
    std::vector<std::string> conv_in = {pn("s2"), pn("weight")};
    // The parts are added up, so a bias given to each of them would be counted once per part.
    if (p == 0 && conv_node.input.size() > 2 && !conv_node.input[2].empty())
      conv_in.push_back(conv_node.input[2]);
    emit("Conv", pn("conv"), conv_in, pn("conv"), conv_node.attribute);
    if (p == 0) {
      total_running = pn("conv");
    } else {
      bool last = end == ch;
      // The last Add writes the Conv's own output name, which the rest of the graph reads.
      std::string output = last ? final_name : pn("total");
      emit("Add", pn("total"), {total_running, pn("conv")}, output, {});
      total_running = output;
    }
  }
  std::vector<size_t> deleted = {*r1, *t, *r0, *m, *s};
  for (const Corner& c : corners) {
    deleted.push_back(c.mul);
    deleted.push_back(c.reshape);
    deleted.push_back(c.transpose);
    deleted.push_back(c.gather);
  }
  return std::pair{std::move(out), std::move(deleted)};
}

namespace {

// Cuts an output with a symbolic dimension down to its name and element type. Outputs with fixed
// shapes, without a tensor type or that do not parse keep their bytes.
void rewrite_outputs(GraphIndex& index) {
  std::string_view b = index.data;
  for (size_t pos = 0; pos < index.graph_fields.size(); ++pos) {
    const Field& f = index.graph_fields[pos];
    if (f.number != 12 || f.wire != 2) continue;
    auto info = fields(b, f.start, f.end);
    if (!info) continue;
    std::optional<Field> name, type;
    for (const Field& x : *info) {
      if (x.number == 1 && !name) name = x;
      if (x.number == 2 && !type) type = x;
    }
    if (!name || !type) continue;
    auto type_fields = fields(b, type->start, type->end);
    if (!type_fields) continue;
    std::optional<Field> tensor;
    for (const Field& x : *type_fields)
      if (x.number == 1 && x.wire == 2) tensor = x;
    if (!tensor) continue;
    auto tensor_fields = fields(b, tensor->start, tensor->end);
    if (!tensor_fields) continue;
    std::optional<Field> elem, shape;
    for (const Field& x : *tensor_fields) {
      if (x.number == 1 && x.wire == 0) elem = x;
      if (x.number == 2 && x.wire == 2) shape = x;
    }
    if (!elem || !shape) continue;
    auto dims = fields(b, shape->start, shape->end);
    if (!dims || !has_symbolic_dim(*dims, b)) continue;
    Bytes body(b.substr(name->tag_start, name->end - name->tag_start));
    // The nested messages are built from the inside out with the shape field left out, which in
    // ONNX means an unknown shape; an empty shape would mean a scalar.
    body += bytes_field(2, bytes_field(1, varint_field1(elem->value)));
    index.replacements[pos] = bytes_field(12, body);
  }
}

}  // namespace

// Nodes made for a Conv all go to the Conv's own position, after whatever its chain reads, which
// keeps producers ahead of consumers as ONNX requires.
void rewrite_graph(GraphIndex& index) {
  for (size_t i = 0; i < index.nodes.size(); ++i) {
    const Node node = index.nodes[i];
    const size_t pos = index.node_fields[i];
    if (node.op_type == "Pow") {
      if (node.input.size() < 2) continue;
      auto it = index.scalar_constants.find(node.input[1]);
      if (it == index.scalar_constants.end() || it->second != 2.0) continue;
      index.replacements[pos] = encode_node(index.data, "Mul", node.name,
                                            {node.input[0], node.input[0]}, node.output, {});
    } else if (node.op_type == "Split") {
      if (node.output.size() < 7 || node.input.size() < 2) continue;
      const auto* sizes = ints_of(index, node.input[1]);
      if (!sizes || sizes->size() != node.output.size()) continue;
      // The groups add sizes up: with none negative and a total that fits,
      // every group's sum fits too.
      int64_t sum = 0;
      if (std::any_of(sizes->begin(), sizes->end(),
                      [&](int64_t v) { return v < 0 || __builtin_add_overflow(sum, v, &sum); }))
        continue;
      // Group tensors are named after the Split, so an unnamed one gets a name from the index's
      // counter.
      std::string name = node.name.empty() ? "split_" + std::to_string(index.counter) : node.name;
      std::vector<int64_t> sz = *sizes;
      index.replacements[pos] =
          split_wide(index, node.attribute, node.input[0], node.output, sz, name);
    } else if (node.op_type == "Conv") {
      auto rewritten = rewrite_sampling(index, i);
      if (!rewritten) continue;
      index.replacements[pos] = std::move(rewritten->first);
      for (size_t d : rewritten->second) index.replacements[index.node_fields[d]] = Bytes();
    }
  }
  rewrite_outputs(index);
}

}  // namespace quenlory::ai::onnx_patch
