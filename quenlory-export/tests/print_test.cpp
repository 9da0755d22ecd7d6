// Print geometry tables, and the print worker on ImageMagick pictures: PDF
// checked by qpdf, pdfinfo and pdfimages; failures, cancel and the viewer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "export/print_layout.h"
#include "export/print_worker.h"
#include "shell_helpers.h"

namespace fs = std::filesystem;
using namespace quenlory;
using namespace quenlory::print_ui;
using quenlory::test_shell::run;
using quenlory::test_shell::sq;

namespace {

// The paper is an index into the table of sizes: the checks below show 0 as A4 and 3 as a page 612
// points wide.
PrintState grid(size_t paper, uint64_t c, uint64_t r, bool captions = false) {
  PrintState s;
  s.paper = paper;
  s.columns = c;
  s.rows = r;
  s.captions = captions;
  return s;
}

// Owns a scratch directory and deletes it with everything in it at the end of the scope.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& tag)
      : dir(fs::temp_directory_path() / ("print-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  // Makes a real picture with ImageMagick. It returns a value, so a failure is noted with EXPECT,
  // as ASSERT cannot be used here.
  fs::path picture(const std::string& name, const std::string& size) const {
    const fs::path p = dir / name;
    EXPECT_EQ(std::system(("convert -size " + size + " plasma:green-yellow " + sq(p)).c_str()), 0);
    return p;
  }
};

// Output and models stay inside the test's folder, so the folder's destructor cleans up after the
// worker too.
PrintWork work_of(const Folder& f, std::vector<PrintSource> sources, const PrintState& state) {
  PrintWork w;
  w.sources = std::move(sources);
  w.layout = layout_of(state);
  w.output = f.dir / "out.pdf";
  w.models_dir = f.dir / "models";
  return w;
}

}  // namespace

TEST(PrintLayout, CellPixelSizesPagesAndTexts) {
  // Without margins the cell is the whole page: 5700 pixels are 19 inches at 300 dpi.
  PrintState zero = grid(8, 1, 1);
  zero.margin_mm = zero.spacing_mm = 0;
  // Wide margins and 80 cells leave hardly any room; the size stops at 64.
  PrintState tiny = grid(5, 8, 10);
  tiny.margin_mm = 40;
  struct Case {
    PrintState state;
    uint32_t px;
  } cases[] = {
      {grid(0, 1, 1), 3272},
      {grid(0, 2, 2), 1606},
      {grid(0, 3, 3), 1051},
      {grid(0, 4, 5), 607},
      {grid(0, 4, 5, true), 548},
      {zero, 5700},
      {tiny, 64},
  };
  // The longer side of a cell at 300 dpi. The A4 numbers fit a height of 297 mm with 10 mm margins
  // and 5 mm gaps: five rows leave (277 - 20) / 5 = 51.4 mm, or 607 pixels. Captions take their
  // room out of the cell, which leaves 548.
  for (const auto& c : cases)
    EXPECT_EQ(cell_pixel_size(layout_of(c.state)), c.px)
        << c.state.paper << " " << c.state.columns << "x" << c.state.rows;
  EXPECT_EQ(pixel_text(layout_of(grid(0, 1, 1))), "Edited photos at 300 dpi (up to 3272 px).");

  PrintState wide = grid(0, 1, 1);
  // Landscape swaps the two sides of the page.
  wide.landscape = true;
  const auto l = layout_of(wide);
  EXPECT_NEAR(l.page_width, 841.89, 0.01);
  EXPECT_NEAR(l.page_height, 595.28, 0.01);
  EXPECT_NEAR(layout_of(grid(3, 1, 1)).page_width, 612, 0.01);

  // 4 x 5 holds 20 pictures, so the 21st opens a second page and sits exactly where the first one
  // did.
  const auto pages = pdf::lay_pages(layout_of(grid(0, 4, 5)), std::vector<float>(21, 1.5f));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].size(), 1u);
  EXPECT_EQ(pages[1][0].x, pages[0][0].x);
  EXPECT_EQ(pages[1][0].y, pages[0][0].y);
  // The singular is used for 1 only; 0 takes the plural. The two escaped bytes are a middle dot.
  EXPECT_EQ(print_heading(21, pages.size()), "21 photos \xC2\xB7 2 pages");
  EXPECT_EQ(print_heading(1, 1), "1 photo \xC2\xB7 1 page");
  EXPECT_EQ(print_heading(0, 0), "0 photos \xC2\xB7 0 pages");
  EXPECT_EQ(print_title(3), "Print 3 photos");
  EXPECT_EQ(print_title(1), "Print 1 photo");
}

