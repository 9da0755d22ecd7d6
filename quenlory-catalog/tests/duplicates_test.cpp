// Duplicate detection: byte-identical copies made with cp on an imported
// catalog, look-alike links from difference hashes, and the keep rule.
#include <bit>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "catalog/duplicates.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

using test::sh_quote;

// By default rows are square and equal in size, so only the hash and the fields a case sets decide
// the result.
DupRow row(std::int64_t id, const char* dhash, std::uint32_t w = 100, std::uint32_t h = 100) {
  DupRow r;
  r.id = id;
  r.dhash = dhash;
  r.width = w;
  r.height = h;
  return r;
}

// Prints each group as "near 1 2 best 1; ", so one string checks its kind, members, order and
// chosen photo.
std::string show(const std::vector<DupGroup>& groups) {
  std::string out;
  for (const auto& g : groups) {
    out += g.near ? "near" : "same";
    for (auto id : g.ids) out += " " + std::to_string(id);
    out += " best " + std::to_string(g.best) + "; ";
  }
  return out;
}

TEST(Duplicates, LookAlikeLinks) {
  // 0x00ff00ff00ff00ff has 32 bits set; flipping low bits keeps it usable.
  struct Case {
    std::vector<DupRow> rows;
    const char* expected;
  };
  // Takes the row by value, changes the copy and returns it, which lets one field be set inside an
  // initializer.
  auto with = [](DupRow r, auto f) {
    f(r);
    return r;
  };
  // The shape rule divides the earlier row's aspect ratio by the later one's and needs a result
  // less than 0.1 away from 1. With 1.0 first and 1.1 second that is 0.909, so they link; swapped
  // it is 1.1, which doesn't pass. Hashes that are all zero, too short or not hex never link,
  // upper-case digits are accepted, and photos in one stack are not paired.
  const Case cases[] = {
      {{row(1, "00ff00ff00ff00ff"), row(2, "00ff00ff00ff00f0"), row(3, "00ff00ff00ff0000")},
       "near 1 2 3 best 1; "},  // 4, 4 and 8 bits: one chain
      {{row(1, "00ff00ff00ff00ff"),
        with(row(2, "00ff00ff00ff00f8"), [](DupRow& r) { r.is_video = true; })},
       ""},
      {{row(1, "00ff00ff00ff00ff", 1000, 1000), row(2, "00ff00ff00ff00fc", 1100, 1000)},
       "near 1 2 best 2; "},
      {{row(1, "00ff00ff00ff00ff", 1100, 1000), row(2, "00ff00ff00ff00fc", 1000, 1000)}, ""},
      {{row(1, "0000000000000000"), row(2, "0000000000000000")}, ""},
      {{row(1, "00FF00FF00FF00FF"), row(2, "00ff00ff00ff00ff")}, "near 1 2 best 1; "},
      {{row(1, "00ff00ff00ff00ff"), row(2, "00ff00ff00ff00f"), row(3, "x0ff00ff00ff00ff")}, ""},
      {{with(row(1, "00ff00ff00ff00ff"), [](DupRow& r) { r.stack = 1; }),
        with(row(2, "00ff00ff00ff00ff"), [](DupRow& r) { r.stack = 1; })},
       ""},
      {{row(5, "00ff00ff00ff00ff"), row(6, "ff00ff00ff00ff00"), row(7, "00ff00ff00ff00fe"),
        row(8, "ff00ff00ff00ff01")},
       "near 5 7 best 5; near 6 8 best 6; "},
  };
  for (const auto& c : cases) EXPECT_EQ(show(dups::group(c.rows)), c.expected) << c.expected;
}

