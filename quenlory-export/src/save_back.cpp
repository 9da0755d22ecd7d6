// Save-back: format and look of the handed-over file, the write that keeps
// the old picture behind a hidden link until the new one is in place, and
// the run's record of handed-over photos and outcomes.
#include "export/save_back.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "codecs/icc.h"
#include "contract/utf8.h"
#include "export/export_one.h"
#include "platform/private_dir.h"
#include "platform/trash.h"

namespace quenlory::save_back {

namespace fs = std::filesystem;

// Only the name decides, not the contents. std::filesystem gives ".jpg" no extension and "photo."
// a bare dot, so both yield none.
std::optional<ExportFormat> back_format(const fs::path& path) {
  std::string ext = path.filename().extension().string();
  if (ext.size() < 2) return std::nullopt;
  ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "jpg" || ext == "jpeg") return ExportFormat::Jpeg;
  if (ext == "png") return ExportFormat::Png;
  if (ext == "tif" || ext == "tiff") return ExportFormat::Tiff;
  if (ext == "psd") return ExportFormat::Psd;
  return std::nullopt;
}

namespace {

// Bits per channel of the decoder the first bytes (or else the format) pick;
// none when the file cannot be read or no decoder takes it.
std::optional<unsigned> channel_bits(const fs::path& path, ExportFormat format) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 26> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  // A file shorter than 26 bytes sets the fail state, so the count decides: four bytes suffice for
  // the signatures below.
  if (!in && in.gcount() < 4) return std::nullopt;
  const bool png = head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  const bool tiff = (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42);
  const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  // The signature outranks the format, which counts only when no known signature matches: PNG
  // content named .tif is still read as PNG. Byte 24 is the bit depth in IHDR, after 8 bytes of
  // signature, 8 of chunk length and type, and 8 of width and height.
  if (png || (!tiff && !jpeg && format == ExportFormat::Png))
    return in.gcount() >= 25 && head[24] == 16 ? 16u : 8u;
  if (jpeg || (!tiff && format == ExportFormat::Jpeg)) return 8u;
  if (!tiff && format != ExportFormat::Tiff) return std::nullopt;  // PSD has no decoder
  // The handler is process-wide in libtiff, so this silences warnings for other users of the
  // library too.
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return std::nullopt;
  uint16_t bits = 8;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFClose(t);
  // Depths round up to the next class: 12 bits count as 16.
  return bits > 16 ? 32u : bits > 8 ? 16u : 8u;
}

std::string sys_text(int code) { return std::strerror(code); }

// O_EXCL makes an existing target fail with EEXIST and stay untouched. Any later failure removes
// the partial target, so success means a complete, synced copy.
Result<void, std::string> copy_new(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return err(sys_text(errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    // close may overwrite errno, so the cause is saved first.
    const int e = errno;
    ::close(in);
    return err(sys_text(e));
  }
  std::array<char, 1 << 16> buf;
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) failure = errno;
      break;
    }
    // write may take fewer bytes than asked, so the loop resumes at the first unwritten byte.
    for (ssize_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        failure = errno;
      else
        done += w;
    }
    if (failure) break;
  }
  if (!failure && ::fsync(out) != 0) failure = errno;
  if (::close(out) != 0 && !failure) failure = errno;
  ::close(in);
  if (failure) {
    ::unlink(to.c_str());
    return err(sys_text(failure));
  }
  return {};
}

std::string concat(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

}  // namespace

FileLook file_look(const fs::path& path, ExportFormat format) {
  const auto bits = channel_bits(path, format);
  FileLook look;
  if (!bits) {
    // Reached for a PSD or an unreadable file. JPEG gets its 8 bits, the others 16, and the
    // profile stays unset because its lookup is skipped.
    look.bits = format == ExportFormat::Jpeg ? 8 : 16;
    return look;
  }
  if (auto icc = icc::embedded_icc(path)) look.icc = std::move(*icc);
  // The target format caps the depth: 32-bit TIFF content gives 32 under a .tif name but 16 under
  // .png.
  if (format == ExportFormat::Jpeg)
    look.bits = 8;
  else if (format == ExportFormat::Tiff && *bits > 31)
    look.bits = 32;
  else
    look.bits = *bits > 8 ? 16 : 8;
  return look;
}