TEST(PrintLayout, AspectsAndRenderSizesFollowTurnAndCrop) {
  Photo p;
  p.width = 6000;
  p.height = 4000;
  Recipe r;
  EXPECT_FLOAT_EQ(entry_aspect(p, r), 1.5f);
  r.geometry.quarter = 1;
  EXPECT_FLOAT_EQ(entry_aspect(p, r), 4000.0f / 6000.0f);
  r.geometry.quarter = 0;
  // Two thirds of the width of 6000 are 4000, the same as the height, so the crop is square.
  r.geometry.crop = {0, 0, 4000.0f / 6000.0f, 1};
  EXPECT_FLOAT_EQ(entry_aspect(p, r), 1.0f);
  EXPECT_FLOAT_EQ(entry_aspect(Photo{}, Recipe{}), 1.0f);  // unknown size

  using Size = std::pair<uint32_t, uint32_t>;
  Geometry g;
  EXPECT_EQ(print_size(1000, 800, g, 3272), Size(1000, 800));  // never enlarged
  // The last argument limits the longer side; the other follows the ratio and is rounded: 607 *
  // 4000 / 6000 = 404.67, so 405.
  EXPECT_EQ(print_size(6000, 4000, g, 607), Size(607, 405));
  g.quarter = 1;
  // The crop counts in the turned frame: 6000 x 4000 becomes 4000 x 6000, and two thirds of that
  // height are 4000. Applied before the turn it would not be a square.
  g.crop = {0, 0, 1, 2.0f / 3.0f};  // a square of the turned frame
  EXPECT_EQ(print_size(6000, 4000, g, 1051), Size(1051, 1051));
  // 400 x 600 after the turn, cropped to 400 x 400, which is under the limit and stays.
  EXPECT_EQ(print_size(600, 400, g, 1051), Size(400, 400));
}

