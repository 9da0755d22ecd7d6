// An import run: the photo files of the sources, where copies go, and the
// copy or move into the destination before the catalog import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "catalog/catalog.h"
#include "platform/unique_path.h"
#include "ui/dialogs/import/import_sheet.h"

namespace quenlory::import_ui {
namespace {

namespace fs = std::filesystem;

// Carries an import from the given paths to rows in the catalog. photo_files expands folders and
// keeps files of a supported kind; run_import then passes them on as they are, or first moves or
// copies each one into the destination under a reserved name. The catalog import comes last and
// sees only the final paths. A failure on the way ends the run and returns its text in place of a
// report. No state is kept between runs, and the work blocks its caller.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = uint8_t(s[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte such as 0x80 matches no case and gives 0, which is rejected.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is checked before the loop reads the following bytes, so a sequence cut off at
    // the end fails without reading past it.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

void walk(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  // An error partway through keeps the entries read so far; only a folder that gave nothing is
  // left here.
  if (ec && entries.empty()) return;
  // Directory order depends on the file system, so sorting makes the import order and the numbered
  // names repeatable.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& e : entries) {
    std::error_code sec;
    const bool link = fs::is_symlink(fs::symlink_status(e, sec));
    const fs::file_status st = fs::status(e, sec);
    if (sec) continue;
    if (fs::is_directory(st)) {
      // Linked folders are not entered, since a link to a parent would recurse without end. Linked
      // files are still taken, because status follows the link.
      if (!link) walk(e, out);
    } else if (fs::is_regular_file(st)) {
      out.push_back(e);
    }
  }
}

// Stem and ".ext" of a file name as the copy names use them.
std::pair<std::string, std::string> name_parts(const fs::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  // "a.b.jpg" gives "a.b" and "jpg", the extension without its dot; a name whose only dot comes
  // first is all stem.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string ext = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot + 1);
  // Names are built from valid UTF-8 only, so an unreadable stem becomes "photo" and an unreadable
  // extension is dropped.
  if (name.empty() || !valid_utf8(stem)) stem = "photo";
  if (!valid_utf8(ext)) ext.clear();
  return {stem, ext};
}

std::string error_text(int e) { return std::strerror(e); }

// Copies into a hidden temporary beside `target`, flushes it and renames it
// over the reserved target; on failure neither the copy nor the reservation
// stays.
std::optional<std::string> copy_into_place(const fs::path& source, const fs::path& target) {
  // The temporary lies in the target's own folder because rename cannot cross file systems.
  // mkostemp writes the chosen letters into temp itself, so later calls use the real name.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) return error_text(errno);
  // Only for use while out is open. The error number is passed in because close and unlink may
  // change errno; for the same reason callers save it before closing in.
  const auto fail = [&](int e) {
    ::close(out);
    ::unlink(temp.c_str());
    return std::optional<std::string>(error_text(e));
  };
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno);
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(in);
      return fail(e);
    }
    // write may take fewer bytes than asked, so the loop goes on from done: if 40000 of 65536 are
    // written, the next call gets the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(in);
        return fail(e);
      }
      done += w;
    }
  }
  ::close(in);
  ::fchmod(out, 0644);
  // The data is flushed before the rename, so the final name does not come to stand for contents
  // that never reached the disk.
  if (::fsync(out) != 0) return fail(errno);
  // close can report a late write error. The descriptor must not be closed again after this, so
  // fail is no longer used.
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return error_text(e);
  }
  // Replaces the reserved file in one step, so the target name never shows a half-written copy.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return error_text(e);
  }
  return std::nullopt;
}

}  // namespace

// True when a part of a path is DCIM in upper or lower case, as in /media/card/dcim/100, or when a
// given folder has DCIM directly inside. Folders deeper down are not searched.
bool looks_like_card(const std::vector<fs::path>& paths) {
  for (const fs::path& p : paths) {
    for (const fs::path& part : p) {
      std::string s = part.string();
      for (char& c : s) c = char(std::toupper(uint8_t(c)));
      if (s == "DCIM") return true;
    }
    if (is_dir(p / "DCIM")) return true;
  }
  return false;
}