// Hashes a few bits around a handful of bases: the groups must be those of
// linking every pair by the rule, as a plain all-pairs reference finds them.
TEST(Duplicates, LinksAreThoseOfTestingEveryPair) {
  // The fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  std::vector<std::uint64_t> bases;
  for (int b = 0; b < 12; ++b) bases.push_back(rng() & 0x0fffffffffffffffULL);
  std::vector<DupRow> rows;
  std::vector<std::uint64_t> hashes;
  for (int i = 1; i <= 600; ++i) {
    std::uint64_t h = bases[rng() % bases.size()];
    // Up to four flips per row put two rows of one base as far as eight bits apart. Some pairs
    // thus miss the five-bit limit and can meet only through a third row.
    for (int f = static_cast<int>(rng() % 5); f > 0; --f) h ^= std::uint64_t{1} << (rng() % 64);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    // Widths from 100 to 119 at height 100 spread the aspect ratios enough for the shape rule to
    // reject some pairs with close hashes.
    rows.push_back(row(i, hex, 100 + static_cast<std::uint32_t>(rng() % 20), 100));
    hashes.push_back(h);
  }
  std::vector<size_t> parent(rows.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the root of a row's set and shortens the path on the way, so later lookups are quick.
  std::function<size_t(size_t)> root = [&](size_t i) {
    return parent[i] == i ? i : parent[i] = root(parent[i]);
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) {
      // The lower index goes on top, since the ratio test isn't symmetric: 100 over 110 passes,
      // 110 over 100 doesn't.
      const double ri = rows[i].width / 100.0, rj = rows[j].width / 100.0;
      // Joining under the smaller root keeps each set's root at its lowest index, so the ordered
      // map below lists sets by their first member.
      if (std::popcount(hashes[i] ^ hashes[j]) <= 5 && std::abs(ri / rj - 1.0) < 0.1)
        parent[std::max(root(i), root(j))] = std::min(root(i), root(j));
    }
  }
  std::map<size_t, std::vector<std::int64_t>> comps;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Nearly empty or nearly full hashes say too little about a picture, so rows outside 6 to 58
    // set bits are left out of the expected groups.
    const int bits = std::popcount(hashes[i]);
    if (bits >= 6 && bits <= 58) comps[root(i)].push_back(rows[i].id);
  }
  std::vector<std::vector<std::int64_t>> expected;
  for (auto& [r, ids] : comps) {
    if (ids.size() >= 2) expected.push_back(ids);
  }
  std::vector<std::vector<std::int64_t>> got;
  for (const auto& g : dups::group(rows)) got.push_back(g.ids);
  // Guards against a comparison that would pass because hardly anything was linked.
  EXPECT_GT(expected.size(), 3u);
  EXPECT_EQ(got, expected);
}

// Each step gives the current loser one advantage that outranks all set before it, so the pick
// flips every time. From weakest to strongest: lower id, earlier added, more bytes, more pixels,
// raw, favorite, rating, edited.
TEST(Duplicates, KeepRule) {
  auto pick = [](std::vector<DupRow> rows) {
    // The references point into the lambda's own copy of the rows, which lives until best has
    // returned.
    std::vector<std::reference_wrapper<const DupRow>> refs(rows.begin(), rows.end());
    return dups::best(refs);
  };
  DupRow a, b;
  a.id = 1, b.id = 2;
  a.added = b.added = 10;
  EXPECT_EQ(pick({a, b}), 1);
  b.added = 5;
  EXPECT_EQ(pick({a, b}), 2);
  a.bytes = 100;
  EXPECT_EQ(pick({a, b}), 1);
  b.width = b.height = 10;
  EXPECT_EQ(pick({a, b}), 2);
  a.is_raw = true;
  EXPECT_EQ(pick({a, b}), 1);
  b.favorite = true;
  EXPECT_EQ(pick({a, b}), 2);
  a.rating = 1;
  EXPECT_EQ(pick({a, b}), 1);
  b.edited = true;
  EXPECT_EQ(pick({a, b}), 2);
  // With no rows there is no photo to keep, and the result is 0.
  EXPECT_EQ(pick({}), 0);
  EXPECT_EQ(pick({a}), 1);
}

