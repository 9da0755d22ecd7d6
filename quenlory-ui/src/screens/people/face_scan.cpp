// The face scan worker and the people screen's pure steps.
#include "ui/screens/people/face_scan.h"

#include <algorithm>

#include "ai/faces.h"
#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "codecs/decode.h"
#include "codecs/raw.h"
#include "codecs/still.h"
#include "codecs/video.h"

namespace quenlory::people_ui {

namespace {

// Picks the decoder by path, with stills as the fallback, and gives each the same 1600 size limit.
CodecResult<LinearImage> decode_for_faces(const std::string& path) {
  constexpr uint32_t kEdge = 1600;
  if (is_raw_path(path)) return raw::decode_raw(path, kEdge);
  if (video::is_video_path(path)) return video::decode_frame(path, std::nullopt, kEdge);
  return still::decode_still(path, kEdge);
}

}  // namespace

// Each return path sends Failed or Done as its last message, which poll_face_scan relies on to end
// the scan.
void scan(ReplySender<FaceScanMsg> tx, std::string catalog_path, std::filesystem::path models_dir) {
  using Kind = FaceScanMsg::Kind;
  auto failed = [&](std::string text) { tx.send({Kind::Failed, 0, 0, std::move(text)}); };
  auto cat = Catalog::open(catalog_path);
  if (!cat) return failed(cat.error().text());
  ai::ensure_runtime();
  const ai::AiRuntime rt = ai::AiRuntime::make(models_dir);
  const auto todo = cat->photos_to_scan_for_faces();
  const uint64_t n = todo.size();
  for (uint64_t i = 0; i < n; ++i) {
    // The index counts photos already finished, so the first message reads 0 of n.
    tx.send({Kind::Progress, i, n, {}});
    const auto& [id, path] = todo[i];
    std::vector<NewFace> found;
    // A picture that cannot be decoded does not stop the scan; its photo is saved with an empty
    // face list. A detector or catalog error does stop it.
    if (auto picture = decode_for_faces(path)) {
      auto faces = rt.faces(*picture, true);
      if (!faces) return failed(faces.error().fmt());
      for (const ai::DetectedFace& f : *faces) found.push_back({{f.x, f.y, f.w, f.h}, f.embedding});
    }
    if (auto saved = cat->save_faces(id, found); !saved) return failed(saved.error().text());
  }
  // Grouping runs once, after the faces of all the listed photos are saved.
  if (auto grouped = cat->group_faces(); !grouped) return failed(grouped.error().text());
  tx.send({Kind::Done, 0, n, {}});
}

// A name outranks the photo count, so a named person seen once still goes under named. Only the
// named list is sorted, by most photos and then by name; the other two keep the order they came
// in.
Sections sections(const std::vector<PersonInfo>& people) {
  Sections s;
  for (const PersonInfo& p : people) {
    if (!p.name.empty()) {
      s.named.push_back(p);
    } else if (p.photo_count > 1) {
      s.unnamed.push_back(p);
    } else {
      s.once.push_back(p);
    }
  }
  std::stable_sort(s.named.begin(), s.named.end(), [](const PersonInfo& a, const PersonInfo& b) {
    if (a.photo_count != b.photo_count) return a.photo_count > b.photo_count;
    return a.name < b.name;
  });
  return s;
}

// Turns a face box given in fractions (x, y, width, height) into a crop that is square in pixels,
// 1.4 times the longer side. On a 200 by 100 image, {0.4, 0.4, 0.1, 0.2} is 20 by 20 pixels, so
// the side is 28 and the result is {0.38, 0.36, 0.52, 0.64}.
std::array<float, 4> square_face_uv(const std::array<float, 4>& box, uint32_t w, uint32_t h) {
  const float W = float(std::max<uint32_t>(w, 1)), H = float(std::max<uint32_t>(h, 1));
  float side = std::max(box[2] * W, box[3] * H) * 1.4f;
  // Capping the side at the shorter image edge keeps hu and hv at 0.5 or less, so the clamps below
  // have a valid range and move the crop inside the image.
  side = std::min(std::max(side, 1.0f), std::min(W, H));
  const float hu = side / (2 * W), hv = side / (2 * H);
  const float cx = std::clamp(box[0] + box[2] / 2, hu, 1 - hu);
  const float cy = std::clamp(box[1] + box[3] / 2, hv, 1 - hv);
  return {cx - hu, cy - hv, cx + hu, cy + hv};
}

}  // namespace quenlory::people_ui
