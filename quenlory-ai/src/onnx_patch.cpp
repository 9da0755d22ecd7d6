// Protobuf fields of ONNX files: reading the few messages the rewrite needs,
// indexing the graph, splicing new fields in, and the cached rewritten copy.
#include "ai/onnx_patch.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>

namespace quenlory::ai::onnx_patch {

namespace fs = std::filesystem;

namespace {

// Seven bits per byte, lowest group first, with the high bit set while more follow: AC 02 gives 44
// + (2 << 7) = 300. On success pos stands just past the number; nullopt means that the bytes ran
// out inside it.
std::optional<uint64_t> read_varint(std::string_view b, size_t& pos) {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos >= b.size()) return std::nullopt;
    uint8_t byte = static_cast<uint8_t>(b[pos++]);
    // Shifting a 64-bit value by 64 or more is undefined, so groups beyond that are read past but
    // add nothing.
    if (shift < 64) v |= uint64_t(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return v;
  }
}

// The inverse of read_varint: 300 becomes AC 02, and 0 still takes one byte.
void put_varint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Copies the bytes because tensor data may start at an odd offset, where a direct load would be
// misaligned. There is no range check: callers must know that sizeof(T) bytes remain at pos.
template <typename T>
T read_le(std::string_view b, size_t pos) {
  T v;
  std::memcpy(&v, b.data() + pos, sizeof(T));
  return v;
}

// Exponent 0 covers zeros and subnormals, 31 infinities and NaN. Otherwise the implicit leading
// bit is added: 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
double half_to_double(uint16_t h) {
  int exp = (h >> 10) & 0x1f;
  int mant = h & 0x3ff;
  double sign = (h & 0x8000) ? -1.0 : 1.0;
  if (exp == 0) return sign * std::ldexp(mant, -24);
  if (exp == 31) return mant ? std::nan("") : sign * INFINITY;
  return sign * std::ldexp(mant + 1024, exp - 25);
}

// Tensors whose message is longer than this are not decoded as constants, which keeps large
// weights out of the index.
constexpr size_t kMaxConstantBytes = 4096;
// Part of each copy's file name. It must be raised whenever the rewrite's output changes, or
// patch_model goes on returning copies made by the former rewrite.
constexpr int kRewriteVersion = 2;

}  // namespace

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    // The lead byte fixes the length; 0 marks a stray continuation byte or an impossible lead
    // byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xc0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Rejects sequences with a valid bit pattern but a forbidden value: overlong forms, surrogates
    // and anything above U+10FFFF. C0 80, for example, decodes to 0 in two bytes.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)))
      ok = false;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Only one byte is skipped, so a valid character right after a broken lead byte is kept.
      ++i;
    }
  }
  return out;
}

// Splits one message into its fields without descending into them. Offsets count from the start of
// b, not from start, so nested messages are read by passing a field's own range with the same b.
// One malformed field makes the whole result nullopt.
std::optional<std::vector<Field>> fields(std::string_view b, size_t start, size_t end) {
  std::vector<Field> out;
  size_t pos = start;
  while (pos < end) {
    if (pos >= b.size()) return std::nullopt;
    Field f;
    f.tag_start = pos;
    auto tag = read_varint(b, pos);
    if (!tag) return std::nullopt;
    f.number = *tag >> 3;
    f.wire = static_cast<uint8_t>(*tag & 7);
    switch (f.wire) {
      case 0: {
        f.start = pos;
        auto v = read_varint(b, pos);
        if (!v) return std::nullopt;
        f.value = *v;
        f.end = pos;
        break;
      }
      case 1:
        f.start = pos;
        f.end = pos + 8;
        break;
      case 2: {
        auto len = read_varint(b, pos);
        // Checking the length by itself first keeps pos + *len from wrapping round, which would
        // slip past the end check below.
        if (!len || *len > b.size()) return std::nullopt;
        f.start = pos;
        f.end = pos + *len;
        break;
      }
      case 5:
        f.start = pos;
        f.end = pos + 4;
        break;
      default:
        return std::nullopt;
    }
    // A nested field may lie within the file and still run past its own message, so both ends are
    // tested.
    if (f.end > end || f.end > b.size()) return std::nullopt;
    out.push_back(f);
    pos = f.end;
  }
  return out;
}

