// The model prompt and the AI models section through the functions their
// buttons call, on sparse files of the catalogue's sizes and on a tiny
// catalogue served from loopback; then both drawn in a GUI frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_server.h"
#include "shell_helpers.h"
#include "ui/dialogs/models/model_prompt.h"
#include "ui/dialogs/models/models_section.h"
#include "ui/dialogs/settings/updates_view.h"
#include "ui/kit/theme.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;
using Kind = ModelState::Kind;

// Sparse files of exactly the catalogue sizes.
void make_ready(const fs::path& folder, const ModelInfo& m) {
  // The folder must exist before truncate runs in it; create_directories accepts one that is
  // already there, so several models can share a folder.
  fs::create_directories(folder);
  // truncate sets the length without writing data, so models of hundreds of megabytes cost almost
  // no disk space. The bytes read as zeros, so tests using these files rely on a model counting as
  // present without its digest matching.
  for (const ModelFile& f : m.files)
    run("truncate -s " + std::to_string(f.size) + " " + sq((folder / f.name).string()));
}

// Gives each test an empty models folder and the state a ModelHost works on. Tests call the prompt
// functions with host() and then read the outcome from these members.
class Prompt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running in parallel apart. Tests within one process
    // reuse the path, so leftovers are deleted first.
    dir = fs::temp_directory_path() / ("quenlory-prompt-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "models");
    models = dir / "models";
  }
  void TearDown() override {
    // Waits up to 5 s (500 × 10 ms) for a running download, which would otherwise still be writing
    // while the folder is deleted.
    for (int i = 0; i < 500 && downloads.running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove_all(dir);
  }
  // The host works on the fixture's own members, not on copies: a test may set status after
  // calling host() and the next update still sees it.
  ModelHost host() {
    return ModelHost{
        models, downloads, prompt, status, settings_open, aux_failed, [this] { ++synced; }, {}};
  }

  fs::path dir, models;
  Downloads downloads;
  std::optional<ModelPrompt> prompt;
  std::string status;
  bool settings_open = false;
  std::set<Aux> aux_failed;
  // Counts calls of the host's callback, so a test can check that closing a prompt makes exactly
  // one.
  int synced = 0;
};

TEST_F(Prompt, FeaturesForFilesAndTheirPhrase) {
  const ModelCatalogue all = model_catalog::all();
  using Ids = std::vector<std::string_view>;
  EXPECT_EQ(model_store::models_for_files(all, {"clip-text.onnx"}), Ids{"search"});
  // The result does not follow the order of the request: lama.onnx comes first but "depth" is
  // listed before "erase". The unknown x.onnx adds nothing.
  EXPECT_EQ(model_store::models_for_files(all, {"lama.onnx", "depth-small.onnx", "x.onnx"}),
            (Ids{"depth", "erase"}));
  EXPECT_TRUE(model_store::models_for_files(all, {"nothing.onnx"}).empty());
  EXPECT_EQ(model_prompt::models_phrase(all, {"subject", "depth"}),
            "The Subject and Depth AI models");
  // The phrase keeps the order of the ids, skips the unknown one and uses titles, so "upscale"
  // reads as Enlarge.
  EXPECT_EQ(model_prompt::models_phrase(all, {"erase", "nope", "upscale", "faces"}),
            "The Erase and Enlarge and Faces AI models");
  // Singular or plural is decided after unknown ids are dropped: two ids with one known give
  // "model".
  EXPECT_EQ(model_prompt::models_phrase(all, {"upscale", "nope"}), "The Enlarge AI model");
}