std::vector<fs::path> photo_files(const std::vector<fs::path>& sources) {
  std::vector<fs::path> all;
  for (const fs::path& s : sources) {
    if (is_dir(s))
      walk(s, all);
    else
      all.push_back(s);
  }
  std::vector<fs::path> out;
  // Drops repeats, such as a file given by itself and again through its folder, and keeps the
  // first position. Paths are compared as written, not resolved.
  std::set<fs::path> kept;
  for (const fs::path& p : all) {
    const std::string name = p.filename().string();
    if (name.empty() || name[0] == '.') continue;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = name.substr(dot + 1);
    if (!valid_utf8(ext) || !kind_for_ext(ext)) continue;
    if (!kept.insert(p).second) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<std::pair<fs::path, fs::path>> plan_copies(const std::vector<fs::path>& files,
                                                       const fs::path& destination) {
  std::vector<std::pair<fs::path, fs::path>> plan;
  // Names already given out in this plan, which do not exist on disk yet. Two files called a.jpg
  // from different folders become a.jpg and a-2.jpg.
  std::set<fs::path> taken;
  for (const fs::path& f : files) {
    const auto [stem, ext] = name_parts(f);
    const std::string dot_ext = ext.empty() ? "" : "." + ext;
    for (unsigned n = 1;; ++n) {
      const std::string name = n == 1 ? stem + dot_ext : stem + "-" + std::to_string(n) + dot_ext;
      const fs::path candidate = destination / name;
      std::error_code ec;
      // symlink_status looks at the link itself, so a link with a missing target still counts as
      // an occupied name.
      const bool exists = fs::exists(fs::symlink_status(candidate, ec));
      if (!exists && !taken.count(candidate)) {
        taken.insert(candidate);
        plan.emplace_back(f, candidate);
        break;
      }
    }
  }
  return plan;
}

ImportResult run_import(const fs::path& catalog_path, const std::vector<fs::path>& sources,
                        uint8_t mode, const std::optional<fs::path>& destination) {
  auto opened = Catalog::open(catalog_path);
  if (!opened) return opened.error().text();
  Catalog& catalog = *opened;
  std::vector<fs::path> files = photo_files(sources);
  // Files that stay where they are need no destination, so this comes before the check for one.
  if (mode == kNoMode || mode == kLeaveInPlace) {
    auto r = catalog.import_files(files);
    if (!r) return r.error().text();
    return *r;
  }
  if (!destination) return std::string("Choose where the copies go.");
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(*destination, ec);
  if (ec) return ec.message();
  uint64_t left_in_place = 0;
  if (mode == kMove) {
    // A catalogued file keeps its row, edits and albums: it is not moved.
    auto known = catalog.cataloged_paths();
    if (!known) return known.error().text();
    std::vector<fs::path> movable;
    for (const fs::path& f : files) {
      std::error_code cec;
      const fs::path canon = fs::weakly_canonical(f, cec);
      // Looks up the path as written and its resolved form, so a catalogued file reached through a
      // link is recognised too. If resolving fails, only the written form counts.
      if (known->count(f.string()) || (!cec && known->count(canon.string())))
        ++left_in_place;
      else
        movable.push_back(f);
    }
    files = std::move(movable);
  }
  std::vector<fs::path> added_paths;
  for (const fs::path& source : files) {
    const auto [stem, ext] = name_parts(source);
    auto reserved = platform::reserve_unique_path(*destination, stem, ext);
    if (!reserved) return source.string() + ": " + reserved.error();
    const fs::path target = *reserved;
    // A rename is tried first as it moves no data. When it fails, for instance between two file
    // systems, the file is copied and the source removed only after the copy is in place.
    if (mode == kMove && ::rename(source.c_str(), target.c_str()) == 0) {
      added_paths.push_back(target);
      continue;
    }
    if (auto e = copy_into_place(source, target)) {
      ::unlink(target.c_str());
      return source.string() + ": " + *e;
    }
    if (mode == kMove) ::unlink(source.c_str());  // a failed delete leaves the source
    added_paths.push_back(target);
  }
  auto r = catalog.import_files(added_paths);
  if (!r) return r.error().text();
  // Files held back from the move are counted as skipped, so the report still accounts for them.
  r->skipped += left_in_place;
  return *r;
}

}  // namespace quenlory::import_ui
