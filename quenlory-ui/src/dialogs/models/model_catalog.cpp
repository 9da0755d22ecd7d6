// The compiled-in model catalogue and its small queries.
#include "ui/dialogs/models/model_catalog.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "contract/utf8.h"

namespace quenlory {
namespace {

// Holds the compile-time table of model features and their files, and answers questions about
// lookup, size, address and presence on disk. Each feature points to one of the file arrays, and
// each file carries the exact size and SHA-256 expected of it. Presence is judged by size alone
// through ready_in and complete_in; the digest is for the download code to compare. Lookups return
// pointers into the catalogue they were given, so its storage must outlive them.
constexpr std::string_view kRepo = QUENLORY_MODEL_REPO;

// The parameters are not in ModelFile's field order: size comes before the digest here and last in
// the struct. The digest and url are both string views, so swapping them would still compile.
constexpr ModelFile file(std::string_view name, std::string_view repo_path, uint64_t size,
                         std::string_view sha256, std::string_view url = {}) {
  return ModelFile{name, kRepo, repo_path, sha256, url, size};
}

constexpr std::array kSubject{
    file("birefnet-lite.onnx", "subject/birefnet_lite_fp16.onnx", 114538221,
         "d39b897ceb16ae654c1731f3dba0cf9b368d9cae74b5a57459b455cc8bfec402")};
constexpr std::array kDepth{
    file("depth-small.onnx", "depth/depth_anything_v2_small.onnx", 49642442,
         "2df6223f206b5164e21f664ace61dabeb9bb6a49b8b5a3e00510b4807d0f5b04")};
constexpr std::array kScene{
    file("pp-mobileseg-base.onnx", "scene/pp_mobileseg_base_ade20k.onnx", 24139151,
         "7ce5e6dd5ca4496bab5b995dc14b6c5218d48f75c0abbb5c90093473614c033f")};
// Both files are needed before the feature counts as complete. Together they are 28157093 +
// 16496559 = 44653652 bytes, which size_text shows as "45 MB".
constexpr std::array kObject{
    file("sam-encoder.onnx", "object/mobile_sam_encoder.onnx", 28157093,
         "580f5fb648ea1062c0aabc26217aed56921985f03f0cbbd852bba81d760cc749"),
    file("sam-decoder.onnx", "object/mobile_sam_decoder.onnx", 16496559,
         "8976b90a87ba50a6a72217a5ff994f7d25ce16f2229fcc1ed259e1294c622ffe")};
// The last file has its own address, and when that is not empty download_url returns it and
// ignores the host and the repository path.
constexpr std::array kFaces{
    file("face-detect.onnx", "faces/face_detection_yunet.onnx", 232589,
         "8f2383e4dd3cfbb4553ea8718107fc0423210dc964f9f4280604804ed2552fa4"),
    file("face-landmarks.onnx", "faces/face_landmarks_468.onnx", 4921016,
         "3cdfb2d9d9b3cfea1420e399e4a580b020083f91440ca68d3682bd0f2626a2e3"),
    file("face-embed.onnx", "faces/face_recognition_arcface.onnx", 38696353,
         "0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79"),
    file("face-parsing.onnx", "faces/face_parsing_bisenet.onnx", 53374205,
         "e2be78c67f667d59d2ab4a21071b00954824c4c3b329dd92593afd319dd70a16",
         QUENLORY_FACE_PARSING_URL)};
constexpr std::array kSearch{
    file("clip-vision.onnx", "search/clip_vit_b32_vision.onnx", 89117001,
         "583fd1110a514667812fee7d684952aaf82a99b959760c8d7dca7e0ab9839299"),
    file("clip-text.onnx", "search/clip_vit_b32_text.onnx", 64504507,
         "73baab855d406190da9faa498cfedf65f15cf309f4cc7385b7b032e6d08e5c3a"),
    file("clip-tokenizer.json", "search/clip_tokenizer.json", 2224119,
         "f7f3b7af117d467b58374797691a6438d3e6b9e9cef800dfd5dced7f697a90cd")};
constexpr std::array kErase{
    file("lama.onnx", "erase/lama_fp32.onnx", 208044816,
         "1faef5301d78db7dda502fe59966957ec4b79dd64e16f03ed96913c7a4eb68d6")};
constexpr std::array kDenoise{
    file("scunet_color_real_psnr.onnx", "denoise/scunet_color_real_psnr.onnx", 3798678,
         "231be201ab413dbc999d7951caa9844846b93a12a40a41e037d6b5888ed4e88c"),
    file("scunet_color_real_psnr.onnx.data", "denoise/scunet_color_real_psnr.onnx.data", 73138176,
         "98825ea1210b641c71e5f052f582c70c49fd44b35387ebe2c034268c17df3feb")};
constexpr std::array kDeblur{
    file("deblur.onnx", "deblur/nafnet_deblur_gopro.onnx", 91736251,
         "07263f416febecce10193dd648e950b22e397cf521eedab1a114ef77b2bc9587")};
constexpr std::array kUpscale{
    file("upscale.onnx", "upscale/realesr_general_x4v3.onnx", 4871181,
         "09b757accd747d7e423c1d352b3e8f23e77cc5742d04bae958d4eb8082b76fa4")};
constexpr std::array kColorize{
    file("ddcolor-tiny.onnx", "colorize/ddcolor_paper_tiny.onnx", 121324284,
         "324c626acebe624c3f10fcdf1ca85f3c1ba9e896f1457b2ad5072237e34b5c87")};

// The length is part of the type: a twelfth entry without raising 11 fails to compile, while a
// missing one would leave an empty feature at the end. The first string is the id that info looks
// up, so it has to be unique; a second entry with the same id would not be found.
constexpr std::array<ModelInfo, 11> kCatalogue{{
    {"subject", "Subject", "Finds the main subject for masks and cut-outs", "MIT", kSubject},
    {"depth", "Depth", "Near and far, for depth masks, fog and lens blur", "Apache-2.0", kDepth},
    {"scene", "Sky and scene",
     "Finds sky, water, plants, buildings, vehicles, mountains, ground and people", "Apache-2.0",
     kScene},
    {"object", "Click to select", "Selects the object under a click", "Apache-2.0", kObject},
    {"faces", "Faces", "Finds faces, hair, their features, and who is who", "MIT and Apache-2.0",
     kFaces},
    {"search", "Photo search", "Finds photos from a description, and look-alikes", "MIT", kSearch},
    {"erase", "Erase", "Removes things and repairs scratches", "Apache-2.0", kErase},
    {"denoise", "Denoise", "Removes noise and keeps detail", "Apache-2.0", kDenoise},
    {"deblur", "Sharpen", "Repairs motion blur and slight misfocus", "MIT", kDeblur},
    {"upscale", "Enlarge", "Enlarges photos 2 and 4 times", "BSD-3-Clause", kUpscale},
    {"colorize", "Colorize", "Adds realistic color to black-and-white and faded old photos",
     "Apache-2.0", kColorize},
}};

}  // namespace

// True when the file can be examined and has exactly the expected byte count. A missing or cut-off
// file fails, but a damaged one of the right length passes, since the contents are not read.
bool ModelFile::ready_in(const std::filesystem::path& folder) const {
  struct stat st;
  const std::filesystem::path p = folder / name;
  return ::stat(p.c_str(), &st) == 0 && uint64_t(st.st_size) == size;
}

// Adds up the catalogue's expected sizes, whatever is on disk, so it can serve as the total for a
// progress bar.
uint64_t ModelInfo::size() const {
  uint64_t n = 0;
  for (const ModelFile& f : files) n += f.size;
  return n;
}

// Stops at the first file that is not ready. A feature with no files would count as complete.
bool ModelInfo::complete_in(const std::filesystem::path& folder) const {
  for (const ModelFile& f : files)
    if (!f.ready_in(folder)) return false;
  return true;
}

namespace model_catalog {

std::string_view model_host() { return QUENLORY_MODEL_HOST; }

ModelCatalogue all() { return kCatalogue; }

const ModelInfo* info(std::string_view id) { return info(all(), id); }

// Compares ids exactly, including case, and gives nullptr for an unknown one, which callers have
// to check for.
const ModelInfo* info(ModelCatalogue catalogue, std::string_view id) {
  for (const ModelInfo& m : catalogue)
    if (m.id == id) return &m;
  return nullptr;
}

// Joins host, "/", repository, "/resolve/main/" and the file's path. The host should come without
// a trailing slash, or the address gets two, and nothing is percent-encoded.
std::string download_url(const ModelFile& file, std::string_view host) {
  if (!file.url.empty()) return std::string(file.url);
  std::string u(host);
  u += '/';
  u += file.repo;
  u += "/resolve/main/";
  u += file.repo_path;
  return u;
}

// Pulls the file name out of an error text. "(missing model file: lama.onnx)" gives "lama.onnx",
// since the closing bracket ends the name. Without the marker, or with nothing usable after it,
// the result is empty.
std::optional<std::string> missing_file(std::string_view message) {
  static constexpr std::string_view kMarker = "missing model file: ";
  const size_t at = message.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = message.substr(at + kMarker.size());
  size_t end = 0;
  while (end < rest.size()) {
    const char c = rest[end];
    if (c == ')' || c == ',' || c == ';') break;
    char32_t cp = 0;
    const size_t len = utf8_decode(rest, end, cp);
    // A length of 0 means no character could be decoded. Moving on by one byte keeps that byte in
    // the name and makes sure the loop ends.
    if (len == 0) {
      ++end;
      continue;
    }
    if (is_unicode_space(cp)) break;
    end += len;
  }
  // Dots inside the name belong to it, so they do not end the scan; a full stop closing the
  // sentence is stripped here instead.
  std::string_view word = rest.substr(0, end);
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

// Units are decimal, and one decimal place is kept below 10 MB and from 1 GB up: 232589 bytes give
// "0.2 MB", 49642442 give "50 MB".
std::string size_text(uint64_t bytes) {
  const double m = double(bytes) / 1000000.0;
  char buf[64];
  if (m >= 1000)
    std::snprintf(buf, sizeof buf, "%.1f GB", m / 1000);
  else if (m >= 10)
    std::snprintf(buf, sizeof buf, "%.0f MB", m);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB", m);
  return buf;
}

// The built-in catalogue adds up to 988956642 bytes, shown by size_text as "989 MB".
uint64_t total_size(ModelCatalogue catalogue) {
  uint64_t n = 0;
  for (const ModelInfo& m : catalogue) n += m.size();
  return n;
}

}  // namespace model_catalog
}  // namespace quenlory
