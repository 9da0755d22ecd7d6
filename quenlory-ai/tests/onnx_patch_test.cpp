// The protobuf reader and writer, the rewrite rules, and rewritten copies
// checked against their source models on the processor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <thread>
#include <tuple>

#include "ai/onnx_patch.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;
using namespace onnx_patch;
using test::TempDir;

// A file that cannot be opened gives empty bytes, not an error.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once.
void write_file(const fs::path& p, const Bytes& b) { std::ofstream(p, std::ios::binary) << b; }

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(float(i) * 0.37f) * 1.5f;
  return v;
}

// The tolerance is absolute near zero and relative for large values: 1e-4 at 0, about 1.1e-3 at
// 10. A failed ASSERT leaves this helper only; the calling test goes on.
void expect_near(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4f * (1 + std::fabs(a[i]))) << i;
}

TEST(ProtoFields, MalformedMessages) {
  // A group (wire type 3), a varint cut off, and a length past the end.
  for (Bytes bad : {Bytes("\x0b", 1), Bytes("\x08\x80", 2),
                    Bytes("\x0a\x05"
                          "ab",
                          4)})
    EXPECT_FALSE(fields(bad, 0, bad.size()));
  // The varint 300 takes three bytes with its tag (08 ac 02), so the second field has its tag at
  // 3, its length at 4 and its payload in [5, 8). Offsets count from the start of the buffer, and
  // end is exclusive.
  Bytes ok = varint_field1(300) + bytes_field(2, "abc");
  auto f = fields(ok, 0, ok.size());
  ASSERT_TRUE(f);
  ASSERT_EQ(f->size(), 2u);
  EXPECT_EQ((*f)[0].value, 300u);
  EXPECT_EQ((*f)[1].start, 5u);
  EXPECT_EQ((*f)[1].end, 8u);
  EXPECT_EQ((*f)[1].tag_start, 3u);
}

TEST(ProtoTensors, ConstantsAndLimits) {
  // Packed int64_data of -1: a ten-byte varint.
  Bytes minus_one = Bytes("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10);
  // Field 2 is the tensor's data type, 7 for INT64; field 7 holds int64_data and field 8 the name.
  Bytes t = Bytes("\x10\x07", 2) + bytes_field(7, minus_one) + bytes_field(8, "k");
  auto ints = tensor_ints(t, 0, t.size());
  ASSERT_TRUE(ints);
  EXPECT_EQ(ints->first, "k");
  EXPECT_EQ(ints->second, std::vector<int64_t>{-1});
  EXPECT_EQ(tensor_scalar(t, 0, t.size()), std::nullopt);  // packed is not a single varint
  // FLOAT16 raw data 0x00 0x40 is 2.0.
  Bytes h = Bytes("\x10\x0a", 2) + bytes_field(9, Bytes("\x00\x40", 2));
  EXPECT_EQ(tensor_scalar(h, 0, h.size()), 2.0);
  // Raw INT64 of exactly 4096 encoded bytes is read; 4097 is not.
  auto raw_tensor = [](size_t pad) {
    Bytes raw(8, '\0');
    raw[0] = 5;
    Bytes body = Bytes("\x10\x07", 2) + bytes_field(9, raw);
    // The name pads the tensor to exactly `pad` bytes. The 3 stands for its tag and a two-byte
    // length: for 4096 the body takes 12 bytes, leaving a name of 4081, whose length is written as
    // f1 1f. The two-byte form holds for names of 128 to 16383 bytes.
    Bytes name(pad - body.size() - 3, 'n');
    return body + "\x42" + Bytes(1, char(0x80 | (name.size() & 0x7f))) +
           Bytes(1, char(name.size() >> 7)) + name;
  };
  Bytes t4096 = raw_tensor(4096), t4097 = raw_tensor(4097);
  ASSERT_EQ(t4096.size(), 4096u);
  EXPECT_EQ(tensor_ints(t4096, 0, 4096)->second, std::vector<int64_t>{5});
  EXPECT_EQ(tensor_scalar(t4096, 0, 4096), 5.0);
  // Past the limit the tensor still parses, but its list of values is empty, so a caller must not
  // take a present result for a known constant.
  EXPECT_TRUE(tensor_ints(t4097, 0, 4097)->second.empty());
  EXPECT_EQ(tensor_scalar(t4097, 0, 4097), std::nullopt);
}

TEST(ProtoWriter, SplicesReplacementsAndKeepsEveryOtherByte) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("gpu_patterns", model));
  auto index = index_model(read_file(model));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->scalar_constants.at("two"), 2.0);
  EXPECT_EQ(index->scalar_constants.at("three"), 3.0);  // from a Constant node
  // No replacement: the same bytes.
  EXPECT_EQ(write_model(*index), index->data);
  // The rewrite records new bytes in `replacements`, keyed by position in graph_fields;
  // write_model then splices them in.
  rewrite_graph(*index);
  // Pow by 2, the Split and the output; not Pow by 3.
  EXPECT_EQ(index->replacements.size(), 3u);
  Bytes out = write_model(*index);
  // The graph's own length follows its tag and changes with the rewrite, so the comparison covers
  // the bytes before that tag and those after the graph's end.
  EXPECT_EQ(out.substr(0, index->graph.tag_start), index->data.substr(0, index->graph.tag_start));
  Bytes tail = index->data.substr(index->graph.end);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(SplitRule, GroupsOfAtMostSix) {
  GraphIndex index;
  std::vector<std::string> outs;
  for (int i = 0; i < 7; ++i) outs.push_back("o" + std::to_string(i));
  // Seven outputs over at most six branches need groups of ceil(7 / 6) = 2: three pairs and a lone
  // o6. Each pair gets an intermediate tensor numbered after its first output, 0, 2 and 4, and a
  // Split of its own; o6 comes straight from the top Split.
  Bytes b = split_wide(index, {}, "in", outs, {1, 1, 1, 1, 1, 1, 1}, "S");
  auto nodes = fields(b, 0, b.size());
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 4u);  // the top Split and three of two outputs
  index.data = b;
  auto top = fields(b, (*nodes)[0].start, (*nodes)[0].end);
  std::vector<std::string> top_out;
  for (const Field& f : *top)
    if (f.number == 2) top_out.push_back(b.substr(f.start, f.end - f.start));
  EXPECT_EQ(top_out, (std::vector<std::string>{"S_patch_0", "S_patch_2", "S_patch_4", "o6"}));
  EXPECT_EQ(index.counter, 4u);

  GraphIndex wide;
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i) forty.push_back("o" + std::to_string(i));
  // Groups of ceil(40 / 6) = 7 give five full groups and one of 5. A group of 7 is still too wide
  // and splits again as above, while the 5 fit in one Split: 1 + 6 + 15 = 22 nodes.
  Bytes w = split_wide(wide, {}, "in", forty, std::vector<int64_t>(40, 1), "W");
  // The top Split, one per group of 7 with three below each, one for the 5.
  auto wn = fields(w, 0, w.size());
  ASSERT_TRUE(wn);
  EXPECT_EQ(wn->size(), 1u + 6u + 5u * 3u);
}

