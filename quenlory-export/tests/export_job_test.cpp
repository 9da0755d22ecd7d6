// Export jobs on catalogs of ImageMagick pictures: claimed names, concurrent
// jobs into one folder, XMP in each file, cancel, catalog failures, texts.
#include "export/export_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "export/job_texts.h"
#include "shell_helpers.h"

namespace fs = std::filesystem;
using namespace quenlory;
using namespace quenlory::export_queue;
using quenlory::test_shell::run;
using quenlory::test_shell::sq;

namespace {

// Each tag gives a test its own folder with sources, an output folder and a catalog file. The
// constructor uses EXPECT, because ASSERT returns from the function and is not allowed in a
// constructor.
struct Fixture {
  fs::path dir, out;
  std::optional<Catalog> catalog;
  std::vector<Photo> photos;

  // Pictures named `names` (ImageMagick, 40 x 30) imported into a new catalog.
  explicit Fixture(const std::string& tag, const std::vector<std::string>& names) {
    dir = fs::temp_directory_path() / ("export-job-" + tag + "-" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would add stray files and an old
    // catalog, so it goes first.
    fs::remove_all(dir);
    out = dir / "out";
    fs::create_directories(dir / "src");
    fs::create_directories(out);
    std::vector<fs::path> paths;
    for (const auto& n : names) {
      paths.push_back(dir / "src" / n);
      EXPECT_EQ(std::system(("convert -size 40x30 plasma:red-blue " + sq(paths.back())).c_str()),
                0);
    }
    auto opened = Catalog::open(dir / "cat.qcat");
    EXPECT_TRUE(opened);
    catalog.emplace(std::move(opened.value()));
    auto report = catalog->import_files(paths);
    EXPECT_TRUE(report);
    auto rows = catalog->photos_by_ids(report->added);
    EXPECT_TRUE(rows);
    photos = *rows;
    // Tests pick photos by position, so the order is fixed by id instead of relying on the order
    // in which the rows come back.
    std::sort(photos.begin(), photos.end(),
              [&](const Photo& a, const Photo& b) { return a.id < b.id; });
  }
  ~Fixture() { fs::remove_all(dir); }

  // Runs in a separate sqlite3 process on the same database file while the catalog is open, to put
  // it into states the tests need, such as a dropped table.
  void sql(const std::string& statement) {
    EXPECT_EQ(
        std::system(("sqlite3 " + sq((dir / "cat.qcat").string()) + " " + sq(statement)).c_str()),
        0);
  }

  // Recipes and packets are read from the catalog here, not when the job runs. Changes made
  // through sql() must come before this call to reach the job.
  JobWork work() {
    JobWork w;
    for (const Photo& p : photos) w.items.push_back(photo_job(*catalog, p, nullptr));
    w.folder = out;
    w.models_dir = dir / "models";
    // Packets are built from the finished item list, so this has to follow the loop that fills it.
    w.packets = job_packets(*catalog, w.items, w.options);
    return w;
  }

  // A set makes comparisons independent of the order in which the directory is listed.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    return names;
  }
};

std::string progress_of(const ExportJob& job) {
  return progress_text(job.shared->progress, job.total, job.done(), job.shared->cancel);
}

}  // namespace

TEST(ExportJob, SameNamesGetCountersAndEachFileCarriesItsPacket) {
  Fixture f("names", {"IMG_1.jpg", "IMG_1.png"});
  f.sql("UPDATE photo SET rating = 4");
  JobShared shared;
  // The rating was stored before work() built the packets, so both files carry it. Both sources
  // want IMG_1.jpg, and the second one gets the counter -2.
  run_job(f.work(), shared);
  EXPECT_EQ(shared.failures_copy(), std::vector<Failure>{});
  EXPECT_EQ(f.files(), (std::set<std::string>{"IMG_1.jpg", "IMG_1-2.jpg"}));
  for (const char* name : {"IMG_1.jpg", "IMG_1-2.jpg"})
    EXPECT_EQ(run("exiftool -s -s -s -XMP:Rating " + sq((f.out / name).string())), "4\n") << name;

  for (const auto& e : fs::directory_iterator(f.out)) fs::remove(e.path());
  // A foreign file now holds the first name. The two exports must move on to -2 and -3 and leave
  // its content untouched.
  std::ofstream(f.out / "IMG_1.jpg") << "taken";
  JobShared again;
  run_job(f.work(), again);
  EXPECT_EQ(f.files(), (std::set<std::string>{"IMG_1.jpg", "IMG_1-2.jpg", "IMG_1-3.jpg"}));
  EXPECT_EQ(test_shell::read_file(f.out / "IMG_1.jpg"), "taken");
  EXPECT_TRUE(again.done);
  EXPECT_EQ(again.progress, 2u);
}

