// AI result tools: the run row, the drained result's edit, and runs on the
// real ONNX Runtime with tiny models over a real catalog.
#include <algorithm>
#include <cstdlib>

#include "codecs/gain.h"
#include "contract/recipe_json.h"
#include "contract/tools.h"
#include "export/export_one_assets.h"
#include "platform/private_dir.h"
#include "ui/app/ai_result_files.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/ai_result_row.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

TEST(AiResultRow, LabelsAndHints) {
  struct Case {
    std::string tool;
    bool running, result;
    std::string label;
  };
  // A run in progress wins over an existing result; only then does the result choose between a
  // first run and another one. erase has its own wording, while the other tools listed share
  // theirs.
  const Case cases[] = {
      {"erase", true, false, "Working\xE2\x80\xA6"},
      {"erase", true, true, "Working\xE2\x80\xA6"},
      {"erase", false, true, "Erase again"},
      {"erase", false, false, "Erase"},
      {"aidenoise", true, true, "Working\xE2\x80\xA6"},
      {"aidenoise", false, true, "Run again"},
      {"restore", false, false, "Run on this photo"},
      {"aisharpen", false, false, "Run on this photo"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ai_run::run_label(c.tool, c.running, c.result), c.label) << c.tool;
  EXPECT_EQ(ai_run::run_hint("erase"), "Paint over what to remove, then Erase");
  EXPECT_EQ(ai_run::run_hint("restore"), "Not run yet");
  // A result counts only as a non-empty string: the empty text, the number 3.0 and a missing entry
  // all read as no result.
  EXPECT_TRUE(ai_run::has_result(ParamMap{{"result", "/x/1-erase-5.png"}}));
  EXPECT_FALSE(ai_run::has_result(ParamMap{{"result", ""}}));
  EXPECT_FALSE(ai_run::has_result(ParamMap{{"result", 3.0}}));
  EXPECT_FALSE(ai_run::has_result(ParamMap{}));
}

// The window writes its results where an export looks for them.
TEST(AiResultFiles, FolderAndName) {
  const fs::path tmp = *platform::private_dir() / "quenlory-ai-results";
  // A catalog path with a parent folder gets ai-results beside it. A bare file name or an empty
  // path has no parent to use, so the private folder stands in.
  const std::pair<fs::path, fs::path> cases[] = {
      {"/photos/lib.sqlite", "/photos/ai-results"},
      {"cats/lib.sqlite", "cats/ai-results"},
      {"lib.sqlite", tmp},
      {"", tmp},
  };
  for (const auto& [catalog, folder] : cases) {
    EXPECT_EQ(*export_queue::results_folder(catalog), folder) << catalog;
    EXPECT_EQ(export_queue::discover_assets(catalog).results_dir, folder) << catalog;
  }
  EXPECT_EQ(ai_run::result_name(42, "erase", 1767000000123), "42-erase-1767000000123.png");
  EXPECT_EQ(ai_run::result_name(-3, "restore", 0), "-3-restore-0.png");
}

// A click on the row's button in a headless frame.
TEST(AiResultRow, AClickWithNoPhotoSaysSoAndStartsNothing) {
  ImGuiContext* ctx = ImGui::CreateContext();
  // Without this ImGui would write its imgui.ini into the working folder.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(600, 400);
  theme::install_fonts(ctx);
  QuenloryApp app;
  ImVec2 at{};
  // Frame 0 finds where the row starts, frame 1 puts the mouse on the button, frame 2 presses it
  // and frame 3 lets go. ImGui reports a button click on release over the button, so ending at
  // frame 2 would start nothing and leave the status empty.
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 1) ImGui::GetIO().MousePos = ImVec2(at.x + 6, at.y + 6);
    ImGui::GetIO().MouseDown[0] = frame == 2;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("Tools");
    at = ImGui::GetCursorScreenPos();
    ai_run::run_row(app, "restore", ParamMap{}, theme::dark_palette());
    ImGui::End();
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(ctx);
  EXPECT_EQ(app.status, "Open a photo first.");
  EXPECT_TRUE(app.ai_running.empty());
  EXPECT_TRUE(app.busy_note.empty());
}

// drain_workers runs here with no catalog, engine or thread: the test itself puts the message into
// the channel, so each result is handled within one call and nothing has to be waited for.
class DrainedResult : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ImGui::CreateContext();
    WorkerChannel ch = WorkerChannel::make();
    app.worker_tx = ch.tx;
    app.worker_rx = std::move(ch.rx);
    app.active_photo = 7;
  }
  void TearDown() override { ImGui::DestroyContext(ctx); }
  void drain(AiResultMsg msg) {
    // Puts the app in the state a started run leaves it in. Both the tool entry and the note must
    // be gone after the drain, whether the result is used, dropped or a failure, or the tool would
    // look busy for good. The tool is read here because the message is moved away below.
    app.ai_running.insert(msg.tool);
    app.busy_note = "Running the AI model on this photo\xE2\x80\xA6";
    app.worker_tx.send(std::move(msg));
    app.drain_workers(ctx);
    EXPECT_TRUE(app.ai_running.empty());
    EXPECT_TRUE(app.busy_note.empty());
  }
  ImGuiContext* ctx = nullptr;
  QuenloryApp app;
};