TEST(SamplingRule, PartsAndCounts) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("sampling", model, {"64", "4", "4"}));
  auto index = index_model(read_file(model));
  ASSERT_TRUE(index);
  // The rule is started from the last node of the chain, which is also the last node of the model.
  size_t conv = index->nodes.size() - 1;
  // 1024 elements against a budget of 1024 / 2.4 give 3 parts of 22, 22, 20.
  index->part_budget = 1024 / 2.4;
  auto r = rewrite_sampling(*index, conv);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second.size(), 21u);
  EXPECT_EQ(index->counter, 30u);
  auto nodes = fields(r->first, 0, r->first.size());
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->size(), 89u);
  // Within budget: unchanged.
  auto small = index_model(read_file(model));
  // This index keeps its default budget, which the 1024 elements do not exceed. It is indexed
  // afresh because the first one had its budget lowered.
  EXPECT_FALSE(rewrite_sampling(*small, conv));
  EXPECT_EQ(part_name("conv", 1, 2, "slice"), "conv_part1_slice2");
}

TEST(SamplingRule, SizesBeyondRealTensorsLeaveTheChain) {
  TempDir tmp;
  fs::path model = tmp.path / "m.onnx";
  ASSERT_TRUE(test::make_model("sampling", model, {"8", "4", "5"}));
  // With 8 channels and a width of 4 the element count is 32 * (2^61 + 1) = 2^66 + 32, which wraps
  // to 32 in 64 bits. That looks like an ordinary size over the budget of 10, so the overflow
  // itself has to be noticed.
  const int64_t big = (int64_t(1) << 61) + 1;
  // Shapes whose product overflows, and more channel parts than any graph needs.
  for (auto [ch, h, budget] :
       {std::tuple{int64_t(8), big, 10.0}, std::tuple{int64_t(100000), int64_t(1), 1.0}}) {
    auto index = index_model(read_file(model));
    ASSERT_TRUE(index);
    index->part_budget = budget;
    // The rule takes its shapes from int_constants, so replacing them there stands in for a model
    // file with such sizes.
    index->int_constants["shape_a"] = {1, ch, 20};
    index->int_constants["shape_b"] = {1, ch, h, 4};
    for (int k = 0; k < 4; ++k) index->int_constants["shape" + std::to_string(k)] = {1, 1, ch, 20};
    EXPECT_FALSE(rewrite_sampling(*index, index->nodes.size() - 1)) << ch;
  }
}