TEST(PrintWorker, AnUndecodableFirstPhotoLeavesOnePictureInTheFirstCell) {
  Folder f("undecodable");
  std::ofstream(f.dir / "broken.jpg") << "not a picture";
  const fs::path good = f.picture("good.png", "320x200");
  PrintState state = grid(0, 2, 2);
  state.captions = state.border = state.crop_marks = true;
  PrintWork work =
      work_of(f, {{"broken.jpg", f.dir / "broken.jpg", {}, {}}, {"good.png", good, {}, {}}}, state);
  export_queue::JobShared shared;
  run_print(work, shared);
  EXPECT_TRUE(shared.done);
  // A photo that failed counts as progress too, so the job reaches its total.
  EXPECT_EQ(shared.progress, 2u);
  const auto failures = shared.failures_copy();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, "broken.jpg");

  const std::string pdf = sq(work.output.string());
  EXPECT_NE(run("qpdf --check " + pdf + " 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
  EXPECT_NE(run("pdfinfo " + pdf).find("Page size:       595.28 x 841.89 pts (A4)"),
            std::string::npos)
      << run("pdfinfo " + pdf);
  // One image at its own pixel size: 320 x 200 is under the cell's 1606.
  const std::string images = run("pdfimages -list " + pdf);
  EXPECT_NE(images.find("   1     0 image     320   200  rgb"), std::string::npos) << images;
  // A second image line would mean that the broken photo had left something on the page.
  EXPECT_EQ(images.find("   1     1 image"), std::string::npos) << images;
  // The caption under the first cell and the top-left crop mark, at 40 dpi.
  run("pdftoppm -r 40 -gray " + pdf + " " + sq((f.dir / "page").string()));
  // The lowest grey value in a region, 0 for black and 1 for white. No output counts as white, so
  // a failed conversion cannot pass for ink.
  auto darkest = [&](const std::string& crop) {
    const std::string v = run("convert " + sq((f.dir / "page-1.pgm").string()) + " -crop " + crop +
                              " -format '%[fx:minima]' info:");
    return v.empty() ? 1.0 : std::stod(v);
  };
  // At 40 dpi the margin is about 16 pixels and the first cell ends near 230, so this strip is its
  // caption line.
  EXPECT_LT(darkest("40x10+65+220"), 0.6);   // "good.png"
  EXPECT_LT(darkest("8x6+6+68"), 0.5);       // mark left of the top-left corner
  // The second row starts near 238 and has no photo to show.
  EXPECT_GT(darkest("40x10+65+300"), 0.99);  // empty paper below
}

TEST(PrintWorker, ACatalogErrorIsThatPhotosFailureLine) {
  Folder f("catalog");
  const fs::path a = f.picture("a.png", "64x48"), b = f.picture("b.png", "64x48");
  auto cat = Catalog::open(f.dir / "cat.qcat");
  ASSERT_TRUE(cat);
  auto report = cat->import_files({a, b});
  ASSERT_TRUE(report);
  auto photos = cat->photos_by_ids(report->added);
  ASSERT_TRUE(photos);
  // Sorted by name, so that index 0 is a.png whatever order the catalog returns.
  std::sort(photos->begin(), photos->end(),
            [](const Photo& x, const Photo& y) { return x.name < y.name; });
  Recipe live;
  live.geometry.crop = {0, 0, 0.5f, 1};
  // Entries in the order asked, an id outside the library list skipped, the live crop's aspect.
  const auto entries =
      print_entries(*cat, {(*photos)[1].id, 999, (*photos)[0].id}, *photos, (*photos)[0].id, &live);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "b.png");
  EXPECT_FLOAT_EQ(entries[0].aspect, 64.0f / 48.0f);
  EXPECT_FLOAT_EQ(entries[1].aspect, 32.0f / 48.0f);
  // The photo list holds b.png only, so the entry for a.png has no record and gives no source.
  EXPECT_EQ(print_sources(*cat, entries, {(*photos)[1]}, std::nullopt, nullptr).size(), 1u);
  // Read before the table is dropped. The second source is read after it, so just that one carries
  // an error.
  std::vector<PrintSource> sources{print_source(*cat, (*photos)[0], &live)};
  ASSERT_EQ(std::system(
                ("sqlite3 " + sq((f.dir / "cat.qcat").string()) + " 'DROP TABLE recipe'").c_str()),
            0);
  sources.push_back(print_source(*cat, (*photos)[1], nullptr));
  EXPECT_FALSE(sources[0].error);
  // The error travels inside the source and run_print reports it when the photo's turn comes, so
  // the other photo is still printed.
  ASSERT_TRUE(sources[1].error);
  export_queue::JobShared shared;
  run_print(work_of(f, sources, grid(0, 1, 1)), shared);
  EXPECT_EQ(shared.progress, 2u);
  ASSERT_EQ(shared.failures_copy().size(), 1u);
  EXPECT_EQ(shared.failures_copy()[0].first, "b.png");
  // Half of the 64 pixel width, at full height.
  EXPECT_NE(run("pdfimages -list " + sq((f.dir / "out.pdf").string())).find(" 32    48  rgb"),
            std::string::npos);  // the live crop
}