// Gives the tensor's name even when its numbers are not wanted: an element type other than int64
// (7) or an oversized message leaves the list empty, whereas malformed bytes give nullopt.
std::optional<std::pair<std::string, std::vector<int64_t>>> tensor_ints(std::string_view b,
                                                                        size_t start, size_t end) {
  auto fs = fields(b, start, end);
  if (!fs) return std::nullopt;
  std::string name;
  std::optional<uint64_t> type;
  for (const Field& f : *fs) {
    if (f.number == 8 && f.wire == 2) name = utf8_lossy(b.substr(f.start, f.end - f.start));
    if (f.number == 2 && f.wire == 0) type = f.value;
  }
  std::vector<int64_t> values;
  if (end - start <= kMaxConstantBytes && type == 7) {
    // A second pass, because the element type may be stored after the data.
    for (const Field& f : *fs) {
      if (f.number == 7 && f.wire == 0) {
        values.push_back(static_cast<int64_t>(f.value));
      } else if (f.number == 7 && f.wire == 2) {
        size_t pos = f.start;
        while (pos < f.end) {
          // Cutting the view at f.end stops a truncated number from reading on into the next
          // field.
          auto v = read_varint(b.substr(0, f.end), pos);
          if (!v) return std::nullopt;
          values.push_back(static_cast<int64_t>(*v));
        }
      } else if (f.number == 9 && f.wire == 2) {
        for (size_t p = f.start; p + 8 <= f.end; p += 8) values.push_back(read_le<int64_t>(b, p));
      }
    }
  }
  return std::pair{utf8_lossy(name), std::move(values)};
}

// Gives a value only if exactly one number is found. The dimensions are not looked at, so a
// one-element list counts as a scalar too. Floats (1), int64 (7) and half floats (10) are
// understood.
std::optional<double> tensor_scalar(std::string_view b, size_t start, size_t end) {
  if (end - start > kMaxConstantBytes) return std::nullopt;
  auto fs = fields(b, start, end);
  if (!fs) return std::nullopt;
  std::optional<uint64_t> type;
  for (const Field& f : *fs)
    if (f.number == 2 && f.wire == 0) {
      type = f.value;
      break;
    }
  if (!type) return std::nullopt;
  std::vector<double> nums;
  for (const Field& f : *fs) {
    if (f.number == 4 && *type == 1) {
      if (f.wire == 5) nums.push_back(read_le<float>(b, f.start));
      if (f.wire == 2)
        for (size_t p = f.start; p + 4 <= f.end; p += 4) nums.push_back(read_le<float>(b, p));
    } else if (f.number == 7 && *type == 7 && f.wire == 0) {
      nums.push_back(double(static_cast<int64_t>(f.value)));
    } else if (f.number == 9 && f.wire == 2) {
      if (*type == 1)
        for (size_t p = f.start; p + 4 <= f.end; p += 4) nums.push_back(read_le<float>(b, p));
      if (*type == 7)
        for (size_t p = f.start; p + 8 <= f.end; p += 8)
          nums.push_back(double(read_le<int64_t>(b, p)));
      if (*type == 10)
        for (size_t p = f.start; p + 2 <= f.end; p += 2)
          nums.push_back(half_to_double(read_le<uint16_t>(b, p)));
    }
  }
  if (nums.size() != 1) return std::nullopt;
  return nums[0];
}

// The key byte is field number * 8 + wire type, here 1 * 8 + 0.
Bytes varint_field1(uint64_t value) {
  Bytes out = "\x08";
  put_varint(out, value);
  return out;
}

Bytes bytes_field(uint32_t number, std::string_view bytes) {
  Bytes out;
  // The key is written as a single byte, so number must be at most 15: 15 * 8 + 2 is 122, while 16
  // * 8 + 2 is 130 and would set the continuation bit.
  out.push_back(static_cast<char>(number * 8 + 2));
  put_varint(out, bytes.size());
  out.append(bytes);
  return out;
}

// Builds a complete graph entry, key and length included, as write_model expects in a replacement.
// The attribute ranges are copied byte for byte, so model must be the same buffer they were
// indexed from and each range must include the field's key.
Bytes encode_node(std::string_view model, std::string_view op_type, std::string_view name,
                  const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  const std::vector<Range>& attributes) {
  Bytes body;
  for (const std::string& s : inputs) body += bytes_field(1, s);
  for (const std::string& s : outputs) body += bytes_field(2, s);
  body += bytes_field(3, name);
  body += bytes_field(4, op_type);
  for (const Range& r : attributes) body.append(model.substr(r.first, r.second - r.first));
  return bytes_field(1, body);
}

// Queues a one-dimensional int64 tensor in index.extra, which write_model appends to the graph,
// and returns the name by which a new node can take it as input. The counter keeps these names
// distinct within one index.
std::string add_int64_initializer(GraphIndex& index, const std::vector<int64_t>& values) {
  std::string name = "patch_sizes_" + std::to_string(index.counter++);
  Bytes raw(values.size() * 8, '\0');
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(&raw[i * 8], &values[i], 8);
  Bytes body = varint_field1(values.size());
  // Field 2 as a varint with value 7: the element type int64.
  body += "\x10\x07";
  body += bytes_field(8, name);
  body += bytes_field(9, raw);
  index.extra += bytes_field(5, body);
  return name;
}

