// Finding and loading ONNX Runtime once per process, the AI error texts and
// the choice of the models folder.
#include "ai/runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "codecs/linear_image.h"
#include "ort.h"

namespace quenlory::ai {

namespace fs = std::filesystem;

// Finds an ONNX Runtime library, loads it and keeps its API table and environment for the whole
// process, and also settles which models folder to use. ensure_runtime walks the candidate paths
// until one library passes the version check and yields an environment. It has to run before
// AiRuntime::make, which copies the readiness at that moment into the object. From then on refuse
// and can_run answer from that copy and from the model files on disk.
std::string AiError::fmt() const {
  switch (kind) {
    case Kind::MissingModel:
      return "missing model file: " + text;
    case Kind::Onnx:
      return "onnx runtime error: " + text;
    case Kind::Message:
      break;
  }
  return text;
}

namespace {

// Both are written only by load_runtime, under g_once. g_api may be set while g_env is still null,
// which is why readiness is judged by g_env.
const OrtApi* g_api = nullptr;
OrtEnv* g_env = nullptr;
std::once_flag g_once;

// The error_code form does not throw on a file system error; a path that cannot be examined counts
// as absent.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool dev_places_wanted() {
  const char* v = std::getenv("QUENLORY_DEV_RUNTIME");
  return v && std::string_view(v) == "1";
}

// Opens a library and checks its version; the one library stays loaded.
const OrtApi* load_library(const fs::path& path) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's symbols from serving other libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  using GetBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetBase>(dlsym(handle, "OrtGetApiBase"));
  const OrtApiBase* base = get_base ? get_base() : nullptr;
  const OrtApi* api = nullptr;
  if (base && base->GetVersionString && runtime_version_accepted(base->GetVersionString()))
    api = base->GetApi(ort::kApiVersion);
  // The API table lives inside the library, so only a refused library is closed.
  if (!api) dlclose(handle);
  return api;
}

void load_runtime() {
  for (const fs::path& candidate : runtime_candidates(executable_path())) {
    // Bare names are left to the system loader's own search.
    bool bare = !candidate.has_parent_path();
    if (!bare && !entry_exists(candidate)) continue;
    // Once a library is accepted it is kept. If CreateEnv fails, later candidates only lead to
    // another attempt with the same API.
    if (!g_api) g_api = load_library(candidate);
    if (!g_api) continue;
    OrtEnv* env = nullptr;
    OrtStatus* st = g_api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "default", &env);
    if (!st) {
      g_env = env;
      return;
    }
    g_api->ReleaseStatus(st);
  }
}

}  // namespace

namespace ort {
const OrtApi* api() { return g_api; }
OrtEnv* env() { return g_env; }
}  // namespace ort

// Concurrent callers wait for the first to finish. A search that found nothing also counts as done
// and is not repeated.
void ensure_runtime() { std::call_once(g_once, load_runtime); }

bool runtime_env_present() { return g_env != nullptr; }

// Looks only at the number after the first dot, which must be above 16: "1.17.0" and "1.20" pass,
// "1.16.3" and "1" do not.
bool runtime_version_accepted(const char* version) {
  if (!version) return false;
  std::string_view v(version);
  size_t first = v.find('.');
  if (first == std::string_view::npos) return false;
  size_t second = v.find('.', first + 1);
  std::string_view minor = v.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  // Nine digits at most keep n below one billion, so the sum cannot overflow.
  if (minor.empty() || minor.size() > 9) return false;
  uint64_t n = 0;
  for (char c : minor) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n > 16;
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

// Order is priority, since load_runtime stops at the first library that works: folders around the
// executable, then the development places, then bare names.
std::vector<fs::path> runtime_candidates(const std::optional<fs::path>& exe) {
  std::vector<fs::path> out;
  static const char* const kNames[] = {"libonnxruntime.dylib", "libonnxruntime.1.31.1.dylib",
                                       "libonnxruntime.so", "libonnxruntime.so.1.31.1",
                                       "onnxruntime.dll"};
  if (exe && exe->has_parent_path()) {
    fs::path d = exe->parent_path();
    for (const fs::path& folder : {d / "../Frameworks", d, d / "lib"})
      for (const char* name : kNames) out.push_back(folder / name);
  }
  // These paths depend on the working directory, so they are tried only on request.
  if (dev_places_wanted()) {
    const char* mac =
        "node_modules/onnxruntime-node/bin/napi-v6/darwin/arm64/libonnxruntime.1.31.1.dylib";
    const char* linux =
        "node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1.31.1";
    out.push_back(mac);
    out.push_back(linux);
    out.push_back(fs::path("..") / mac);
    out.push_back(fs::path("..") / linux);
  }
  for (const char* name : {"libonnxruntime.dylib", "libonnxruntime.so", "onnxruntime.dll"})
    out.push_back(name);
  return out;
}

std::optional<fs::path> user_models_dir() {
  const fs::path name = "Quenlory Vesmire Solvane/models";
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the search goes on with HOME.
  if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / name;
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".local/share" / name;
  if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata) / name;
  return std::nullopt;
}

bool is_bundled_models_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "BUNDLED", ec);
}

std::optional<fs::path> bundled_models_dir(const std::optional<fs::path>& exe) {
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  fs::path d = exe->parent_path();
  for (const fs::path& dir : {d / "../Resources/models", d / "models"})
    if (is_bundled_models_dir(dir)) return dir;
  return std::nullopt;
}

// A folder carrying the BUNDLED marker wins over everything, then a user folder with something in
// it, then "models" in the working directory, then the unmarked Resources folder.
fs::path choose_models_dir(const std::optional<fs::path>& user,
                           const std::optional<fs::path>& exe) {
  if (auto bundled = bundled_models_dir(exe)) return *bundled;
  std::error_code ec;
  if (user) {
    // Opening a missing folder sets ec, and an empty one starts at the end iterator; both are
    // passed over here.
    fs::directory_iterator it(*user, ec);
    if (!ec && it != fs::directory_iterator()) return *user;
  }
  if (fs::is_directory("models", ec)) return "models";
  if (exe && exe->has_parent_path()) {
    fs::path resources = exe->parent_path() / "../Resources/models";
    if (fs::is_directory(resources, ec)) return resources;
  }
  // Nothing usable was found, so the user folder is returned even if it is empty or does not exist
  // yet.
  if (user) return *user;
  return "models";
}

fs::path default_models_dir(const std::optional<fs::path>& exe) {
  return choose_models_dir(user_models_dir(), exe);
}

AiRuntime AiRuntime::make(fs::path models_dir) {
  return AiRuntime{std::move(models_dir), runtime_env_present()};
}

bool AiRuntime::has_model(std::string_view file) const { return entry_exists(models_dir / file); }

bool AiRuntime::can_run(std::string_view file) const { return runtime_ready && has_model(file); }

std::optional<AiError> refuse_empty(const LinearImage& picture) {
  // Four values are needed per pixel. Widening to size_t first matters, as 70000 by 70000 no
  // longer fits in 32 bits.
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() < size_t(picture.width) * picture.height * 4)
    return AiError::message("The picture has no pixels");
  return std::nullopt;
}

std::optional<AiError> AiRuntime::refuse(std::string_view file, const LinearImage& picture) const {
  // A runtime that is not ready is also reported as a missing model, because can_run covers both.
  if (!can_run(file)) return AiError::missing_model(std::string(file));
  return refuse_empty(picture);
}

}  // namespace quenlory::ai