TEST_F(Prompt, AskOffersWholeIncompleteFeatures) {
  ModelHost h = host();
  // Only the text encoder missing: the whole search feature is offered.
  make_ready(models, *model_catalog::info("search"));
  fs::remove(models / "clip-text.onnx");
  ASSERT_TRUE(model_prompt::ask_for_model_files(h, {"clip-vision.onnx", "clip-text.onnx"},
                                                "Searching by description"));
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->ids, std::vector<std::string_view>{"search"});
  auto s = model_prompt::summarize(h, *prompt);
  // The text passed with the request becomes the subject of the sentence; with an empty text the
  // models phrase takes its place, as the next test shows.
  EXPECT_EQ(s.message,
            "Searching by description needs a 156 MB download. It then runs on this computer.");
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.ready);

  // Files already there open nothing and leave the open prompt alone.
  make_ready(models, *model_catalog::info("upscale"));
  EXPECT_FALSE(model_prompt::ask_for_model_files(h, {"upscale.onnx"}, "Enlarging"));
  EXPECT_EQ(prompt->text, "Searching by description");

  // A folder that ships with the application never prompts.
  std::ofstream(models / "BUNDLED") << "";
  // lama.onnx is absent here, so the false comes from the BUNDLED marker alone. Its presence is
  // enough, as the file is empty.
  EXPECT_FALSE(model_prompt::ask_for_model_files(h, {"lama.onnx"}, ""));
}

TEST_F(Prompt, MissingModelErrorsOpenItAndReadyFilesCloseIt) {
  ModelHost h = host();
  struct Case {
    const char* status;
    const char* id;
    const char* message;
  } cases[] = {
      {"AI run failed: missing model file: lama.onnx", "erase",
       "The Erase AI model needs a 208 MB download. It then runs on this computer."},
      {"Distance map failed: missing model file: depth-small.onnx", "depth",
       "The Depth AI model needs a 50 MB download. It then runs on this computer."},
  };
  for (const Case& c : cases) {
    status = c.status;
    // Filled beforehand so that the check after closing proves the set was emptied.
    aux_failed = {Aux::Depth};
    // update finds the file name in the status text, opens the prompt for the feature owning that
    // file and takes the error out of the status. It returns true while a prompt is open.
    EXPECT_TRUE(model_prompt::update(h));
    EXPECT_EQ(status, "");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->ids, std::vector<std::string_view>{c.id});
    EXPECT_EQ(model_prompt::summarize(h, *prompt).message, c.message);
    // Copied in by hand: closed on the next frame with the ready sentence.
    make_ready(models, *model_catalog::info(c.id));
    const int before = synced;
    EXPECT_FALSE(model_prompt::update(h));
    EXPECT_FALSE(prompt);
    EXPECT_EQ(status, model_prompt::models_phrase(model_catalog::all(), {c.id}) +
                          " is ready. It runs on this computer.");
    EXPECT_TRUE(aux_failed.empty());
    EXPECT_EQ(synced, before + 1);
  }
  // Other buttons.
  status = "Export failed: disk full";
  // A status that names no missing model file must pass through untouched, or other errors would
  // vanish from view.
  EXPECT_FALSE(model_prompt::update(h));
  EXPECT_EQ(status, "Export failed: disk full");
  // The loop left only the erase and depth files in place, so both of these are still missing and
  // a prompt opens.
  ASSERT_TRUE(model_prompt::ask_for_model_files(h, {"upscale.onnx", "ddcolor-tiny.onnx"}, ""));
  model_prompt::on_settings(h);
  EXPECT_TRUE(settings_open);
  EXPECT_TRUE(prompt);
  model_prompt::on_close(h);
  EXPECT_FALSE(prompt);
}

