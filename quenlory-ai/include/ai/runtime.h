// The AI facade: the error type, the shared byte map, finding and loading
// ONNX Runtime once per process, choosing the models folder, and AiRuntime,
// whose operations are defined beside their pipelines (depth.cpp, sam.cpp,
// faces.cpp, face_mesh.cpp, scene.cpp, portrait.cpp, models.cpp, vision.cpp,
// enlarge_model.cpp, inpaint.cpp, spots_search.cpp, enhance.cpp, colorize.cpp,
// result_run.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/result.h"
#include "contract/tools_aux.h"

struct OrtStatus;

namespace quenlory {
struct LinearImage;
class JsonObject;
struct ErasePatch;
}  // namespace quenlory

namespace quenlory::ai {

struct AiError {
  enum class Kind { MissingModel, Onnx, Message };
  Kind kind = Kind::Message;
  std::string text;  // the model file name, the runtime's message or the user text

  static AiError missing_model(std::string file) { return {Kind::MissingModel, std::move(file)}; }
  static AiError onnx(std::string message) { return {Kind::Onnx, std::move(message)}; }
  static AiError message(std::string m) { return {Kind::Message, std::move(m)}; }

  // A failed runtime call as Onnx with a copy of its message; releases the
  // status.
  static AiError from(OrtStatus* status);

  // "missing model file: {}", "onnx runtime error: {}" or the text alone.
  std::string fmt() const;
};

template <typename T>
using AiResult = Result<T, AiError>;

// A single-channel 8-bit map at the size its producer computed it.
struct GrayMap {
  std::vector<uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Loads the runtime library and creates the environment, once per process;
// callers arriving meanwhile wait.
void ensure_runtime();
// True once ensure_runtime has produced the environment.
bool runtime_env_present();

// Library paths to try, in order. Places relative to the working folder are
// included only when QUENLORY_DEV_RUNTIME=1.
std::vector<std::filesystem::path> runtime_candidates(
    const std::optional<std::filesystem::path>& exe);
// The running executable, or none.
std::optional<std::filesystem::path> executable_path();

// The major.minor version text a library must report: minor above 16.
bool runtime_version_accepted(const char* version);

// $XDG_DATA_HOME or ~/.local/share, then $APPDATA, joined with
// "Quenlory Vesmire Solvane/models".
std::optional<std::filesystem::path> user_models_dir();
std::optional<std::filesystem::path> bundled_models_dir(
    const std::optional<std::filesystem::path>& exe);
bool is_bundled_models_dir(const std::filesystem::path& dir);
std::filesystem::path choose_models_dir(const std::optional<std::filesystem::path>& user,
                                        const std::optional<std::filesystem::path>& exe);
std::filesystem::path default_models_dir(const std::optional<std::filesystem::path>& exe);

// An error for a picture without pixels, else none.
std::optional<AiError> refuse_empty(const LinearImage& picture);

struct SamEmbedding;
struct SamPoint;
struct DetectedFace;
struct CropTransform;
using AuxMaps = std::map<Aux, GrayMap>;
namespace faces {
struct Rgb;
struct Face;
struct Window;
}  // namespace faces
namespace sessions {
struct Session;
struct Guarded;
}  // namespace sessions
struct LandmarkRun;
namespace enlarge {
struct Enlarged;
}  // namespace enlarge
namespace spots {
struct Spots;
}  // namespace spots
using Mesh = std::vector<std::pair<float, float>>;

// The value through which every model operation is called; cheap to copy.
struct AiRuntime {
  std::filesystem::path models_dir;
  bool runtime_ready = false;

  // Call ensure_runtime first.
  static AiRuntime make(std::filesystem::path models_dir);

  bool has_model(std::string_view file) const;
  std::filesystem::path model_path(std::string_view file) const { return models_dir / file; }
  // True when the runtime is loaded and the model file exists.
  bool can_run(std::string_view file) const;
  // MissingModel when the model cannot run, else an error for a picture
  // without pixels, else none.
  std::optional<AiError> refuse(std::string_view file, const LinearImage& picture) const;

  // 0 near, 255 far, at the model's input size.
  AiResult<GrayMap> depth_map(const LinearImage& picture) const;

  AiResult<SamEmbedding> sam_encode(const LinearImage& picture) const;
  AiResult<GrayMap> sam_predict(const SamEmbedding& embedding,
                                const std::vector<SamPoint>& points) const;

  AiResult<sessions::Session> clip_session(std::string_view file, int intra_threads) const;
  AiResult<std::vector<std::vector<float>>> clip_text_embeddings(
      const std::vector<std::string>& prompts) const;

  AiResult<AuxMaps> compute_aux(Aux kind, const LinearImage& picture) const;
  AiResult<GrayMap> subject_map(const LinearImage& picture) const;
  AiResult<AuxMaps> scene_maps(const LinearImage& picture) const;
  AiResult<AuxMaps> portrait_maps(const LinearImage& picture) const;

  AiResult<std::shared_ptr<sessions::Guarded>> face_session(std::string_view file) const;
  AiResult<std::vector<faces::Face>> detect_window(const faces::Rgb& picture,
                                                   const faces::Window& window) const;
  AiResult<std::vector<faces::Face>> find_faces(const faces::Rgb& picture) const;
  AiResult<std::vector<float>> describe_face(const faces::Rgb& picture,
                                             const faces::Face& face) const;
  AiResult<std::vector<DetectedFace>> faces(const LinearImage& picture, bool describe) const;

  // Meshes of 478 points as fractions of the picture.
  AiResult<std::vector<Mesh>> face_landmarks(const LinearImage& picture) const;
  AiResult<std::optional<Mesh>> landmarks(const faces::Rgb& picture, const faces::Face& face) const;
  AiResult<LandmarkRun> run_landmarks(const faces::Rgb& picture, const CropTransform& crop) const;

  // Display-encoded RGBA made 2, 4 or 6 times larger with upscale.onnx.
  AiResult<enlarge::Enlarged> ai_enlarge(std::span<const float> pixels, uint32_t width,
                                         uint32_t height, uint8_t factor) const;

  // Fills every area the mask marks (values above 12) with lama.onnx or from
  // its borders; the picture itself is not changed.
  AiResult<ErasePatch> ai_inpaint(const LinearImage& picture, const GrayMap& mask) const;

  // Dust spots and power lines at a working size of at most 2000 pixels;
  // without the scene model no lines are sought. Never fails.
  AiResult<spots::Spots> find_spots(const LinearImage& picture) const;

  // Denoised with scunet_color_real_psnr.onnx: at a reduced size with the
  // detail put back, or at full size (up to 8192) when `best`.
  AiResult<LinearImage> ai_denoise(const LinearImage& picture, bool best) const;
  // Soft-focus repair with deblur.onnx on the capped picture.
  AiResult<LinearImage> ai_sharpen(const LinearImage& picture) const;
  // Colours for display-encoded RGB (changed in place) from ddcolor-tiny.onnx.
  AiResult<void> colorize(std::span<float> rgb, uint32_t width, uint32_t height) const;

  // Runs one AI result edit ("aidenoise", "aisharpen", "erase", anything
  // else restores) on the picture and writes its result file at `out`.
  AiResult<void> run_result_at(std::string_view tool, const JsonObject& params,
                               const LinearImage& picture, const std::filesystem::path& out,
                               bool best) const;
};

}  // namespace quenlory::ai
