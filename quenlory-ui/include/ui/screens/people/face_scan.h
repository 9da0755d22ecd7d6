// The face scan worker, its messages, and the people screen's pure steps.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/faces.h"
#include "ui/app/channel.h"

namespace quenlory {

struct QuenloryApp;

struct FaceScanMsg {
  enum class Kind : uint8_t { Progress, Done, Failed };
  Kind kind = Kind::Progress;
  uint64_t index = 0;  // progress: the photo about to be scanned
  uint64_t count = 0;  // progress: photos to scan; done: photos scanned
  std::string error;
};

namespace people_ui {

inline constexpr const char* kScanModel = "faces-yunet-sface";

// The worker's body: scan every photo not scanned yet, store, group.
void scan(ReplySender<FaceScanMsg> tx, std::string catalog_path, std::filesystem::path models_dir);

struct Sections {
  std::vector<PersonInfo> named;
  std::vector<PersonInfo> unnamed;  // seen in more than one photo
  std::vector<PersonInfo> once;     // seen in fewer than two
};
Sections sections(const std::vector<PersonInfo>& people);

// The square around a face box (fractions of a w x h picture) as texture
// coordinates: a side of the larger box side, shifted inside the picture.
std::array<float, 4> square_face_uv(const std::array<float, 4>& box, uint32_t w, uint32_t h);

// Actions of the screen; each reloads the people list.
void set_grouping(QuenloryApp& app, bool on);
void turn_grouping_on(QuenloryApp& app);
void start_face_scan(QuenloryApp& app);
// Takes the scan's waiting messages; true when the scan ended this frame.
bool poll_face_scan(QuenloryApp& app);
void reload_people(QuenloryApp& app);
void name_person(QuenloryApp& app, int64_t person, const std::string& name);
void join_people(QuenloryApp& app, const std::vector<int64_t>& ids);
// The photo-count link: the library scoped to the person.
void show_person_photos(QuenloryApp& app, int64_t person);

}  // namespace people_ui
}  // namespace quenlory