TEST_F(DrainedResult, AmountAndLabel) {
  struct Case {
    std::string tool;
    std::optional<JsonValue> amount;  // the existing edit's; none: no edit
    std::optional<double> want;       // none: no "amount"
    std::string label;
  };
  // An existing amount is kept only if it is a usable number: 35 stays, while 0, a text or no edit
  // at all becomes 100. erase takes no amount.
  const Case cases[] = {
      {"aidenoise", std::nullopt, 100.0, "AI noise removal"},  // its default is 0
      {"aidenoise", JsonValue(0.0), 100.0, "AI noise removal"},
      {"aidenoise", JsonValue("half"), 100.0, "AI noise removal"},
      {"aisharpen", JsonValue(35.0), 35.0, "AI sharpen"},
      {"restore", std::nullopt, 100.0, "Restore old photo"},
      {"erase", std::nullopt, std::nullopt, "Erase"},
      {"retouch-x", std::nullopt, 100.0, "AI result"},  // not in the tool catalogue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // The recipe starts afresh in each round but the undo trail runs on, so steps are counted
    // against the size noted before the drain.
    app.recipe = Recipe{};
    // An unrelated edit sits at index 0, so the edit under test is at 1 whether it was there
    // already or is added by the drain.
    app.recipe.edits.push_back(Edit::make("exposure", tools::defaults("exposure")));
    if (c.amount) {
      Edit e = Edit::make(c.tool, tools::defaults(c.tool));
      e.enabled = false;
      e.params.set("amount", *c.amount);
      app.recipe.edits.push_back(e);
      app.recipe.edits.push_back(e);  // only the first is changed
    }
    const size_t steps = app.undo_trail.steps.size();
    // The first field marks a failure. When it is false the second is the path of the result file;
    // when true it is the error text.
    drain(AiResultMsg{false, "/cat/ai-results/7-" + c.tool + "-9.png", c.tool, 7});
    ASSERT_EQ(app.recipe.edits.size(), c.amount ? 3u : 2u);
    const Edit& e = app.recipe.edits[1];
    EXPECT_EQ(e.tool, c.tool);
    EXPECT_TRUE(e.enabled);
    ASSERT_TRUE(e.params.find("result"));
    EXPECT_EQ(*e.params.find("result")->as_string(), "/cat/ai-results/7-" + c.tool + "-9.png");
    const JsonValue* amount = e.params.find("amount");
    if (c.want) {
      ASSERT_TRUE(amount && amount->is_number());
      EXPECT_EQ(amount->as_f64(), *c.want);
    } else {
      EXPECT_FALSE(amount);
    }
    if (c.amount) {
      EXPECT_FALSE(app.recipe.edits[2].enabled);
    }
    ASSERT_EQ(app.undo_trail.steps.size(), steps + 1);
    EXPECT_EQ(app.undo_trail.steps.back().label, c.label);
  }
  EXPECT_TRUE(app.status.empty());
}

TEST_F(DrainedResult, FailuresAreSaidForAnyPhotoAndStaleResultsDropped) {
  // Photo 3 is not the active one, so its result is dropped without a word, while its failure
  // below still reaches the status line.
  drain(AiResultMsg{false, "/r/3-restore-1.png", "restore", 3});
  EXPECT_TRUE(app.recipe.edits.empty());
  EXPECT_TRUE(app.undo_trail.steps.empty());
  drain(AiResultMsg{true, "onnx runtime error: bad shape", "restore", 3});
  EXPECT_EQ(app.status, "AI run failed: onnx runtime error: bad shape");
  EXPECT_TRUE(app.recipe.edits.empty());
  // This error is not about a missing model, so the model prompt stays closed.
  EXPECT_FALSE(app.model_prompt);
}

