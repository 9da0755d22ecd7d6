// A minimal reader and writer of the ONNX protobuf encoding, and the rewrite
// of a model into a cached copy that the GPU execution provider can run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenlory::ai::onnx_patch {

// Raw bytes; std::string only as a byte container.
using Bytes = std::string;
// [tag_start, end) of a field, for copying it unchanged.
using Range = std::pair<size_t, size_t>;

struct Field {
  uint64_t number = 0;
  size_t start = 0;    // first byte of the value (after a length prefix)
  size_t end = 0;      // one past the value
  uint64_t value = 0;  // varint value for wire type 0
  size_t tag_start = 0;
  uint8_t wire = 0;
};

struct Node {
  std::optional<Field> value;  // tensor of the attribute named "value"
  std::vector<std::string> input;
  std::vector<std::string> output;
  std::string name;
  std::string op_type;
  std::vector<Range> attribute;
};

struct GraphIndex {
  std::vector<Node> nodes;
  Bytes extra;  // new graph fields appended at the end of the graph
  Bytes data;   // the whole model file
  std::map<std::string, size_t> producers;
  std::map<std::string, std::vector<int64_t>> int_constants;
  std::map<std::string, double> scalar_constants;
  uint64_t counter = 0;
  double part_budget = 7'000'000.0;
  std::vector<size_t> node_fields;       // graph field position of node i
  std::map<size_t, Bytes> replacements;  // graph field position -> new bytes
  Field graph;                           // the model's graph field
  std::vector<Field> graph_fields;
};

std::optional<std::vector<Field>> fields(std::string_view bytes, size_t start, size_t end);
std::optional<std::pair<std::string, std::vector<int64_t>>> tensor_ints(std::string_view bytes,
                                                                        size_t start, size_t end);
std::optional<double> tensor_scalar(std::string_view bytes, size_t start, size_t end);
Bytes varint_field1(uint64_t value);
Bytes bytes_field(uint32_t number, std::string_view bytes);
Bytes encode_node(std::string_view model, std::string_view op_type, std::string_view name,
                  const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  const std::vector<Range>& attributes);
std::string add_int64_initializer(GraphIndex& index, const std::vector<int64_t>& values);

// Indexes a model file; none when it has no readable graph.
std::optional<GraphIndex> index_model(Bytes data);
// The model with the replacements and extra fields spliced in.
Bytes write_model(const GraphIndex& index);
// The rewrite pass: fills replacements and extra.
void rewrite_graph(GraphIndex& index);

// Name of the cached copy: "{stem}-p2-{size}-{mtime ms}-{device}-{inode}.onnx".
std::optional<std::string> copy_name(const std::filesystem::path& model);
// The rewritten copy in `cache_dir`, made when missing; none when the model
// needs no rewrite or anything fails.
std::optional<std::filesystem::path> patch_model(const std::filesystem::path& model,
                                                 const std::filesystem::path& cache_dir);

// Rewrite rules, visible for tests.
std::optional<std::pair<Bytes, std::vector<size_t>>> rewrite_sampling(GraphIndex& index,
                                                                      size_t conv);
Bytes split_wide(GraphIndex& index, const std::vector<Range>& attributes, const std::string& input,
                 const std::vector<std::string>& outputs, const std::vector<int64_t>& sizes,
                 const std::string& name);
std::optional<size_t> producer_is(const GraphIndex& index, const std::string& tensor,
                                  std::string_view op_type);
std::string input_name(const std::vector<Node>& nodes, size_t node, size_t position);
std::string part_name(std::string_view conv, size_t part, size_t corner, std::string_view word);
bool has_symbolic_dim(const std::vector<Field>& shape, std::string_view bytes);

}  // namespace quenlory::ai::onnx_patch