TEST(ExportJob, TwoJobsIntoOneFolderNeverShareAName) {
  Fixture f("race", {"IMG_1.jpg", "IMG_1.png"});
  // A clash depends on timing, so one round proves little; 20 rounds give the two workers more
  // chances to meet on a name.
  for (int round = 0; round < 20; ++round) {
    for (const auto& e : fs::directory_iterator(f.out)) fs::remove(e.path());
    std::vector<ExportJob> jobs;
    jobs.push_back(start_job("a", f.work()));
    jobs.push_back(start_job("b", f.work()));
    // Both workers have to finish before failures and files are read, or the counts would be taken
    // halfway.
    for (auto& job : jobs) job.worker.join();
    for (auto& job : jobs) EXPECT_EQ(job.shared->failures_copy(), std::vector<Failure>{});
    const auto names = f.files();
    // Two jobs with two photos each make four files. Fewer would mean that one job wrote over the
    // other's name.
    ASSERT_EQ(names.size(), 4u) << "round " << round;
    for (const auto& name : names)
      EXPECT_GT(fs::file_size(f.out / name), 100u) << name << " in round " << round;
  }
}

TEST(ExportJob, CancelDuringTheSecondPhotoLeavesOnlyTheFirstFile) {
  Fixture f("cancel", {"a.png", "b.png", "c.png", "d.png", "e.png"});
  JobWork work = f.work();
  // The hook is set before the job exists, so it captures this empty pointer by reference. It must
  // be filled from job.shared before run_job starts, or the hook would dereference null.
  std::shared_ptr<JobShared> shared;
  work.before_photo = [&](size_t i) {
    if (i == 1) shared->cancel = true;  // the Cancel pill while the second renders
  };
  ExportJob job;
  job.title = export_title(5, work.options.format);
  job.total = work.items.size();
  shared = job.shared;
  // Runs on the test's own thread, so the cancel arrives at the same point on every run.
  run_job(std::move(work), *job.shared);
  // The photo that was being handled counts as processed and is listed as a failure. The remaining
  // three are neither counted nor listed.
  EXPECT_EQ(progress_of(job), "Cancelled \xC2\xB7 2 / 5");
  EXPECT_EQ(job.shared->failures_copy(), (std::vector<Failure>{{"b.png", "Cancelled"}}));
  EXPECT_EQ(f.files(), std::set<std::string>{"a.jpg"});
}

TEST(ExportJob, ACatalogErrorFailsThePhotoAndNoRecipeReadsAsDefault) {
  Fixture f("catalog", {"a.png", "b.png"});
  // Read while the recipe table still exists: no stored recipe is a normal case and gives the
  // default, unlike the failed lookup below.
  JobItem plain = photo_job(*f.catalog, f.photos[0], nullptr);  // nothing stored yet
  EXPECT_FALSE(plain.error);
  EXPECT_EQ(plain.recipe, Recipe::make_default());
  f.sql("DROP TABLE recipe");
  JobWork work = f.work();
  // A failed lookup is kept in the item instead of stopping work(), so the job can report it under
  // the photo's name.
  ASSERT_TRUE(work.items[0].error);
  JobShared shared;
  run_job(std::move(work), shared);
  const auto failures = shared.failures_copy();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].first, "a.png");
  EXPECT_NE(failures[0].second.find("recipe"), std::string::npos) << failures[0].second;
  EXPECT_TRUE(f.files().empty());
  // Progress counts photos dealt with, not files written, so two failures still bring it to 2.
  EXPECT_EQ(shared.progress, 2u);
}

TEST(ExportJob, ANameTemplateErrorIsThatPhotosFailure) {
  Fixture f("template", {"a.png"});
  JobWork work = f.work();
  // The template is set on the options after the items are built, and the error appears only when
  // the job forms the name. It is reported as this photo's failure.
  work.options.name_template = "Trip {";
  JobShared shared;
  run_job(std::move(work), shared);
  EXPECT_EQ(shared.failures_copy(),
            (std::vector<Failure>{{"a.png", "A \"{\" has no matching \"}\"."}}));
  EXPECT_TRUE(f.files().empty());
}

