// Search by description: the ranking rule, the prompts, the worker on the
// real runtime with tiny CLIP models, and the driver's answers.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/runtime.h"
#include "catalog/sql.h"
#include "photo_fixtures.h"
#include "ui/app/semantic.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// Tests search by description from its pure ranking functions up to the app's polling. Library
// puts three photos and a short video into a catalog and calls the worker directly, while Driver
// adds an ImGui context and sets the search fields as typing would. The worker tests compare its
// ranking with one computed here from the stored vectors, then remove files and models to show
// which are still needed. The driver tests either let the worker run without models or send
// replies into the channel themselves, which puts the order of arrival in the test's hands. The
// helper below gives the scores ids counting from 1, so an expected id is a position in the list.
std::vector<std::pair<int64_t, float>> scores(const std::vector<float>& s) {
  std::vector<std::pair<int64_t, float>> out;
  for (size_t i = 0; i < s.size(); ++i) out.emplace_back(int64_t(i + 1), s[i]);
  return out;
}

TEST(SemanticCut, CutOffRules) {
  struct Case {
    std::vector<float> scores;
    std::vector<int64_t> kept;
  } cases[] = {
      {{0.05f, 0.02f, 0.01f}, {1, 2}},            // t = max(0.0175, 0.012)
      {{0.005f, 0.003f, 0.0029f}, {1, 2}},        // t = s1 - 0.002
      {{-0.01f, -0.02f}, {}},                     // below the floor
      {{0.01f, 0.02f, 0.02f, 0.05f}, {4, 2, 3}},  // ties keep candidate order
      {{}, {}},
      {{std::nanf("")}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(semantic::cut(scores(c.scores)), c.kept);
  std::vector<float> many(500, 0.0f);
  // The scores run from 0.5 to 0.5499, close enough together that the threshold drops none and
  // only the limit of 200 applies. The highest belongs to id 500, so the last one kept is 500 -
  // 199 = 301.
  for (size_t i = 0; i < many.size(); ++i) many[i] = 0.5f + float(i) * 1e-4f;
  const auto kept = semantic::cut(scores(many));
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.front(), 500);
  EXPECT_EQ(kept.back(), 301);
}

TEST(SemanticCut, PromptsAndDirections) {
  // The first three prompts carry the query and the last three are neutral. Their order matters,
  // as mean_direction is given 0 or 3 as the start of its group.
  EXPECT_EQ(semantic::prompts("dog"),
            (std::vector<std::string>{"a photo of dog", "dog", "a picture of dog", "a photo",
                                      "a picture of something", "an image"}));
  // The first three add up to (2, 2), of length sqrt(8), so each part is about 0.707. The 9 lies
  // beyond the first vector's size and is ignored. Scaling each vector to length 1 beforehand
  // would give a different direction.
  const std::vector<std::vector<float>> v = {{1, 0}, {1, 0}, {0, 2, 9}, {0, 0}, {0, 0}, {0, 0}};
  const auto q = semantic::mean_direction(v, 0);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NEAR(q[0], 2 / std::sqrt(8.0f), 1e-6);
  EXPECT_NEAR(q[1], 2 / std::sqrt(8.0f), 1e-6);
  EXPECT_EQ(semantic::mean_direction(v, 3), (std::vector<float>{0, 0}));  // the norm floor
  // Only the two entries that all three vectors have count: 1.5 against the query less 0.5 against
  // the neutral direction makes 1.0. The 7 has no partner.
  EXPECT_FLOAT_EQ(semantic::score({1, 1, 1}, {0.5f, 1}, {0, 0.5f, 7}), 1.0f);
}

struct Library {
  Folder folder{"describe"};
  std::vector<fs::path> files;
  QuenloryApp app;
  Library() {
    const fs::path d = folder.dir;
    files.push_back(test_photos::magick(d, "red.jpg", "-size 96x64 xc:'#d02020'"));
    files.push_back(test_photos::magick(d, "green.jpg", "-size 96x64 xc:'#20c040'"));
    files.push_back(test_photos::magick(d, "blue.jpg", "-size 64x96 xc:'#2040e0'"));
    const fs::path clip = d / "clip.mp4";
    EXPECT_TRUE(
        test_photos::sh("ffmpeg -loglevel error -f lavfi -i color=c=yellow:s=96x64:d=1 "
                        "-pix_fmt yuv420p " +
                        test_shell::sq(clip.string())));
    // The video takes part like a photo, so the catalog holds four entries to index.
    files.push_back(clip);
    app = test_photos::app_on(d, files);
  }
  std::vector<semantic::Candidate> candidates() {
    std::vector<semantic::Candidate> out;
    for (const Photo& ph : app.photos) out.push_back({ph.id, ph.path});
    return out;
  }
  semantic::Reply run(const std::string& query) {
    auto ch = ReplyChannel<semantic::Reply>::make();
    // The worker runs on this thread and returns after replying, so an empty channel afterwards is
    // a failure and not an answer still on its way.
    semantic::index_and_search(ch.tx, app.catalog->path.string(), app.models_dir, query,
                               candidates());
    auto r = ch.rx.try_recv();
    EXPECT_TRUE(r);
    return r ? std::move(*r) : semantic::Reply{};
  }
};

TEST(SemanticWorker, IndexesOnceAndRanksByTheStoredVectors) {
  Library lib;
  ASSERT_EQ(lib.app.photos.size(), 4u);
  ASSERT_TRUE(test_photos::make_model("clip_vision", lib.app.models_dir / "clip-vision.onnx"));
  ASSERT_TRUE(test_photos::make_model("clip_text", lib.app.models_dir / "clip-text.onnx"));
  const fs::path db = lib.app.catalog->path;

  // The reply repeats the query with its leading space, yet the ranking equals the one computed
  // below for "red car": the space is dropped before the prompts are built.
  const semantic::Reply first = lib.run(" red car");
  EXPECT_EQ(first.query, " red car");
  ASSERT_TRUE(first.outcome) << first.outcome.error();
  EXPECT_EQ(test_photos::sqlite(db, "SELECT COUNT(*) FROM embedding WHERE model = 'clip-vit-b32'"),
            "4\n");

  // The ranking from the stored vectors and the text model.
  ai::ensure_runtime();
  const auto rt = ai::AiRuntime::make(lib.app.models_dir);
  auto texts = rt.clip_text_embeddings(semantic::prompts("red car"));
  ASSERT_TRUE(texts);
  const auto q = semantic::mean_direction(*texts, 0), b = semantic::mean_direction(*texts, 3);
  std::map<int64_t, std::vector<float>> stored;
  for (auto& [id, v] : lib.app.catalog->load_embeddings("clip-vit-b32")) stored[id] = v;
  std::vector<std::pair<int64_t, float>> scored;
  // Scored in the order of app.photos, the same as candidates() uses, because cut leaves ties in
  // the order they came.
  for (const Photo& ph : lib.app.photos)
    scored.emplace_back(ph.id, semantic::score(stored[ph.id], q, b));
  EXPECT_EQ(first.outcome.value(), semantic::cut(scored));

  // With the files gone nothing can be decoded: the stored vectors still rank.
  const std::string rows =
      test_photos::sqlite(db, "SELECT photo, rev FROM embedding ORDER BY photo");
  for (const fs::path& f : lib.files) fs::remove(f);
  const semantic::Reply again = lib.run(" red car");
  ASSERT_TRUE(again.outcome);
  EXPECT_EQ(again.outcome.value(), first.outcome.value());
  // Equal revisions as well as equal ids show that the second search did not write the vectors
  // again.
  EXPECT_EQ(test_photos::sqlite(db, "SELECT photo, rev FROM embedding ORDER BY photo"), rows);
  // Every photo has its vector: the vision model is not needed.
  fs::remove(lib.app.models_dir / "clip-vision.onnx");
  const semantic::Reply no_vision = lib.run(" red car");
  ASSERT_TRUE(no_vision.outcome) << no_vision.outcome.error();
  EXPECT_EQ(no_vision.outcome.value(), first.outcome.value());
}

TEST(SemanticWorker, BrokenFilesAreSkippedAndMissingModelsNamed) {
  Library lib;
  ASSERT_TRUE(test_photos::make_model("clip_text", lib.app.models_dir / "clip-text.onnx"));
  // No vector is stored yet, so the vision model is needed and its absence ends the search with an
  // error, even though the text model is there.
  const semantic::Reply no_vision = lib.run("dog");
  ASSERT_FALSE(no_vision.outcome);
  EXPECT_EQ(no_vision.outcome.error(), "missing model file: clip-vision.onnx");

  ASSERT_TRUE(test_photos::make_model("clip_vision", lib.app.models_dir / "clip-vision.onnx"));
  // Cut to 100 bytes, the first photo can't be decoded. The search still succeeds, and only that
  // photo stays without a vector; the check relies on app.photos starting with files[0].
  test_photos::sh("truncate -s 100 " + test_shell::sq(lib.files[0].string()));
  const semantic::Reply r = lib.run("dog");
  ASSERT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_EQ(
      test_photos::sqlite(lib.app.catalog->path, "SELECT COUNT(*) FROM embedding WHERE photo = " +
                                                     std::to_string(lib.app.photos[0].id)),
      "0\n");
  // The broken photo still lacks its vector: without the vision model that is an error.
  fs::remove(lib.app.models_dir / "clip-vision.onnx");
  const semantic::Reply lacking = lib.run("dog");
  ASSERT_FALSE(lacking.outcome);
  EXPECT_EQ(lacking.outcome.error(), "missing model file: clip-vision.onnx");
}

struct Driver : Library {
  ImGuiContext* ctx = ImGui::CreateContext();
  // The context goes first: the app belongs to the base class, whose members are destroyed after
  // this body has run.
  ~Driver() { ImGui::DestroyContext(ctx); }
  void type(const std::string& text) {
    app.describe_search = true;
    app.search_text = text;
    app.semantic_pending = true;
    // Due at the current time, so the next poll can start the search without waiting for a typing
    // pause.
    app.semantic_due = ImGui::GetTime();
    app.refresh_query();
  }
};

TEST(SemanticDriver, MissingModelsOpenThePromptAndOtherFailuresSayWhy) {
  Driver d;
  d.type("dog");
  EXPECT_TRUE(d.app.photos.empty());  // nothing ranked yet
  d.app.poll_semantic();
  EXPECT_EQ(d.app.busy_note, "Searching by description\xE2\x80\xA6");
  // The first poll only starts the worker. Its answer is taken in by a later poll, so the wait has
  // to keep polling and not just watch the flag.
  ASSERT_TRUE(test_photos::wait_for([&] {
    d.app.poll_semantic();
    return !d.app.semantic_in_flight;
  }));
  ASSERT_TRUE(d.app.model_prompt);
  EXPECT_EQ(d.app.model_prompt->text, "Searching by description");
  EXPECT_TRUE(d.app.status.empty());
  EXPECT_TRUE(d.app.busy_note.empty());

  // Sent by hand into the channel the search above left open, under the query still in the search
  // field. This failure isn't about a missing model, so it goes to the status line.
  d.app.semantic_channel->tx.send({"dog", err(std::string("catalog is busy"))});
  d.app.poll_semantic();
  EXPECT_EQ(d.app.status, "Search by description failed: catalog is busy");
}

TEST(SemanticDriver, AnOlderAnswerArrivingLastLeavesTheList) {
  Driver d;
  // No search has run on this app, so the channel is made here before anything can be sent.
  d.app.semantic_channel = ReplyChannel<semantic::Reply>::make();
  const int64_t a = d.app.photos[0].id, b = d.app.photos[2].id;
  d.type("dog on a beach ");
  // With the pending flag down the polls only read replies and start no worker, whose own answer
  // could mix with the two sent here.
  d.app.semantic_pending = false;
  // The typed text ends in a space and this reply doesn't, yet it is accepted. Its ids are in the
  // reverse of the library's order, so b in front shows that the ranking decides the list.
  d.app.semantic_channel->tx.send({"dog on a beach", std::vector<int64_t>{b, a}});
  d.app.poll_semantic();
  ASSERT_EQ(d.app.photos.size(), 2u);
  EXPECT_EQ(d.app.photos[0].id, b);
  // "dog" is no longer the text in the field: the reply is dropped, and both the two photos and
  // the result kept for the longer query stay.
  d.app.semantic_channel->tx.send({"dog", std::vector<int64_t>{a}});
  d.app.poll_semantic();
  ASSERT_EQ(d.app.photos.size(), 2u);
  EXPECT_EQ(d.app.semantic_result->first, "dog on a beach");
}

}  // namespace
}  // namespace quenlory
