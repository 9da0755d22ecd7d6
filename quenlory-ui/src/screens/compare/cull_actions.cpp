// What the compare screen's clicks and keys do to the comparison and the
// catalog, and the loaders of the large pictures.
#include <algorithm>
#include <thread>

#include <imgui.h>

#include "codecs/decode.h"
#include "ui/app/app.h"
#include "ui/screens/compare/cull.h"

namespace quenlory::cull {

namespace {

// Carries out the compare screen's actions on the application state. The list rules live in pure
// functions; the code here feeds them the ids of app.photos and the compared ids, stores what they
// return and opens the photo they name. Flags, ratings and labels go to the catalog if there is
// one, followed by a query refresh. Large pictures are decoded on background threads and come back
// through a channel that load_pictures empties on the calling thread.
std::vector<int64_t> list_ids(const QuenloryApp& app) {
  std::vector<int64_t> ids;
  for (const Photo& ph : app.photos) ids.push_back(ph.id);
  return ids;
}

bool compared(const QuenloryApp& app, int64_t id) {
  return std::find(app.compare_list.begin(), app.compare_list.end(), id) != app.compare_list.end();
}

}  // namespace

void enter(QuenloryApp& app) {
  const int frame = ImGui::GetFrameCount();
  // A run of consecutive frames keeps its list: last frame 100 and now 101 is a continuation, now
  // 105 is a new visit and rebuilds. A list of fewer than two is rebuilt every frame.
  const bool fresh = app.last_compare_frame + 1 == frame && app.compare_list.size() >= 2;
  app.last_compare_frame = frame;
  if (fresh) return;
  app.compare_list =
      rebuild(list_ids(app), std::vector<int64_t>(app.selected_ids.begin(), app.selected_ids.end()),
              app.active_photo);
  app.zoom_focus = {0.5f, 0.5f};
  if (!app.compare_list.empty() && !(app.active_photo && compared(app, *app.active_photo)))
    app.open_photo(app.compare_list.front());
}

void cull_swap(QuenloryApp& app, int64_t id, int step) {
  auto next = swap(app.compare_list, list_ids(app), id, step);
  if (!next) return;
  app.compare_list = std::move(next->first);
  app.open_photo(next->second);
}

void cull_flag(QuenloryApp& app, int64_t id, PickFlag flag) {
  if (app.catalog) (void)app.catalog->set_flag(id, flag);
  // With go_on_after_pick both Pick and Reject move on, without it only Reject does; clearing a
  // flag never does.
  const bool advance = app.go_on_after_pick ? flag != PickFlag::None : flag == PickFlag::Reject;
  // Runs before refresh_query, so the neighbour is looked up in app.photos as it stood when the
  // photo was flagged.
  if (advance) cull_swap(app, id, +1);
  app.refresh_query();
}

void cull_keep(QuenloryApp& app) {
  if (!app.active_photo || !compared(app, *app.active_photo)) return;
  const int64_t marked = *app.active_photo;
  if (app.catalog)
    for (int64_t id : app.compare_list)
      (void)app.catalog->set_flag(id, id == marked ? PickFlag::Pick : PickFlag::Reject);
  // With fewer than two photos left to show, the comparison and zoom stay as they are.
  if (auto next = after_keep(app.compare_list, list_ids(app))) {
    app.compare_list = std::move(*next);
    app.open_photo(app.compare_list.front());
    app.zoom_on = false;
  }
  app.refresh_query();
}

void add_photo(QuenloryApp& app) {
  auto id = photo_to_add(app.compare_list, list_ids(app));
  if (!id) return;
  app.compare_list.push_back(*id);
  app.open_photo(*id);
}

void take_out(QuenloryApp& app, int64_t id) { std::erase(app.compare_list, id); }

void set_rating(QuenloryApp& app, const Photo& ph, uint8_t stars) {
  if (app.catalog) (void)app.catalog->set_rating(ph.id, stars == ph.rating ? 0 : stars);
  app.refresh_query();
}

void set_label(QuenloryApp& app, const Photo& ph, const std::string& label) {
  if (app.catalog) (void)app.catalog->set_label(ph.id, ph.label == label ? std::string() : label);
  app.refresh_query();
}

void focus_step(QuenloryApp& app, int step) {
  const auto& list = app.compare_list;
  if (list.empty() || !app.active_photo) return;
  const auto it = std::find(list.begin(), list.end(), *app.active_photo);
  const long n = long(list.size());
  const long i = it == list.end() ? 0 : long(it - list.begin());
  // Wraps both ways: with three photos, -1 from index 0 gives (-1 + 3) % 3 = 2. An active photo
  // outside the list counts as index 0.
  app.open_photo(list[size_t(((i + step) % n + n) % n)]);
}

void back_to_library(QuenloryApp& app) {
  app.selected_ids = std::set<int64_t>(app.compare_list.begin(), app.compare_list.end());
  app.screen = kLibrary;
}

std::optional<Photo> load_photo(QuenloryApp& app, int64_t id) {
  for (const Photo& ph : app.photos)
    if (ph.id == id) return ph;
  // Photos outside the current list are looked up in the catalog.
  if (!app.catalog) return std::nullopt;
  auto rows = app.catalog->photos_by_ids({id});
  if (!rows || rows->empty()) return std::nullopt;
  return rows->back();
}

void load_pictures(QuenloryApp& app) {
  if (!app.compare_channel) app.compare_channel = ReplyChannel<CompareMsg>::make();
  while (auto msg = app.compare_channel->rx.try_recv()) {
    app.compare_in_flight.erase(msg->photo_id);
    if (!app.engine) continue;
    GpuTex tex = app.engine->upload_rgba8(msg->width, msg->height, msg->pixels);
    app.compare_textures.insert_or_assign(msg->photo_id, std::move(tex));
  }
  // Comes after the channel is emptied, so a late picture for a photo taken out meanwhile goes as
  // well.
  std::erase_if(app.compare_textures, [&](const auto& e) { return !compared(app, e.first); });
  for (int64_t id : app.compare_list) {
    if (app.compare_textures.count(id) || app.compare_in_flight.count(id)) continue;
    auto ph = load_photo(app, id);
    if (!ph) continue;
    app.compare_in_flight.insert(id);
    // Everything is captured by value; the thread does not touch app and may run on after this
    // call returns.
    std::thread([tx = app.compare_channel->tx, path = ph->path, id] {
      auto picture = decode_thumbnail(path, 2560);
      if (!picture) return;
      tx.send(CompareMsg{std::move(picture->bytes), id, picture->width, picture->height});
    }).detach();
  }
}

}  // namespace quenlory::cull