TEST(SplitRule, SizesWhoseSumOverflowsLeaveTheSplit) {
  TempDir tmp;
  fs::path model = tmp.path / "m.onnx";
  ASSERT_TRUE(test::make_model("gpu_patterns", model));
  // A total past the range, and groups past it on the way to a total within.
  const int64_t big = INT64_MAX / 4 * 3;
  for (std::vector<int64_t> sizes : {std::vector<int64_t>{INT64_MAX, 1, 1, 1, 1, 1, 1},
                                     std::vector<int64_t>{-big, 0, big, big, -big, 0, 0}}) {
    auto index = index_model(read_file(model));
    ASSERT_TRUE(index);
    index->int_constants["sizes"] = sizes;
    rewrite_graph(*index);
    EXPECT_EQ(index->replacements.size(), 2u);  // Pow by 2 and the output only
  }
}

TEST(SamplingRule, RewrittenChainComputesTheSame) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("sampling", model, {"8", "4", "5"}));
  for (double budget : {80.0, 10.0}) {  // 2 parts, and 16 limited to 8 channels
    auto index = index_model(read_file(model));
    ASSERT_TRUE(index);
    // The chain samples 8 * 4 * 5 = 160 elements: a budget of 80 gives 2 parts, and 10 would give
    // 16, but there are only 8 channels to divide.
    index->part_budget = budget;
    rewrite_graph(*index);
    // The count does not depend on the number of parts; it is one more than the 21 entries
    // rewrite_sampling returned above.
    ASSERT_EQ(index->replacements.size(), 22u);
    fs::path copy = tmp.path / "copy.onnx";
    write_file(copy, write_model(*index));
    std::vector<float> x = ramp(20 * 8);
    auto a = test::run_cpu(model, "x", {20, 8}, x);
    auto b = test::run_cpu(copy, "x", {20, 8}, x);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    expect_near(*a, *b);
  }
}

TEST(PatchModel, ModelsOfOneNameSizeAndTimeInTwoFoldersGetTheirOwnCopies) {
  TempDir tmp;
  const fs::path a = tmp.path / "a/birefnet-lite.onnx", b = tmp.path / "b/birefnet-lite.onnx";
  fs::create_directories(a.parent_path());
  fs::create_directories(b.parent_path());
  ASSERT_TRUE(test::make_model("gpu_patterns", a));
  fs::copy_file(a, b);
  const auto when = fs::last_write_time(a);
  // The copied file gets the original's time, so name, size and time all agree and only the file's
  // identity on disk can tell the two apart.
  fs::last_write_time(b, when);
  const auto copy_a = copy_name(a), copy_b = copy_name(b);
  ASSERT_TRUE(copy_a && copy_b);
  EXPECT_NE(*copy_a, *copy_b);
  // Each keeps its copy: making one does not remove the other's.
  const fs::path cache = tmp.path / "cache";
  const auto made_a = patch_model(a, cache), made_b = patch_model(b, cache);
  // The second call must not take the first model's copy for an outdated one of its own, though
  // both names start with the same model name.
  ASSERT_TRUE(made_a && made_b);
  EXPECT_TRUE(fs::exists(*made_a));
  EXPECT_TRUE(fs::exists(*made_b));
}