Result<ExportOptions, std::string> save_back_options(const fs::path& path) {
  const auto format = back_format(path);
  if (!format) return err(std::string(kCannot));
  ExportOptions o;
  o.format = *format;
  o.space = ExportSpace::Srgb;
  FileLook look = file_look(path, *format);
  o.bits = look.bits;
  o.quality = 95;
  o.icc = std::move(look.icc);
  return o;
}

namespace {
// Staying in the same folder lets write_back rename and hard-link without crossing into another
// directory. "/p/a.jpg" with ".quenlory-back" becomes "/p/.a.jpg.quenlory-back". Names that fall
// back to "photo" share one hidden path per folder and suffix.
fs::path hidden_beside(const fs::path& path, std::string_view suffix) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) name = "photo";
  return path.parent_path() / ("." + name + std::string(suffix));
}
}  // namespace

fs::path back_path(const fs::path& path) { return hidden_beside(path, ".quenlory-back"); }
fs::path keep_path(const fs::path& path) { return hidden_beside(path, ".quenlory-old"); }

// write_back takes these steps as replaceable functions. Its hard link, its unlinks and the final
// restoring rename call the system directly and do not pass through here.
FileOps FileOps::system() {
  FileOps ops;
  ops.trash = [](const std::filesystem::path& p) { return platform::move_to_trash({p}); };
  ops.rename = [](const fs::path& from, const fs::path& to) -> Result<void, std::string> {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(sys_text(errno));
    return {};
  };
  ops.copy = copy_new;
  return ops;
}

Result<void, std::string> write_back(Engine& engine, const ai::AiRuntime& ai, const fs::path& path,
                                     const Recipe& recipe, const ExportOptions& options,
                                     const BuiltinAssets& assets, const FileOps& ops) {
  const fs::path back = back_path(path), keep = keep_path(path);
  // Claiming the hidden name comes before the render, which writes there by path. Until the trash
  // step the original is not touched, so a failed render only has to remove this file.
  auto claimed = platform::create_exclusive(back);
  if (!claimed) return err(concat(kNotSaved, claimed.error()));
  ::close(*claimed);
  const std::atomic<bool> never{false};
  auto rendered =
      export_queue::export_one(engine, path, recipe, back, options, ai, assets, false, never);
  if (!rendered) {
    ::unlink(back.c_str());
    return rendered;
  }
  // The old picture stays reachable under a hidden name until the new one is in place.
  if (::link(path.c_str(), keep.c_str()) != 0) {
    // EEXIST means another file already holds the hidden name, possibly the only copy of an older
    // picture, so the save stops. Other errors, such as a filesystem without hard links, fall back
    // to a copy.
    const int e = errno;
    auto copied = e == EEXIST ? Result<void, std::string>(err(sys_text(e))) : ops.copy(path, keep);
    if (!copied) {
      ::unlink(back.c_str());
      return err(concat(kNotSaved, copied.error()));
    }
  }
  // The kept link must exist before this call, since the path may be empty afterwards. If trashing
  // is refused, both hidden files are removed.
  if (!ops.trash(path)) {
    ::unlink(back.c_str());
    ::unlink(keep.c_str());
    return err(std::string(kNotTrashed));
  }
  // The kept picture is dropped only after the new one has the real name.
  if (ops.rename(back, path)) {
    ::unlink(keep.c_str());
    return {};
  }
  auto copied = ops.copy(back, path);
  ::unlink(back.c_str());
  if (copied) {
    ::unlink(keep.c_str());
    return {};
  }
  // Back as it was: the kept picture replaces whatever the copy left.
  if (::rename(keep.c_str(), path.c_str()) != 0) (void)ops.copy(keep, path);
  // The copy's error is reported even if the restore fails too. A restore by copy does not remove
  // the kept file.
  return err(concat(kNotSaved, copied.error()));
}