TEST(PrintWorker, CancelDuringTheSecondPhotoWritesNoPdf) {
  Folder f("cancel");
  const fs::path a = f.picture("a.png", "64x48");
  std::vector<PrintSource> sources = {{"a", a, {}, {}}, {"b", a, {}, {}}, {"c", a, {}, {}}};
  PrintWork work = work_of(f, sources, grid(0, 1, 1));
  export_queue::JobShared shared;
  // The hook runs on the worker's way into a photo, so the cancel lands in the middle of the job
  // at a known place and not by timing.
  work.before_photo = [&](size_t i) {
    if (i == 1) shared.cancel = true;
  };
  run_print(work, shared);
  // The second photo still counts, the third is not reached, and a cancel is not listed as a
  // failure.
  EXPECT_EQ(shared.progress, 2u);
  EXPECT_TRUE(shared.failures_copy().empty());
  EXPECT_FALSE(fs::exists(work.output));
}

TEST(PrintWorker, ThePdfGoesToTheViewerAsOneArgumentOrFailsTheJob) {
  Folder f("viewer");
  // The name holds a space and shell characters; run through a shell, it would create a file x,
  // which the end of the test looks for.
  const fs::path a = f.picture("a b;$(touch x).png", "64x48");
  const fs::path bin = f.dir / "bin", record = f.dir / "args";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " +
                                         sq(record.string()) + ".tmp && mv " + sq(record.string()) +
                                         ".tmp " + sq(record.string()) + "\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // PATH belongs to the whole process, so the old value is kept and put back after the last run.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  PrintWork work = work_of(f, {{"a", a, {}, {}}}, grid(0, 1, 1));
  // This folder does not exist yet; the worker has to create it. Its name and the file's have a
  // space, so a split argument would raise the recorded count.
  work.output = f.dir / "print dir" / "quenlory print.pdf";
  work.open_when_done = true;
  export_queue::JobShared shared;
  run_print(work, shared);
  EXPECT_TRUE(shared.failures_copy().empty());
  for (int i = 0; i < 200 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(test_shell::read_file(record), "1\n" + work.output.string() + "\n");

  // A folder that cannot be made: the path's failure line, nothing opened.
  fs::remove(record);
  // A regular file stands where a folder is needed, so the output's parent cannot be created.
  std::ofstream(f.dir / "file") << "x";
  work.output = f.dir / "file" / "p.pdf";
  export_queue::JobShared blocked;
  run_print(work, blocked);
  ASSERT_EQ(blocked.failures_copy().size(), 1u);
  EXPECT_EQ(blocked.failures_copy()[0].first, work.output.string());
  // A viewer started in error would need a moment to write its record; checking at once could miss
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record));

  // No viewer on PATH.
  ::setenv("PATH", (f.dir / "nothing").c_str(), 1);
  work.output = f.dir / "p.pdf";
  export_queue::JobShared missing;
  run_print(work, missing);
  ::setenv("PATH", old_path.c_str(), 1);
  // The PDF is written before the viewer is looked for, so it remains even though the job reports
  // a failure.
  EXPECT_TRUE(fs::exists(work.output));
  ASSERT_EQ(missing.failures_copy().size(), 1u);
  EXPECT_EQ(missing.failures_copy()[0],
            export_queue::Failure(work.output.string(), "No such file or directory"));
  EXPECT_FALSE(fs::exists(f.dir / "x"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST(PrintWorker, ThePrintFileIsPrivateAndItsNameStaysTheSame) {
  // Both calls run in one process, and the name is built from the process id, so a later print
  // reuses the same file.
  auto a = print_path(), b = print_path();
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->filename(), "quenlory-print-" + std::to_string(::getpid()) + ".pdf");
  // The folder gives its group no rights at all, which keeps the printed photos from those users.
  EXPECT_EQ(fs::status(a->parent_path()).permissions() & fs::perms::group_all, fs::perms::none);
}