class AiRun : public AppOnCatalog {
 protected:
  // The args go onto the shell command unquoted, after the quoted paths. ASSERT_ macros need a
  // void function, and a failing one leaves only this helper, not the test that called it.
  void model(const std::string& kind, const std::string& name,
             const std::vector<std::string>& args) {
    fs::create_directories(o.models_dir);
    std::string cmd = std::string("/usr/bin/python3 '") + QUENLORY_SOURCE_DIR +
                      "/quenlory-ai/tests/tiny_models.py' " + kind + " '" +
                      (o.models_dir / name).string() + "'";
    for (const std::string& a : args) cmd += " " + a;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Opens the photo and waits for its picture.
  void open(int64_t id) {
    app->select_photo(id);
    app->screen = kEdit;
    app->ensure_active_loaded();
    // active_image pairs a photo id with its picture; a run is refused until that id is the active
    // photo's.
    ASSERT_TRUE(drain_until([&] { return app->active_image && app->active_image->first == id; }));
  }
  // An empty set means the run has ended, well or badly, so callers look at the status next.
  bool run_done() {
    return drain_until([&] { return app->ai_running.empty(); });
  }
};

TEST_F(AiRun, DenoiseDecodesTheFileAtFullSizeAndRestoreUsesThePicture) {
  model("picture", "scunet_color_real_psnr.onnx", {"image", "half"});
  // Wider than the working size, so the full-size decode shows in the result.
  picture("wide.png", "-size 3000x60 gradient:'#c04020-#2060c0'");
  o.import_folder = (dir / "pics").string();
  build();
  const int64_t id = id_of("wide.png");
  open(id);
  // Guards the test itself: if the picture in memory were already 3000 wide, the width of the
  // result would prove nothing about a second decode.
  ASSERT_LT(app->active_image->second->width, 3000u);
  const size_t steps = app->undo_trail.steps.size();

  app->run_ai_result("aidenoise", ParamMap{});
  EXPECT_EQ(app->busy_note, "Running the AI model on this photo\xE2\x80\xA6");
  EXPECT_EQ(app->ai_running, std::set<std::string>{"aidenoise"});
  ASSERT_TRUE(run_done());
  EXPECT_EQ(app->status, "");
  EXPECT_TRUE(app->busy_note.empty());
  auto it = std::find_if(app->recipe.edits.begin(), app->recipe.edits.end(),
                         [](const Edit& e) { return e.tool == "aidenoise"; });
  ASSERT_NE(it, app->recipe.edits.end());
  const fs::path written = *it->params.find("result")->as_string();
  EXPECT_EQ(written.parent_path(), dir / "ai-results");
  const std::string prefix = std::to_string(id) + "-aidenoise-";
  EXPECT_EQ(written.filename().string().rfind(prefix, 0), 0u) << written;
  EXPECT_EQ(written.extension(), ".png");
  EXPECT_EQ(it->params.find("amount")->as_f64(), 100.0);
  auto gains = gain::read_gain_png(written.string());
  ASSERT_TRUE(gains);
  EXPECT_EQ(gains->width, 3000u);
  ASSERT_EQ(app->undo_trail.steps.size(), steps + 1);
  EXPECT_EQ(app->undo_trail.steps.back().label, "AI noise removal");

  // A new, small file under the same name: restore keeps to the picture in
  // memory, so its result is not 100 pixels wide.
  picture("wide.png", "-size 100x4 xc:gray50");
  app->run_ai_result("restore", ParamMap{});
  ASSERT_TRUE(run_done());
  EXPECT_EQ(app->status, "");
  const Edit& restore = app->recipe.edits.back();
  ASSERT_EQ(restore.tool, "restore");
  auto restored = gain::read_gain_png(*restore.params.find("result")->as_string());
  ASSERT_TRUE(restored);
  EXPECT_GT(restored->width, 100u);
  EXPECT_EQ(app->undo_trail.steps.size(), steps + 2);
}

TEST_F(AiRun, NothingStartsUntilTheActivePhotosPictureArrives) {
  picture("a.png", "-size 64x48 xc:'#806040'");
  picture("b.png", "-size 48x64 xc:'#406080'");
  o.import_folder = (dir / "pics").string();
  build();
  open(id_of("a.png"));
  // b is active but a's picture is still the one in memory.
  app->select_photo(id_of("b.png"));
  // select_photo does not clear the previous picture, so active_photo is b while the picture is
  // a's. The run has to compare the two ids, or it would work on a's pixels and file the result
  // under b.
  ASSERT_EQ(app->active_image->first, id_of("a.png"));
  app->run_ai_result("aidenoise", ParamMap{});
  EXPECT_EQ(app->status, "Open a photo first.");
  EXPECT_TRUE(app->ai_running.empty());
  EXPECT_NE(app->busy_note, "Running the AI model on this photo\xE2\x80\xA6");
  EXPECT_FALSE(fs::exists(dir / "ai-results"));
}

TEST_F(AiRun, AMissingModelOpensThePromptForErase) {
  // An area too wide for the local fill: the model is needed.
  picture("a.png", "-size 600x400 xc:'#806040'");
  o.import_folder = (dir / "pics").string();
  build();
  open(id_of("a.png"));
  Stroke dab;
  dab.points = {{0.45f, 0.5f}, {0.55f, 0.5f}};
  dab.size = 0.35f;
  dab.softness = 0.0f;
  dab.flow = 1.0f;
  ParamMap params{{"strokes", JsonValue::Array{recipe_json::stroke_value(dab)}}};
  // A copy, because a failed run must leave the recipe exactly as it was.
  const Recipe before = app->recipe;
  app->run_ai_result("erase", std::move(params));
  // The missing file comes to light within the run, so the failure arrives by the same drain as a
  // result.
  ASSERT_TRUE(run_done());
  EXPECT_EQ(app->status, "AI run failed: missing model file: lama.onnx");
  ASSERT_TRUE(app->model_prompt);
  EXPECT_EQ(app->model_prompt->ids, std::vector<std::string_view>{"erase"});
  EXPECT_EQ(app->recipe, before);
}

}  // namespace
}  // namespace quenlory