// Both ways out call deliver, which also clears the saving flag. A return without it would make
// begin_saving refuse later saves.
void run_save_back(SaveBackWork work) {
  ai::ensure_runtime();
  auto engine = Engine::new_headless();
  if (!engine) {
    deliver({engine.error().text()});
    return;
  }
  const ai::AiRuntime ai = ai::AiRuntime::make(work.models_dir);
  auto done = write_back(engine.value(), ai, work.path, work.recipe, work.options, work.assets);
  deliver(done ? Outcome{work.photo} : Outcome{done.error()});
}

Result<void, CatalogError> reset_recipe(Catalog& catalog, int64_t photo) {
  return catalog.set_recipe(photo, Recipe::make_default(), std::string(kHistoryLabel));
}

// Compares path components as text, without looking at the disk. Empty components are dropped, so
// "/p/a" equals "/p/a/".
bool same_path(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& c : p)
      if (!c.empty()) out.push_back(c.string());
    return out;
  };
  return parts(a) == parts(b);
}

Result<std::vector<int64_t>, std::string> hand_over(Catalog& catalog,
                                                    const std::vector<fs::path>& given) {
  // One text per file, so that the import skips what the catalog holds.
  std::vector<fs::path> paths;
  for (const fs::path& p : given) {
    fs::path n = p.lexically_normal();
    // "/p/a.jpg/" has an empty file name after normalising, and its parent path is "/p/a.jpg".
    if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
    paths.push_back(std::move(n));
  }
  if (auto imported = catalog.import_files(paths); !imported)
    return err("The photo could not be opened: " + imported.error().text());
  std::vector<int64_t> found;
  // Both scopes are searched because a handed-over file may already lie in the catalog's trash. A
  // failed query is skipped, so the result can hold fewer photos than were given.
  for (auto kind : {LibraryScope::Kind::All, LibraryScope::Kind::Trash}) {
    PhotoQuery query;
    query.scope = LibraryScope::of(kind);
    query.sort = PhotoSort::Taken;
    query.expand_stacks = true;
    auto photos = catalog.query_photos(query);
    if (!photos) continue;
    for (const Photo& photo : *photos) {
      const bool handed = std::any_of(paths.begin(), paths.end(),
                                      [&](const fs::path& p) { return same_path(photo.path, p); });
      if (handed && std::find(found.begin(), found.end(), photo.id) == found.end())
        found.push_back(photo.id);
    }
  }
  mark_handed(found);
  return found;
}

namespace {
struct State {
  std::mutex lock;
  std::set<int64_t> handed;
  bool saving = false;
  std::vector<Outcome> results;
};
// The local static is built on first use. Its mutex is not recursive, so code holding it must not
// call the functions below.
State& state() {
  static State s;
  return s;
}
}  // namespace

void mark_handed(const std::vector<int64_t>& ids) {
  std::lock_guard g(state().lock);
  state().handed.insert(ids.begin(), ids.end());
}

bool is_handed(int64_t id) {
  std::lock_guard g(state().lock);
  return state().handed.count(id) > 0;
}

bool saving() {
  std::lock_guard g(state().lock);
  return state().saving;
}

// Test and set share one lock, so only one of two simultaneous callers gets true. That caller owes
// a later deliver.
bool begin_saving() {
  std::lock_guard g(state().lock);
  if (state().saving) return false;
  state().saving = true;
  return true;
}

// Flag and result change under one lock, so nobody can see the save ended without its outcome
// being listed.
void deliver(Outcome outcome) {
  std::lock_guard g(state().lock);
  state().saving = false;
  state().results.push_back(std::move(outcome));
}

std::pair<std::vector<Outcome>, bool> take_outcomes() {
  std::lock_guard g(state().lock);
  // The exchange empties the list, so each outcome is handed out once, together with the flag of
  // that same moment.
  return {std::exchange(state().results, {}), state().saving};
}

}  // namespace quenlory::save_back