class DuplicatesTest : public test::LibraryTest {};

TEST_F(DuplicatesTest, SameFilesAndLookAlikesFromTheCatalog) {
  // Noise pictures are larger than the 64 KiB the quick hash reads.
  const auto p = photos / "p.png";
  test::run("convert -size 200x200 xc: +noise Random " + sh_quote(p.string()));
  ASSERT_GT(std::filesystem::file_size(p), 70000u);
  for (const char* copy : {"q.png", "r.png", "s.png"})
    test::run("cp " + sh_quote(p.string()) + " " + sh_quote((photos / copy).string()));
  {
    // Flips one bit at offset 70000, past the 65536 bytes that are hashed. s.png keeps the size
    // and hash of the others but not their bytes.
    std::fstream f(photos / "s.png", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(70000);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 1);
    // Reading moved the position on by one, and a file stream must be repositioned between a read
    // and a write.
    f.seekp(70000);
    f.write(&c, 1);
  }
  const auto t = picture("t.jpg");
  const auto u = picture("u.jpg", "64x48", "blue");
  const auto ids = import({p, photos / "q.png", photos / "r.png", photos / "s.png", t, u});
  ASSERT_EQ(ids.size(), 6u);
  // All four share one hash, so only a comparison of the full contents can keep s.png out of the
  // group.
  EXPECT_EQ(q("SELECT COUNT(DISTINCT hash) FROM photo WHERE id <= 4"), "1");

  auto missing = cat->missing_dhash();
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 6u);
  q("UPDATE photo SET edited = 1 WHERE id = 1;"
    "UPDATE photo SET dhash = '00ff00ff00ff00ff' WHERE id IN (1, 2);"
    "UPDATE photo SET dhash = '00ff00ff00ff00f0', width = 200, height = 200 WHERE id = 5;"
    "UPDATE photo SET dhash = 'not a hash' WHERE id = 6;");
  ASSERT_TRUE(cat->create_virtual_copy(5));
  // Only 3 and 4 still lack a hash: the unusable text on 6 counts as present, and the virtual copy
  // of 5 adds nothing.
  EXPECT_EQ(cat->missing_dhash()->size(), 2u);

  auto groups = cat->duplicate_groups();
  ASSERT_TRUE(groups) << groups.error().text();
  // Photo 3 has no difference hash but joins by its bytes. Photo 2 matches 5 as well, yet the near
  // group names only 1, the best of the identical files. Photo 1 wins both groups because it is
  // edited.
  EXPECT_EQ(show(*groups), "same 1 2 3 best 1; near 1 5 best 1; ");

  q("UPDATE photo SET trashed = 1 WHERE id = 1");
  // A trashed photo drops out, so 2 now speaks for the identical files. It ties with 5 on pixels
  // and wins with the larger file.
  EXPECT_EQ(show(*cat->duplicate_groups()), "same 2 3 best 2; near 2 5 best 2; ");
}

TEST(Duplicates, SameBytes) {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
  // literal.
  char tpl[] = "/tmp/quenlory-dups-XXXXXX";
  const std::filesystem::path d = mkdtemp(tpl);
  test::write_file(d / "a", std::string(200000, 'a'));
  test::write_file(d / "b", std::string(200000, 'a'));
  test::write_file(d / "c", std::string(200001, 'a'));
  test::write_file(d / "e", "");
  test::write_file(d / "f", "");
  EXPECT_TRUE(dups::same_bytes(d / "a", d / "b"));
  EXPECT_FALSE(dups::same_bytes(d / "a", d / "c"));
  EXPECT_TRUE(dups::same_bytes(d / "e", d / "f"));
  // A file that can't be opened counts as different, so a vanished photo is never reported as a
  // duplicate.
  EXPECT_FALSE(dups::same_bytes(d / "a", d / "missing"));
  std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace quenlory