TEST_F(Prompt, SectionOfAnEmptyAndABundledFolder) {
  ModelHost h = host();
  models_ui::Section s = models_ui::summarize(h);
  EXPECT_EQ(s.header, "0 of 11 on this computer, 0.0 MB");
  EXPECT_EQ(s.rest_button, "Download the rest, 989 MB");
  // An assertion rather than an expectation, because the lines below index up to row 9.
  ASSERT_EQ(s.rows.size(), 11u);
  EXPECT_EQ(s.rows[9].details, "Enlarge · 4.9 MB · BSD-3-Clause");
  EXPECT_EQ(s.rows[0].button, "Download");

  make_ready(models, *model_catalog::info("upscale"));
  s = models_ui::summarize(h);
  EXPECT_EQ(s.header, "1 of 11 on this computer, 4.9 MB");
  EXPECT_EQ(s.rows[9].button, "Remove");
  // The row carries the action its button stands for, here Remove, so it has to come from a
  // summary taken after the files changed.
  models_ui::on_row(h, s.rows[9]);
  EXPECT_FALSE(fs::exists(models / "upscale.onnx"));
  EXPECT_EQ(models_ui::summarize(h).rows[9].button, "Download");

  for (const ModelInfo& m : model_catalog::all()) make_ready(models, m);
  std::ofstream(models / "BUNDLED") << "";
  s = models_ui::summarize(h);
  EXPECT_TRUE(s.bundled);
  EXPECT_EQ(s.header, "11 of 11 built in, 989 MB. They run on this computer, offline.");
  // Built-in models can be neither fetched nor removed, so no row offers a button.
  for (const auto& r : s.rows) EXPECT_TRUE(r.button.empty());
}

// A tiny catalogue: two files served whole, one that stalls, one that is gone.
class Served : public Prompt {
 protected:
  // The base SetUp has to run first, because it creates dir, under which the served files and the
  // log are placed.
  void SetUp() override {
    Prompt::SetUp();
    fs::create_directories(dir / "root" / "resolve" / "main");
    run("head -c 150000 /dev/urandom > " + sq((dir / "root/resolve/main/a.bin").string()));
    // The digest is computed from the random bytes just written, so a complete download of a.bin
    // can match its catalogue entry.
    digest = test_shell::sha256sum(dir / "root/resolve/main/a.bin");
    server = std::make_unique<testing_server::Server>(dir / "root", dir / "log.jsonl");
    // This route sends 1000 bytes and then holds the connection, which keeps a download running
    // for as long as a test needs it.
    stall_url = server->base() + "/stall/1000/resolve/main/a.bin";
    files[0] = ModelFile{"a.onnx", "range", "a.bin", digest, "", 150000};
    files[1] = ModelFile{"s.onnx", "", "", digest, stall_url, 150000};
    files[2] = ModelFile{"g.onnx", "range", "gone.bin", digest, "", 150000};
    // Each feature refers to one element of files by pointer and count, so the array must live as
    // long as the catalogue is used.
    features[0] = ModelInfo{"whole", "Whole", "Served whole", "MIT", {files, 1}};
    features[1] = ModelInfo{"stall", "Stall", "Never ends", "MIT", {files + 1, 1}};
    features[2] = ModelInfo{"gone", "Gone", "Not there", "MIT", {files + 2, 1}};
    DownloadConfig c;
    c.catalogue = features;
    c.host = server->base();
    c.limits.pause_step = std::chrono::milliseconds(1);
    // Replaces the default downloader before a test calls host(), so the host works with the tiny
    // catalogue.
    downloads = Downloads(c);
  }
  // Gives up after about 10 s without failing by itself; the expectations that follow have to
  // reveal a timeout.
  void wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string digest, stall_url;
  std::unique_ptr<testing_server::Server> server;
  ModelFile files[3];
  ModelInfo features[3];
};

TEST_F(Served, PromptDownloadsFailsAndCloses) {
  ModelHost h = host();
  ASSERT_TRUE(model_prompt::ask_for_model_files(h, {"g.onnx"}, ""));
  model_prompt::on_download(h);
  EXPECT_TRUE(model_prompt::summarize(h, *prompt).busy);
  wait_for([&] { return !downloads.running(); });
  auto s = model_prompt::summarize(h, *prompt);
  EXPECT_FALSE(s.busy);
  ASSERT_TRUE(s.failure);
  EXPECT_NE(s.failure->find("The server answered 404."), std::string::npos) << *s.failure;

  // The failed prompt is still open here; asking for another file replaces it.
  ASSERT_TRUE(model_prompt::ask_for_model_files(h, {"a.onnx"}, "Testing"));
  model_prompt::on_download(h);
  wait_for([&] { return !downloads.running(); });
  EXPECT_FALSE(model_prompt::update(h));
  EXPECT_EQ(status, "The Whole AI model is ready. It runs on this computer.");
  // The served a.bin arrives under its catalogue name a.onnx with its content intact.
  EXPECT_EQ(test_shell::sha256sum(models / "a.onnx"), digest);
}