namespace {

std::optional<Node> read_node(std::string_view b, const Field& field) {
  auto fs = fields(b, field.start, field.end);
  if (!fs) return std::nullopt;
  Node node;
  auto text = [&](const Field& f) { return utf8_lossy(b.substr(f.start, f.end - f.start)); };
  for (const Field& f : *fs) {
    if (f.number == 1) node.input.push_back(text(f));
    if (f.number == 2) node.output.push_back(text(f));
    if (f.number == 3) node.name = text(f);
    if (f.number == 4) node.op_type = text(f);
    if (f.number == 5) {
      // The range begins at the key, not the payload, so that encode_node can copy the attribute
      // whole.
      node.attribute.push_back({f.tag_start, f.end});
      auto attr = fields(b, f.start, f.end);
      if (!attr) return std::nullopt;
      // The name and the tensor are gathered separately and joined after the loop, since either
      // may come first.
      bool is_value = false;
      std::optional<Field> tensor;
      for (const Field& a : *attr) {
        if (a.number == 1) is_value = b.substr(a.start, a.end - a.start) == "value";
        if (a.number == 5) tensor = a;
      }
      if (is_value) node.value = tensor;
    }
  }
  return node;
}

// A one-element int64 tensor lands in both maps, so a lookup works whether a list or a single
// number is wanted. Tensors that could not be decoded leave no entry.
void store_constants(GraphIndex& index, const std::string& name, std::string_view b,
                     const Field& tensor, const std::vector<int64_t>& ints) {
  if (!ints.empty()) index.int_constants[name] = ints;
  if (auto s = tensor_scalar(b, tensor.start, tensor.end)) index.scalar_constants[name] = *s;
}

}  // namespace

// Takes over the bytes because the index refers to them by offset; index.data must stay unchanged
// as long as the fields are in use. Nullopt means that the file has no graph or could not be
// parsed.
std::optional<GraphIndex> index_model(Bytes data) {
  GraphIndex index;
  index.data = std::move(data);
  std::string_view b = index.data;
  auto top = fields(b, 0, b.size());
  if (!top) return std::nullopt;
  bool found = false;
  for (const Field& f : *top)
    if (f.number == 7 && f.wire == 2) {
      index.graph = f;
      found = true;
      break;
    }
  if (!found) return std::nullopt;
  auto gf = fields(b, index.graph.start, index.graph.end);
  if (!gf) return std::nullopt;
  index.graph_fields = *gf;
  for (size_t pos = 0; pos < gf->size(); ++pos) {
    const Field& f = (*gf)[pos];
    if (f.number == 1 && f.wire == 2) {
      auto node = read_node(b, f);
      if (!node) return std::nullopt;
      size_t i = index.nodes.size();
      // Links node number to position among the graph's fields, the key under which write_model
      // looks up replacements. The two differ as soon as other fields stand between nodes.
      index.node_fields.push_back(pos);
      for (const std::string& out : node->output) index.producers[out] = i;
      if (node->op_type == "Constant" && node->value && !node->output.empty()) {
        // An undecodable Constant node is just left out of the maps, while a malformed initializer
        // below fails the whole index.
        if (auto ints = tensor_ints(b, node->value->start, node->value->end))
          store_constants(index, node->output[0], b, *node->value, ints->second);
      }
      index.nodes.push_back(std::move(*node));
    } else if (f.number == 5 && f.wire == 2) {
      auto ints = tensor_ints(b, f.start, f.end);
      if (!ints) return std::nullopt;
      store_constants(index, ints->first, b, f, ints->second);
    }
  }
  return index;
}

// Copies the model byte for byte except for the replaced entries. A replacement must hold complete
// encoded fields; an empty one drops its entry. The graph is assembled first because its length
// prefix changes with its size.
Bytes write_model(const GraphIndex& index) {
  std::string_view b = index.data;
  Bytes graph;
  size_t pos = index.graph.start;
  for (size_t i = 0; i < index.graph_fields.size(); ++i) {
    auto it = index.replacements.find(i);
    if (it == index.replacements.end()) continue;
    const Field& f = index.graph_fields[i];
    graph.append(b.substr(pos, f.tag_start - pos));
    graph += it->second;
    // Moves past the old entry, so the next copy starts right after it. This relies on
    // graph_fields being in file order.
    pos = f.end;
  }
  graph.append(b.substr(pos, index.graph.end - pos));
  graph += index.extra;
  Bytes out(b.substr(0, index.graph.tag_start));
  out += bytes_field(7, graph);
  out.append(b.substr(index.graph.end));
  return out;
}

