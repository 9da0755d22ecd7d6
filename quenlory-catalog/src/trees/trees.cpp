// The folder tree under the import roots and the year, month and day tree,
// each built from the per-folder or per-day counts of photos outside the trash.
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "text_util.h"

namespace quenlory {

namespace tree {

namespace {

// Indexed by month minus one; day labels use the first three letters.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// A path made up of slashes alone becomes empty.
std::string_view trim_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// "/a/b/" gives "b". When nothing is left after trimming, as for "/", the input itself is the
// name.
std::string last_piece(std::string_view s) {
  std::string_view t = trim_slashes(s);
  const size_t at = t.rfind('/');
  auto piece = at == std::string_view::npos ? t : t.substr(at + 1);
  return std::string(piece.empty() ? s : piece);
}

// Finds the node by its full path or appends it. The reference holds only until the same vector
// grows again, so use it before adding a sibling.
FolderTree& child(std::vector<FolderTree>& nodes, const std::string& path, std::string_view name) {
  for (auto& n : nodes) {
    if (n.path == path) return n;
  }
  nodes.push_back({path, std::string(name), {}, 0});
  return nodes.back();
}

// True when cutting s at byte i does not split a UTF-8 character; the end of the text counts as a
// boundary.
bool on_boundary(std::string_view s, size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// An unsigned number with an optional leading "+"; none when unreadable.
std::optional<unsigned> read_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

// Sorts every level by lower-cased name. Names that differ only in case keep the order they came
// in.
void sort(std::vector<FolderTree>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const FolderTree& a, const FolderTree& b) {
    return text::to_lower(a.name) < text::to_lower(b.name);
  });
  for (auto& n : nodes) sort(n.children);
}

// Adds the count of each folder to its root and to every node on the way down, so a node shows the
// total of its subtree. With root "/p", "/p/a" holding 2 and "/p/a/b" holding 3, the nodes p and a
// show 5 and b shows 3.
std::vector<FolderTree> build_folder_tree(
    const std::vector<std::string>& roots,
    const std::vector<std::pair<std::string, std::int64_t>>& folders) {
  std::vector<FolderTree> top;
  for (const auto& [folder, count] : folders) {
    std::string root;
    bool found = false;
    for (const auto& r : roots) {
      const auto t = trim_slashes(r);
      // The added slash keeps "/photos2" from matching the root "/photos". With nested roots the
      // longest match wins.
      const bool match = folder == t || folder.starts_with(std::string(t) + "/");
      if (match && (!found || t.size() > root.size())) {
        root = std::string(t);
        found = true;
      }
    }
    // A folder outside the roots becomes a top node of its own, with nothing left to descend into.
    if (!found) root = folder;
    FolderTree* node = &child(top, root, last_piece(root));
    node->count += count;
    std::string_view rest = std::string_view(folder).substr(root.size());
    size_t start = 0;
    while (start <= rest.size()) {
      // Below a root, rest starts with a slash, so "/a/b" splits into an empty piece, which is
      // skipped, then "a" and "b". Without a further slash the count passed to substr is oversized
      // and is cut at the end of the text.
      const size_t slash = rest.find('/', start);
      const auto piece = rest.substr(start, slash - start);
      if (!piece.empty()) {
        node = &child(node->children, node->path + "/" + std::string(piece), piece);
        node->count += count;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  sort(top);
  return top;
}

// A day is compared just with the last year and month added, so days of one month must be adjacent
// in the input, as the sorted list from day_counts is. Otherwise the same year or month would
// appear twice.
std::vector<DateNode> build_date_tree(
    const std::vector<std::pair<std::string, std::int64_t>>& days) {
  std::vector<DateNode> years;
  for (const auto& [day, count] : days) {
    // Needs at least a year and a month, as in "2024-03", and no character split by the cuts
    // below; other entries are skipped.
    if (day.size() < 7 || !on_boundary(day, 4) || !on_boundary(day, 5) || !on_boundary(day, 7))
      continue;
    const std::string year = day.substr(0, 4);
    const std::string mm = day.substr(5, 2);
    // An unreadable month counts as 1 and the rest is held to 1 to 12, which keeps the kMonths
    // index in range. The month key still uses the original text.
    const unsigned month = std::clamp(read_unsigned(mm).value_or(1), 1u, 12u);
    // Without a readable day part the label says 1, while the node's key stays the full text.
    unsigned d = 1;
    if (day.size() >= 10 && on_boundary(day, 8) && on_boundary(day, 10)) {
      d = read_unsigned(std::string_view(day).substr(8, 2)).value_or(1);
    }
    if (years.empty() || years.back().key != year) years.push_back({year, year, 0, {}});
    auto& y = years.back();
    y.count += count;
    const std::string month_key = year + "-" + mm;
    const std::string name = kMonths[month - 1];
    if (y.children.empty() || y.children.back().key != month_key)
      y.children.push_back({month_key, name, 0, {}});
    auto& m = y.children.back();
    m.count += count;
    // "2024-03-09" ends up under "2024" and "March" with the label "Mar 9", as the number drops
    // its leading zero.
    m.children.push_back({day, name.substr(0, 3) + " " + std::to_string(d), count, {}});
  }
  return years;
}

}  // namespace tree

Result<std::vector<FolderTree>, CatalogError> Catalog::folder_tree() {
  std::vector<std::string> roots;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(conn.get(), "SELECT path FROM root"));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      CATALOG_TRY(p, st.text(0));
      roots.push_back(std::move(p));
    }
  }
  CATALOG_TRY(list, folders());
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  // The paths are moved out, since list is not used again.
  for (auto& f : list) pairs.emplace_back(std::move(f.path), f.count);
  return tree::build_folder_tree(roots, pairs);
}

// Days come newest first, which also sets the order of the date tree. Photos whose day is NULL or
// empty go into undated, so the two queries split the photos outside the trash without overlap.
Result<DayCounts, CatalogError> Catalog::day_counts() {
  sqlite3* db = conn.get();
  DayCounts out;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(db,
                                       "SELECT day, COUNT(*) FROM photo WHERE trashed = 0 AND day "
                                       "IS NOT NULL AND day != '' GROUP BY day ORDER BY day DESC"));
    while (true) {
      CATALOG_TRY(row, st.step());
      if (!row) break;
      auto day = st.text(0);
      auto n = st.int64(1);
      if (day && n) out.days.emplace_back(std::move(day).value(), *n);
    }
  }
  CATALOG_TRY(undated, sql::query_int(db,
                                      "SELECT COUNT(*) FROM photo WHERE trashed = 0 AND (day IS "
                                      "NULL OR day = '')"));
  out.undated = undated;
  return out;
}

}  // namespace quenlory