TEST(ExportJob, ARequestTakesTheLibrarysPhotosAndTheLiveRecipe) {
  Fixture f("request", {"a.png", "b.png", "c.png"});
  Recipe live;
  live.geometry.crop = {0, 0, 0.5f, 1};
  JobRequest request;
  // Three ids, of which 999 is not in the library. It is dropped without an error, and the other
  // two keep the order of the request, not that of the library.
  request.ids = {f.photos[2].id, 999, f.photos[0].id};
  request.library = &f.photos;
  request.active = f.photos[0].id;
  request.live = &live;
  request.options.copyright_only = true;  // no packets
  request.folder = f.out;
  auto work = job_work(*f.catalog, request);
  ASSERT_TRUE(work);
  ASSERT_EQ(work->items.size(), 2u);
  EXPECT_EQ(work->items[0].photo.name, "c.png");
  // Photo a.png is the active one, so it takes the live recipe with its half-width crop in place
  // of what the catalog holds.
  EXPECT_EQ(work->items[1].recipe, live);
  EXPECT_TRUE(work->packets.empty());
  request.options.copyright_only = false;
  EXPECT_EQ(job_work(*f.catalog, request)->packets.size(), 2u);
  request.ids = {999};
  EXPECT_FALSE(job_work(*f.catalog, request));  // nothing left: nothing queued
}

TEST(ExportJob, DroppingARunningJobCancelsAndWaits) {
  Fixture f("drop", {"a.png", "b.png", "c.png"});
  JobWork work = f.work();
  // Declared outside the block that holds the job, because the worker's hook writes to it and it
  // must outlive the worker.
  std::atomic<bool> started{false};
  work.before_photo = [&](size_t) { started = true; };
  {
    // The job is dropped at the end of this block, after the first photo has begun. Its destructor
    // has to cancel and wait, or the worker could still be writing while the files are checked.
    ExportJob job = start_job("t", std::move(work));
    while (!started) std::this_thread::yield();
  }
  for (const auto& name : f.files()) EXPECT_GT(fs::file_size(f.out / name), 0u) << name;
  // Three files would mean that the drop let the job run to its end instead of cancelling it.
  EXPECT_LT(f.files().size(), 3u);
}

TEST(ExportJobTexts, TitlesProgressAndGroupedFailures) {
  EXPECT_EQ(export_title(3, ExportFormat::Jpeg), "Export 3 photos as JPG");
  EXPECT_EQ(export_title(1, ExportFormat::Jpeg), "Export 1 photo as JPG");
  EXPECT_EQ(export_title(2, ExportFormat::Tiff), "Export 2 photos as TIF");
  EXPECT_EQ(export_title(0, ExportFormat::Jxl), "Export 0 photos as JXL");
  EXPECT_EQ(progress_text(1, 5, false, false), "1 / 5");
  EXPECT_EQ(progress_text(3, 3, true, false), "Done \xC2\xB7 3 / 3");
  // A cancelled job is also done, so the cancel flag has to win over the done flag.
  EXPECT_EQ(progress_text(2, 5, true, true), "Cancelled \xC2\xB7 2 / 5");

  // Failures with the same reason merge into one line, led by the first name: four "io" failures
  // read "a and 3 more: io". Groups keep the order in which their reasons first appear, even when
  // another reason comes between.
  struct Case {
    std::vector<Failure> failures;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {}},
      {{{"a.jpg", "x"}}, {"a.jpg: x"}},
      {{{"a", "io"}, {"b", "io"}, {"c", "io"}, {"d", "io"}, {"e", "Cancelled"}},
       {"a and 3 more: io", "e: Cancelled"}},
      {{{"a", "y"}, {"b", "z"}, {"c", "y"}}, {"a and 1 more: y", "b: z"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (const auto& g : group_failures(c.failures)) lines.push_back(failure_line(g));
    EXPECT_EQ(lines, c.lines);
  }
  // Each group keeps all its names, in order, although the line shows just the first.
  const auto groups = group_failures({{"a", "y"}, {"b", "z"}, {"c", "y"}});
  EXPECT_EQ(groups[0].names, (std::vector<std::string>{"a", "c"}));
}