// Builds a name that changes with the file's size or modification time, so an edited model misses
// its former copy and is rewritten again.
std::optional<std::string> copy_name(const fs::path& model) {
  std::error_code ec;
  auto size = fs::file_size(model, ec);
  if (ec) return std::nullopt;
  struct stat st;
  if (stat(model.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  // Whole milliseconds: 5 s and 250,000,000 ns give 5250.
  int64_t ms = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  if (!model.has_filename()) return std::nullopt;
  std::string stem = utf8_lossy(model.stem().string());
  // The file's device and inode tell apart two models of one name, size and
  // time in different folders.
  return stem + "-p" + std::to_string(kRewriteVersion) + "-" + std::to_string(size) + "-" +
         std::to_string(ms) + "-" + std::to_string(uint64_t(st.st_dev)) + "-" +
         std::to_string(uint64_t(st.st_ino)) + ".onnx";
}

namespace {

// A folder that is ours and that no one else can write into.
bool is_safe_folder(const fs::path& dir) {
  // Uses lstat so that a symbolic link is judged as a link and fails the folder test, even if it
  // points to a suitable folder.
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 022) == 0;
}

// A folder we own and others cannot enter, made when missing.
bool make_private_folder(const fs::path& dir) {
  std::error_code ec;
  // The error is not examined here: if a parent is still missing, mkdir below fails. Parents get
  // default permissions; only the last folder is made private.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // An existing entry is no failure yet; the checks below decide whether it is a folder of this
  // user.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Writes through a temporary name of this writer's own, then renames.
bool publish(const fs::path& target, const Bytes& bytes) {
  std::random_device rd;
  fs::path tmp = target;
  tmp += "." + std::to_string(getpid()) + "-" + std::to_string(rd()) + ".tmp";
  // O_EXCL refuses a name that already exists, so two writers cannot share one temporary file.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // One write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
  // leaves done short and the file is discarded.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the final name on a
  // half-written file.
  bool ok = done == bytes.size() && fsync(fd) == 0;
  // close stands first in the condition so that it runs even when ok is already false.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), target.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

}  // namespace

// Returns the rewritten copy, reusing an existing one without reading the model. Nullopt covers
// both failure and a model with nothing to rewrite; the caller then keeps the original path.
std::optional<fs::path> patch_model(const fs::path& model, const fs::path& cache_dir) {
  auto name = copy_name(model);
  if (!name) return std::nullopt;
  fs::path copy = cache_dir / *name;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as an existing entry.
  if (fs::exists(fs::symlink_status(copy, ec))) {
    // Only a copy in a folder no one else can write into is trusted.
    if (is_safe_folder(cache_dir)) return copy;
    return std::nullopt;
  }

  std::ifstream in(model, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto index = index_model(std::move(data));
  if (!index) return std::nullopt;
  rewrite_graph(*index);
  if (index->replacements.empty()) return std::nullopt;
  Bytes out = write_model(*index);

  if (!make_private_folder(cache_dir)) return std::nullopt;
  // Stale copies go: those of an older rewrite, and older ones of this very
  // file. Current copies of other files of the same name stay, as another
  // process may be opening them.
  const std::string prefix = utf8_lossy(model.stem().string()) + "-p";
  const std::string current = prefix + std::to_string(kRewriteVersion) + "-";
  // Cuts from the second-last dash, leaving device and inode: m-p2-10-5250-66-77.onnx gives
  // -66-77.onnx.
  const std::string same_file = name->substr(name->rfind('-', name->rfind('-') - 1));
  const auto ends_with = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  for (fs::directory_iterator it(cache_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = utf8_lossy(it->path().filename().string());
    // With that name, m-p1-10-5250-66-78.onnx is stale by version and m-p2-10-4000-66-77.onnx by
    // file, while m-p2-10-5250-66-78.onnx stays.
    const bool stale = entry.rfind(current, 0) != 0 || ends_with(entry, same_file);
    // The copy's own name is left to the rename, which replaces it whole:
    // a concurrent writer may have published it already.
    if (entry.rfind(prefix, 0) == 0 && it->path().extension() == ".onnx" && entry != *name &&
        stale) {
      // A separate error code, so that a failed removal does not end the loop, which stops on ec.
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
  if (!publish(copy, out)) return std::nullopt;
  spdlog::default_logger()
      ->clone("quenlory_ai::onnx_patch")
      ->info("rewrote {} graph entries of {}", index->replacements.size(), model.string());
  return copy;
}

}  // namespace quenlory::ai::onnx_patch