TEST(PatchModel, CopyComputesTheSameAndIsReused) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("gpu_patterns", model));
  fs::path cache = tmp.path / "cache/models";
  fs::create_directories(cache);
  // Two leftovers to tell apart: a finished copy under the p1 prefix, which the call removes, and
  // a .tmp file, which it leaves alone.
  write_file(cache / "birefnet-lite-p1-5-6.onnx", "old");
  write_file(cache / "birefnet-lite-p2-5-6.onnx.tmp", "left");

  auto copy = patch_model(model, cache);
  ASSERT_TRUE(copy);
  struct stat st;
  ASSERT_EQ(stat(model.c_str(), &st), 0);
  // The name carries the source's size, its modification time in whole milliseconds (1.5 s becomes
  // 1500), its device and its inode. A source that differs in one of these gets another name, and
  // so a new copy.
  std::string expect =
      "birefnet-lite-p2-" + std::to_string(fs::file_size(model)) + "-" +
      std::to_string(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000) + "-" +
      std::to_string(uint64_t(st.st_dev)) + "-" + std::to_string(uint64_t(st.st_ino)) + ".onnx";
  EXPECT_EQ(copy->filename(), expect);
  EXPECT_FALSE(fs::exists(cache / "birefnet-lite-p1-5-6.onnx"));
  EXPECT_TRUE(fs::exists(cache / "birefnet-lite-p2-5-6.onnx.tmp"));
  // The folder was made beforehand with default permissions, so patch_model itself has to narrow
  // an existing folder to its owner. The mask drops the file type bits from st_mode.
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::vector<float> x = ramp(14 * 2 * 3);
  auto a = test::run_cpu(model, "input_image", {1, 14, 2, 3}, x);
  auto b = test::run_cpu(*copy, "input_image", {1, 14, 2, 3}, x);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  expect_near(*a, *b);

  // The second call returns the copy without reading the model.
  write_file(*copy, "marker");
  // The marker is not a model, so getting the same path back with the marker intact shows that the
  // name alone decides reuse.
  EXPECT_EQ(patch_model(model, cache), copy);
  EXPECT_EQ(read_file(*copy), "marker");
  // A copy in a folder others can write into is not trusted.
  fs::permissions(cache, fs::perms::all);
  // The call fails although a copy with the right name is there; it does not narrow the folder
  // again and carry on.
  EXPECT_FALSE(patch_model(model, cache));
}

TEST(PatchModel, ConcurrentWritersPublishOneWholeCopy) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("gpu_patterns", model));
  fs::path cache = tmp.path / "cache";
  // Sized before the threads start, so each thread writes its own slot without a lock and no slot
  // moves. The cache folder does not exist yet, so the writers also race to create it.
  std::vector<std::optional<fs::path>> got(6);
  std::vector<std::thread> writers;
  for (size_t i = 0; i < got.size(); ++i)
    writers.emplace_back([&, i] {
      got[i] = patch_model(model, cache);
      // The returned copy is whole whenever its caller opens it.
      if (got[i]) {
        // Other writers may still be publishing the same path at this moment, so a file filled in
        // place could be caught half written here.
        EXPECT_TRUE(index_model(read_file(*got[i])));
      }
    });
  // The slots may be read only after the joins.
  for (auto& t : writers) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, *got[0]);
  }
  size_t entries = 0;
  for (auto it = fs::directory_iterator(cache); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST(PatchModel, NothingToRewriteOrBrokenWritesNothing) {
  TempDir tmp;
  fs::path model = tmp.path / "birefnet-lite.onnx";
  ASSERT_TRUE(test::make_model("plain", model));
  fs::path cache = tmp.path / "cache";
  EXPECT_FALSE(patch_model(model, cache));
  // The folder is created only once there is something to write, so a model without matches leaves
  // no trace.
  EXPECT_FALSE(fs::exists(cache));
  // Field 7 is the graph, 3 bytes long, and inside it field 1 is a node of one byte, 0x0b. Both
  // outer levels parse, so the fault shows only when the node's own fields are read.
  write_file(model, Bytes("\x3a\x03\x0a\x01\x0b", 5));  // a group inside a node
  EXPECT_FALSE(patch_model(model, cache));
  EXPECT_FALSE(patch_model(tmp.path / "missing.onnx", cache));
}

TEST(OutputRule, OnlySymbolicShapesAreDropped) {
  TempDir tmp;
  fs::path sym = tmp.path / "a.onnx", fixed = tmp.path / "b.onnx";
  ASSERT_TRUE(test::make_model("gpu_patterns", sym));
  ASSERT_TRUE(test::make_model("sampling", fixed, {"2", "2", "2"}));
  auto a = index_model(read_file(sym));
  auto b = index_model(read_file(fixed));
  rewrite_graph(*a);
  rewrite_graph(*b);
  // Field 12 of the graph is its output. If none were found, out_pos would stay 0 and the ASSERT
  // on the replacements is there to stop the test.
  size_t out_pos = 0;
  for (size_t i = 0; i < a->graph_fields.size(); ++i)
    if (a->graph_fields[i].number == 12) out_pos = i;
  ASSERT_TRUE(a->replacements.count(out_pos));
  // What remains is the name y and a tensor type with element type 1, FLOAT; the shape field is
  // left out entirely.
  Bytes expect =
      bytes_field(12, bytes_field(1, "y") + bytes_field(2, bytes_field(1, varint_field1(1))));
  EXPECT_EQ(a->replacements[out_pos], expect);
  // The fixed output shape stays, and the chain of 2 * 2 * 2 = 8 elements is within the default
  // budget, so nothing at all is replaced.
  EXPECT_TRUE(b->replacements.empty());
}

}  // namespace
}  // namespace quenlory::ai
