// AI enlarge from the develop screen over a real catalog: the planned file,
// the size limits, and jobs with a tiny upscale.onnx on the real runtime,
// their files read back by ImageMagick and exiftool.
#include <fstream>

#include "shell_helpers.h"
#include "ui/screens/develop/enlarge_ui.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// A command's first line of output.
std::string run(const std::string& cmd) {
  std::string out = test_shell::run(cmd);
  // Without a newline, find gives npos and the whole output is returned.
  return out.substr(0, out.find('\n'));
}

// An app over a catalog with one 40 by 30 picture. open() builds the app and waits until the
// picture is loaded; model() writes a tiny upscaler into the models folder. The tests that need a
// model file put it there before calling open().
class Enlarge : public test_ui::AppOnCatalog {
 protected:
  void open() {
    source = picture("p.png", "-size 40x30 gradient:red-blue");
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  }
  void model() {
    fs::create_directories(o.models_dir);
    ASSERT_EQ(std::system(("/usr/bin/python3 '" QUENLORY_SOURCE_DIR
                           "/quenlory-ai/tests/tiny_models.py' upscale '" +
                           (o.models_dir / "upscale.onnx").string() + "'")
                              .c_str()),
              0);
  }
  // Also true for an empty list, so the tests check the number of jobs before they wait on this.
  bool jobs_done() {
    for (const auto& j : app->jobs)
      if (!j.done()) return false;
    return true;
  }
  fs::path source;
};

TEST(EnlargePlan, PathsAndSizes) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path d = fs::temp_directory_path() / ("enlarge-plan-" + std::to_string(getpid()));
  fs::create_directories(d);
  EXPECT_EQ(enlarge_ui::enlarged_path(d / "DSC_0042.NEF", 4).value(), d / "DSC_0042-4x.tif");
  // The same request gets a new name although the test wrote no file in between: the first call
  // already claims its name. Two quick jobs for one photo depend on this.
  EXPECT_EQ(enlarge_ui::enlarged_path(d / "DSC_0042.NEF", 4).value(), d / "DSC_0042-4x-2.tif");
  // These bytes are not valid UTF-8, so the name falls back to "photo".
  EXPECT_EQ(enlarge_ui::enlarged_path(d / "\xff\xfe.jpg", 2).value(), d / "photo-2x.tif");
  // A leading dot starts the name and not an extension, so the whole of it is kept.
  EXPECT_EQ(enlarge_ui::enlarged_path(d / ".hidden", 2).value(), d / ".hidden-2x.tif");
  fs::remove_all(d);

  Photo p;
  p.width = 6000;
  p.height = 4000;
  Geometry g;
  EXPECT_EQ(enlarge_ui::output_size(p, g), (std::pair<uint64_t, uint64_t>{6000, 4000}));
  // One quarter turn swaps the sides.
  g.quarter = 1;
  EXPECT_EQ(enlarge_ui::output_size(p, g), (std::pair<uint64_t, uint64_t>{4000, 6000}));
  g.quarter = 0;
  // The last two numbers are the crop's width and height, so half of each side gives 3000 by 2000.
  g.crop = {0.25f, 0.25f, 0.5f, 0.5f};
  EXPECT_EQ(enlarge_ui::output_size(p, g), (std::pair<uint64_t, uint64_t>{3000, 2000}));
  const ExportOptions o = enlarge_ui::job_options(4);
  EXPECT_EQ(o.format, ExportFormat::Tiff);
  EXPECT_EQ(o.space, ExportSpace::DisplayP3);
  EXPECT_EQ(o.bits, 16);
  EXPECT_EQ(o.quality, 100);
  EXPECT_EQ(o.ai_enlarge, 4);
}

