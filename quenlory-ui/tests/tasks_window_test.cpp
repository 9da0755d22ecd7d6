// The Tasks window drawn headless: progress bars filled to their jobs'
// counts at the top right, grouped failures, and the buttons' actions.
#include "ui/dialogs/tasks/tasks_window.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "export/job_texts.h"
#include "ui/headless/view_capture.h"
#include "ui/kit/theme.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using export_queue::ExportJob;

ExportJob job(std::string title, uint64_t total, uint64_t progress, bool done, bool cancel) {
  ExportJob j;
  j.title = std::move(title);
  j.total = total;
  j.shared->progress = progress;
  j.shared->done = done;
  j.shared->cancel = cancel;
  return j;
}

std::vector<uint8_t> read_png(const fs::path& path, uint32_t& w, uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return px;
}

// The widest run of `c` in each band of rows that hold a run of at least 20
// pixels, top to bottom; `right` gets the rightmost pixel of any run.
std::vector<uint32_t> bars_of(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, Rgba c,
                              uint32_t& right) {
  std::vector<uint32_t> bars;
  bool in_band = false;
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t run = 0, best = 0;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* q = &px[(size_t(y) * w + x) * 4];
      run = (q[0] == c.r && q[1] == c.g && q[2] == c.b) ? run + 1 : 0;
      if (run >= 20) right = std::max(right, x);
      best = std::max(best, run);
    }
    if (best < 20) {
      in_band = false;
      continue;
    }
    if (!in_band) bars.push_back(0);
    in_band = true;
    bars.back() = std::max(bars.back(), best);
  }
  return bars;
}

}  // namespace

TEST(TasksWindow, BarsFollowTheirJobsAtTheTopRight) {
  const fs::path dir = fs::temp_directory_path() / ("tasks-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<ExportJob> jobs;
  jobs.push_back(job(export_queue::export_title(3, ExportFormat::Jpeg), 3, 3, true, false));
  jobs.push_back(job("Print 5 photos", 5, 2, false, false));
  jobs.push_back(job(export_queue::export_title(5, ExportFormat::Tiff), 5, 2, true, true));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    jobs.back().shared->add_failure(name, "io error: No space left on device");
  jobs.back().shared->add_failure("e.jpg", "Cancelled");
  bool open = true, wants_repaint = false;
  const fs::path shot = dir / "tasks.png";
  auto r = headless::capture_view(
      900, 600, true, 3,
      [&](const Palette& p) { wants_repaint = tasks_ui::show_tasks_window(jobs, open, p); },
      shot.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(wants_repaint);
  EXPECT_TRUE(open);
  uint32_t w = 0, h = 0;
  const auto px = read_png(shot, w, h);
  ASSERT_EQ(w, 900u);
  uint32_t right = 0;
  const auto fills = bars_of(px, w, h, theme::dark_palette().accent, right);
  // Newest first: 2 of 5 cancelled, 2 of 5 running, 3 of 3 (its text covers part of the fill).
  ASSERT_EQ(fills.size(), 3u) << ::testing::PrintToString(fills);
  EXPECT_NEAR(fills[0], 80, 3);
  EXPECT_NEAR(fills[1], 80, 3);
  EXPECT_NEAR(fills[2], 198, 3);
  EXPECT_GT(right, 900u - 12u - 360u);  // in the window anchored 12 points from the right
  EXPECT_LT(right, 900u - 12u);
  fs::remove_all(dir);
}

TEST(TasksWindow, CancelAndClearFinished) {
  std::vector<ExportJob> jobs;
  jobs.push_back(job("a", 1, 1, true, false));
  jobs.push_back(job("b", 2, 0, false, false));
  jobs.push_back(job("c", 2, 1, true, true));
  EXPECT_TRUE(tasks_ui::any_running(jobs));
  tasks_ui::cancel_job(jobs[1]);
  EXPECT_TRUE(jobs[1].shared->cancel);
  tasks_ui::clear_finished(jobs);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "b");
  jobs[0].shared->done = true;
  EXPECT_FALSE(tasks_ui::any_running(jobs));
}

}  // namespace quenlory
