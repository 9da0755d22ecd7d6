// Duplicate detection among master photos: byte-identical files narrowed by
// their quick hash, then look-alike pictures linked by close difference
// hashes, with the member to keep of every group.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_set>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace quenlory {

namespace dups {

namespace {

// Finds groups of duplicate photos in two passes and picks the member to keep in each. Rows with
// equal quick hashes are compared byte by byte; then the remaining rows, with one kept member per
// exact group, are linked when their difference hashes differ in at most kNearBits bits. Linked
// rows are merged with a union-find over candidate indexes. The rows must arrive in id order, as
// duplicate_groups reads them, for the groups to list their ids in order.
constexpr int kNearBits = 5;
constexpr double kAspectTolerance = 0.1;
constexpr size_t kChunk = 65536;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Accepts exactly 16 hexadecimal digits in either case, four bits each, highest first:
// "00000000000000ff" gives 255. Other text counts as no hash.
std::optional<std::uint64_t> read_dhash(const std::optional<std::string>& text) {
  if (!text || text->size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : *text) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

// A height of 0 is taken as 1, which avoids a division by zero.
double ratio(const DupRow& r) {
  return static_cast<double>(r.width) / std::max<double>(r.height, 1.0);
}

// Returns the root of a set and shortens the path on the way by pointing visited entries at their
// grandparents.
std::size_t find(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

// Reads both files in step and needs equal read lengths; two reads of 0 mean that both ended
// together. A file that cannot be opened or read makes the result false, so it does not enter an
// exact group.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  Fd fa{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
  Fd fb{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fa.fd < 0 || fb.fd < 0) return false;
  std::vector<char> ba(kChunk), bb(kChunk);
  while (true) {
    const ssize_t na = ::read(fa.fd, ba.data(), kChunk);
    const ssize_t nb = ::read(fb.fd, bb.data(), kChunk);
    if (na < 0 || nb < 0 || na != nb) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    if (na == 0) return true;
  }
}

// Tuples compare field by field, so a later field matters only when all earlier ones tie: edited
// outranks rating, and rating outranks pixel count. The negated fields prefer the smaller value:
// added times 100 and 200 become -100 and -200, so the earlier photo wins. No rows give 0.
std::int64_t best(const std::vector<std::reference_wrapper<const DupRow>>& rows) {
  auto key = [](const DupRow& r) {
    return std::make_tuple(r.edited, r.rating, r.favorite, r.is_raw,
                           std::uint64_t(r.width) * std::uint64_t(r.height), r.bytes, -r.added,
                           -r.id);
  };
  const DupRow* top = nullptr;
  for (const DupRow& r : rows) {
    if (!top || key(r) > key(*top)) top = &r;
  }
  return top ? top->id : 0;
}

std::vector<DupGroup> group(const std::vector<DupRow>& rows) {
  std::vector<DupGroup> out;
  std::unordered_set<std::int64_t> copies;
  std::map<std::string, std::vector<const DupRow*>> buckets;
  for (const auto& r : rows) {
    if (!r.hash.empty()) buckets[r.hash].push_back(&r);
  }
  for (const auto& [hash, bucket] : buckets) {
    if (bucket.size() < 2) continue;
    std::vector<std::vector<const DupRow*>> sets;
    for (const auto* r : bucket) {
      bool joined = false;
      for (auto& s : sets) {
        // Byte equality is transitive, so comparing with the first member of a set is enough.
        if (same_bytes(s.front()->path, r->path)) {
          s.push_back(r);
          joined = true;
          break;
        }
      }
      if (!joined) sets.push_back({r});
    }
    for (const auto& s : sets) {
      if (s.size() < 2) continue;
      DupGroup g;
      std::vector<std::reference_wrapper<const DupRow>> refs;
      for (const auto* r : s) {
        g.ids.push_back(r->id);
        refs.emplace_back(*r);
      }
      g.best = best(refs);
      for (auto id : g.ids) {
        // Only the kept member goes on to the look-alike pass, so an exact group can still be
        // linked to similar pictures through it.
        if (id != g.best) copies.insert(id);
      }
      out.push_back(std::move(g));
    }
  }

  std::vector<const DupRow*> cands;
  std::vector<std::uint64_t> hashes;
  for (const auto& r : rows) {
    if (copies.count(r.id)) continue;
    auto h = read_dhash(r.dhash);
    if (!h) continue;
    const int bits = std::popcount(*h);
    // Hashes with very few or very many set bits are close to each other by that alone: two with 2
    // set bits each differ in at most 4, which is within kNearBits.
    if (bits < 6 || bits > 58) continue;
    cands.push_back(&r);
    hashes.push_back(*h);
  }
  const size_t n = cands.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  // Links chain: if A links to B and B to C, all three form one group even when A and C are more
  // than 5 bits apart.
  auto link = [&](size_t i, size_t j) {
    if (std::popcount(hashes[i] ^ hashes[j]) > kNearBits) return;
    const DupRow& a = *cands[i];
    const DupRow& b = *cands[j];
    if (a.is_video != b.is_video) return;
    // Ratios of 1.5 and 1.6 give about 0.06 and pass; 1.5 and 1.33 give about 0.13 and do not. The
    // lower bound on the divisor covers a width of 0.
    if (std::abs(ratio(a) / std::max(ratio(b), 1e-6) - 1.0) >= kAspectTolerance) return;
    if (a.stack && b.stack && *a.stack == *b.stack) return;
    const auto ra = find(parent, i), rb = find(parent, j);
    // The lower index becomes the root, so a root is the first candidate of its set.
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  };
  // Two hashes at most 5 bits apart agree on at least one of 6 blocks of
  // bits, so only pairs that share a block value are tested, each once: in
  // the first block they share. The links are those of testing every pair.
  constexpr int kBlocks = kNearBits + 1;
  // Bit offsets of the blocks, which are 11, 11, 11, 11, 10 and 10 bits wide and together cover
  // all 64 bits.
  constexpr int kShift[kBlocks + 1] = {0, 11, 22, 33, 44, 54, 64};
  auto block = [&](std::uint64_t h, int b) {
    const int width = kShift[b + 1] - kShift[b];
    return (h >> kShift[b]) & ((std::uint64_t{1} << width) - 1);
  };
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
    for (size_t i = 0; i < n; ++i) keyed[i] = {block(hashes[i], b), static_cast<std::uint32_t>(i)};
    // Sorting puts equal block values side by side, and lo to hi then spans one such run.
    std::sort(keyed.begin(), keyed.end());
    for (size_t lo = 0; lo < n;) {
      size_t hi = lo + 1;
      while (hi < n && keyed[hi].first == keyed[lo].first) ++hi;
      for (size_t x = lo; x < hi; ++x) {
        for (size_t y = x + 1; y < hi; ++y) {
          const size_t i = keyed[x].second, j = keyed[y].second;
          // A pair that agrees in blocks 0 and 3 is tested at b = 0 and skipped at b = 3.
          bool earlier = false;
          for (int e = 0; e < b && !earlier; ++e)
            earlier = block(hashes[i], e) == block(hashes[j], e);
          if (!earlier) link(i, j);
        }
      }
      lo = hi;
    }
  }
  // Components in order of their lowest member; members in id order.
  std::map<std::size_t, std::vector<std::size_t>> comps;
  // Indexes are added in ascending order, so the front of each list is its lowest member, which
  // the sort below relies on.
  for (size_t i = 0; i < n; ++i) comps[find(parent, i)].push_back(i);
  std::vector<std::vector<std::size_t>> ordered;
  for (auto& [root, members] : comps) {
    if (members.size() >= 2) ordered.push_back(std::move(members));
  }
  std::sort(ordered.begin(), ordered.end(), [&](const auto& x, const auto& y) {
    return cands[x.front()]->id < cands[y.front()]->id;
  });
  for (const auto& members : ordered) {
    DupGroup g;
    g.near = true;
    std::vector<std::reference_wrapper<const DupRow>> refs;
    for (auto i : members) {
      g.ids.push_back(cands[i]->id);
      refs.emplace_back(*cands[i]);
    }
    g.best = best(refs);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace dups

// Selects the same rows as duplicate_groups, narrowed to those that have no difference hash yet.
Result<std::vector<std::pair<std::int64_t, std::string>>, CatalogError> Catalog::missing_dhash() {
  CATALOG_TRY(st, sql::Stmt::prepare(conn.get(),
                                     "SELECT id, path FROM photo WHERE trashed = 0 AND copy_of IS "
                                     "NULL AND missing = 0 AND dhash IS NULL ORDER BY id"));
  std::vector<std::pair<std::int64_t, std::string>> out;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) return out;
    CATALOG_TRY(id, st.int64(0));
    CATALOG_TRY(p, st.text(1));
    out.emplace_back(id, std::move(p));
  }
}

// A column that cannot be read fails the whole call instead of dropping the row, so groups are not
// built from partial data.
Result<std::vector<DupGroup>, CatalogError> Catalog::duplicate_groups() {
  CATALOG_TRY(st,
              sql::Stmt::prepare(conn.get(),
                                 "SELECT id, path, kind, hash, dhash, width, height, bytes, "
                                 "edited, rating, favorite, added, stack FROM photo WHERE "
                                 "trashed = 0 AND copy_of IS NULL AND missing = 0 ORDER BY id"));
  std::vector<DupRow> rows;
  while (true) {
    CATALOG_TRY(row, st.step());
    if (!row) break;
    DupRow r;
    CATALOG_TRY(id, st.int64(0));
    CATALOG_TRY(p, st.text(1));
    CATALOG_TRY(kind, st.text(2));
    CATALOG_TRY(hash, st.text(3));
    CATALOG_TRY(dhash, st.opt_text(4));
    CATALOG_TRY(w, st.int64(5));
    CATALOG_TRY(h, st.int64(6));
    CATALOG_TRY(bytes, st.int64(7));
    CATALOG_TRY(edited, st.int64(8));
    CATALOG_TRY(rating, st.int64(9));
    CATALOG_TRY(favorite, st.int64(10));
    CATALOG_TRY(added, st.int64(11));
    CATALOG_TRY(stack, st.opt_int64(12));
    r.id = id;
    r.path = std::move(p);
    // Kinds other than "raw" and "video" leave both flags false.
    r.is_raw = kind == "raw";
    r.is_video = kind == "video";
    r.hash = std::move(hash);
    r.dhash = std::move(dhash);
    r.width = static_cast<std::uint32_t>(w);
    r.height = static_cast<std::uint32_t>(h);
    r.bytes = bytes;
    r.edited = edited != 0;
    r.rating = rating;
    r.favorite = favorite != 0;
    r.added = added;
    r.stack = stack;
    rows.push_back(std::move(r));
  }
  return dups::group(rows);
}

}  // namespace quenlory