TEST_F(Enlarge, RefusalsQueueNothing) {
  open();
  // Row count and total text length in one string, so that an added or resized recipe would show
  // in the comparison at the end.
  const std::string recipes = sql("SELECT count(*) || sum(length(json)) FROM recipe");
  const std::string history = sql("SELECT count(*) FROM history");
  app->enlarge_active(3);
  EXPECT_EQ(app->status, "AI enlarge makes photos 2, 4 or 6 times larger.");
  // Set on the record alone, with no big file needed. 24 megapixels become 24 * 16 = 384 at 4x and
  // 24 * 36 = 864 at 6x, both over the limit.
  app->photos[0].width = 6000;
  app->photos[0].height = 4000;
  for (uint8_t f : {4, 6}) {
    app->enlarge_active(f);
    EXPECT_EQ(app->status,
              "The enlarged photo would be larger than 100 megapixels. Choose 2x or a smaller "
              "size first.");
  }
  // The crop counts: it leaves 3000 by 2000, or 6 megapixels. At 6x that is 216 and still refused,
  // while 4x fits.
  app->recipe.geometry.crop = {0, 0, 0.5f, 0.5f};
  app->enlarge_active(6);
  EXPECT_NE(app->status.find("Choose 2x or a smaller"), std::string::npos);
  app->status.clear();
  app->enlarge_active(4);  // 96 megapixels, but no model: the prompt opens instead
  EXPECT_TRUE(app->model_prompt.has_value());
  EXPECT_TRUE(app->status.empty());
  EXPECT_TRUE(app->jobs.empty());
  EXPECT_FALSE(fs::exists(dir / "pics" / "p-4x.tif"));
  app->active_photo.reset();
  app->enlarge_active(2);
  EXPECT_EQ(app->status, "Open a photo first.");
  EXPECT_EQ(sql("SELECT count(*) || sum(length(json)) FROM recipe"), recipes);
  EXPECT_EQ(sql("SELECT count(*) FROM history"), history);
}

TEST_F(Enlarge, TwoQuickRequestsGiveTwoFilesThatJoinTheLibrary) {
  model();
  open();
  // Compared again at the end, to show that the source file's bytes were not touched.
  const std::string original = run("sha256sum '" + source.string() + "'");
  app->enlarge_active(2);
  app->enlarge_active(2);
  ASSERT_EQ(app->jobs.size(), 2u);
  EXPECT_EQ(app->jobs[0].title, "Enlarging p.png 2x");
  // The original and the two enlarged files make three photos.
  ASSERT_TRUE(drain_until([&] { return jobs_done() && app->photos.size() == 3; }));
  for (const auto& j : app->jobs) EXPECT_TRUE(j.shared->failures_copy().empty());
  for (const char* name : {"p-2x.tif", "p-2x-2.tif"}) {
    const fs::path out = dir / "pics" / name;
    ASSERT_TRUE(fs::exists(out)) << name;
    // 40 by 30 doubled, at 16 bits per channel.
    EXPECT_EQ(run("identify -format '%wx%h %z' '" + out.string() + "'"), "80x60 16") << name;
    EXPECT_EQ(run("exiftool -s3 -ProfileDescription '" + out.string() + "'"), "Display P3");
  }
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE path LIKE '%-2x%.tif'"), "2");
  EXPECT_EQ(run("sha256sum '" + source.string() + "'"), original);
}

TEST_F(Enlarge, AFailedJobShowsInTasksAndLeavesNoFile) {
  fs::create_directories(o.models_dir);
  // The file exists, so no model prompt opens and the job is queued; it fails once the runtime
  // tries to load it.
  std::ofstream(o.models_dir / "upscale.onnx") << "not a model";
  open();
  app->enlarge_active(2);
  ASSERT_EQ(app->jobs.size(), 1u);
  ASSERT_TRUE(drain_until([&] { return jobs_done(); }));
  const auto failures = app->jobs[0].shared->failures_copy();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(failures[0].second.empty());
  // The name claimed for the output is given up again after the failure.
  EXPECT_FALSE(fs::exists(dir / "pics" / "p-2x.tif"));
  EXPECT_EQ(app->photos.size(), 1u);
}

}  // namespace
}  // namespace quenlory