TEST_F(Served, SectionWhileOneDownloadsAndOneWaits) {
  ModelHost h = host();
  // Downloads run one at a time, so the stalled first one keeps the second waiting.
  downloads.download(models, {"stall", "gone"});
  wait_for([&] { return downloads.state(models, features[1]).fraction > 0; });
  models_ui::Section s = models_ui::summarize(h);
  EXPECT_EQ(s.todo, std::vector<std::string_view>{"whole"});
  EXPECT_EQ(s.rows[1].button, "Cancel");
  // 1000 / 150000 is 0.67 percent, which is shown as 1%.
  EXPECT_EQ(s.rows[1].note, "1%");  // 1000 of 150000 bytes
  EXPECT_EQ(s.rows[2].note, "Waiting…");
  models_ui::on_rest(h, s);
  s = models_ui::summarize(h);
  // The button follows the list of features left to start, so it already reads this way once the
  // last one is queued, before its file has arrived.
  EXPECT_EQ(s.rest_button, "All downloaded");
  EXPECT_FALSE(s.rest_enabled);

  // Cancel the waiting and the stalled one; then the whole one is all that runs.
  models_ui::on_row(h, s.rows[2]);
  // The waiting feature was cancelled first; in the other order, ending the stalled download could
  // let the waiting one start.
  models_ui::on_row(h, s.rows[1]);
  wait_for([&] { return !downloads.running(); });
  s = models_ui::summarize(h);
  EXPECT_EQ(s.rows[0].state.kind, Kind::Ready);
  EXPECT_EQ(s.rows[1].state.kind, Kind::Missing);
  EXPECT_EQ(s.rows[2].state.kind, Kind::Missing);
  EXPECT_FALSE(fs::exists(models / "s.onnx.part"));

  // A failure shows its message and "Try again", which queues it at once.
  downloads.download(models, {"gone"});
  wait_for([&] { return !downloads.running(); });
  s = models_ui::summarize(h);
  EXPECT_EQ(s.rows[2].button, "Try again");
  EXPECT_EQ(s.rows[2].state.kind, Kind::Failed);
  models_ui::on_row(h, s.rows[2]);
  // The worker may already have taken the job from the queue, so both states are right.
  const Kind now = models_ui::summarize(h).rows[2].state.kind;
  EXPECT_TRUE(now == Kind::Queued || now == Kind::Downloading);
}

TEST_F(Served, DrawnInAGuiFrame) {
  ImGuiContext* ctx = ImGui::CreateContext();
  // Without this ImGui would write its window layout to an ini file in the working directory.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  theme::install_fonts(ctx);
  ModelHost h = host();
  ASSERT_TRUE(model_prompt::ask_for_model_files(h, {"g.onnx"}, ""));
  UpdateState updates;
  updates.newer = "2.0.0";
  // The first frame draws the idle state; the download started after it makes the later frames
  // draw a running one.
  for (int i = 0; i < 3; ++i) {
    ImGui::NewFrame();
    model_prompt::show_prompt(ctx, h, theme::dark_palette());
    ImGui::Begin("Settings");
    updates::show_settings(ctx, updates, dir / "app-settings.json", status, theme::dark_palette());
    models_ui::show_settings(ctx, h, theme::dark_palette());
    ImGui::End();
    ImGui::EndFrame();
    if (i == 0) downloads.download(models, {"stall"});
  }
  ImGui::DestroyContext(ctx);
  // Drawing without any click must neither close the prompt nor write a status.
  EXPECT_TRUE(prompt);
  EXPECT_EQ(status, "");
  // The stalled download does not end by itself, so it is cancelled here; otherwise TearDown would
  // wait its full 5 s.
  downloads.remove(models, "stall");
}

}  // namespace
}  // namespace quenlory
