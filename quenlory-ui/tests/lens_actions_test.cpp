// The lens card's actions over a real catalog: the lens profile matched
// from the photo's camera and lens, and colour fringes measured on a worker.
#include "ui/screens/develop/lens_ui.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

class LensActions : public test_ui::AppOnCatalog {
 protected:
  // Pictures must be written before this call, because the import folder is handed over with the
  // launch options. Waiting for the source texture makes sure that a photo is open before a test
  // acts on it.
  void open_all() {
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    build();
    ASSERT_TRUE(drain_until([&] { return app->src_tex.has_value(); }));
  }
  void exif(const std::string& name, const std::string& tags) {
    const std::string cmd =
        "exiftool -q -overwrite_original " + tags + " '" + (dir / "pics" / name).string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Tests compare this count before and after an action to see how many history steps it wrote.
  int rows(int64_t photo) {
    return std::stoi(sql("SELECT count(*) FROM history WHERE photo=" + std::to_string(photo)));
  }
  // The recipe as the catalog holds it, so comparing the text tells whether anything was saved,
  // not just changed in memory.
  std::string stored(int64_t photo) {
    return sql("SELECT json FROM recipe WHERE photo=" + std::to_string(photo));
  }
  // The pointer leads into the recipe's edits, so fetch it again after anything that may add or
  // replace them.
  const Edit* lens_edit() {
    for (const Edit& e : app->recipe.edits)
      if (e.tool == "lens") return &e;
    return nullptr;
  }
  // Call this once a lens edit with that parameter exists, as both lookups are dereferenced
  // directly.
  double param(const char* name) { return lens_edit()->params.find(name)->as_f64().value(); }
};

TEST_F(LensActions, ProfileMatchedAndWrittenIntoTheFirstLensEdit) {
  picture("m50.jpg", "-size 120x80 gradient:white-gray");
  open_all();
  // The import reads camera and lens only from RAW files: the columns as
  // another program wrote them.
  sql("UPDATE photo SET camera = 'Canon EOS M50', lens = 'EF-M28mm f/3.5 MACRO IS STM', "
      "focal = 28, aperture = 5.6");
  // The row was changed directly in the database, so the application has to query again before the
  // match can use the new columns.
  app->refresh_query();
  const auto& match = lens_ui::active_match(*app);
  ASSERT_TRUE(match);
  // The names need not be spelled alike: "EF-M28mm" without the maker still finds "Canon EF-M
  // 28mm", and upper case does not matter.
  EXPECT_EQ(match->model, "Canon EF-M 28mm f/3.5 Macro IS STM");
  // A recipe without a lens edit, so that applying the profile has to add one.
  app->recipe.edits = {Edit::make("light", {})};
  lens_ui::apply_profile(*app, *match);
  ASSERT_EQ(app->recipe.edits.size(), 2u);  // appended at the end, enabled
  EXPECT_EQ(app->recipe.edits[1].tool, "lens");
  EXPECT_TRUE(app->recipe.edits[1].enabled);
  EXPECT_EQ(param("distortion"), match->distortion);
  EXPECT_EQ(param("vignetting"), match->vignetting);
  EXPECT_EQ(sql("SELECT label FROM history ORDER BY id DESC LIMIT 1"),
            "Lens profile: Canon EF-M 28mm f/3.5 Macro IS STM");
  EXPECT_EQ(app->status,
            "Lensfun: Canon EF-M 28mm f/3.5 Macro IS STM (28mm f/5.6): distortion 3, "
            "vignetting 0.");

  // Two lens edits: only the first changes.
  Edit second = Edit::make("lens", {});
  app->recipe.edits.push_back(second);
  // Switched off first, to show that applying a profile also enables the edit it reuses.
  app->recipe.edits[1].enabled = false;
  lens_ui::apply_profile(*app, *match);
  EXPECT_TRUE(app->recipe.edits[1].enabled);
  EXPECT_EQ(app->recipe.edits[2], second);

  // The note is built from the match's own fields: without an aperture the "f/" part is left out,
  // and a new focal length changes the text but not the distortion.
  lensfun::LensMatch no_aperture = *match;
  no_aperture.aperture.reset();
  no_aperture.focal = 35;
  EXPECT_EQ(lens_ui::profile_note(no_aperture),
            "Lensfun: Canon EF-M 28mm f/3.5 Macro IS STM (35mm): distortion 3, vignetting 0.");
}

TEST_F(LensActions, NoMatchWithoutLensData) {
  picture("plain.jpg", "-size 64x48 xc:gray");
  open_all();
  EXPECT_FALSE(lens_ui::active_match(*app));
}

TEST_F(LensActions, FringesMeasuredOnAWorker) {
  // The red channel is enlarged by 0.3 % and put back with the untouched green and blue, which
  // gives a red fringe of known size and none in blue.
  picture("fringed.png",
          "-size 900x700 pattern:checkerboard -auto-level -scale 200% -separate \\( -clone 0 "
          "-distort SRT 1.003,0 \\) -swap 0,3 +delete -combine");
  open_all();
  const int64_t id = *app->active_photo;
  const int start = rows(id);
  app->auto_fringe();
  // The note is set before the worker answers, and its clearing is the sign that the result has
  // been handled.
  EXPECT_EQ(app->busy_note, "Measuring color fringes\xE2\x80\xA6");
  ASSERT_TRUE(drain_until([&] { return app->busy_note.empty(); }));
  EXPECT_EQ(rows(id), start + 1);
  EXPECT_EQ(sql("SELECT label FROM history ORDER BY id DESC LIMIT 1"), "Lens: fringes fixed");
  EXPECT_NEAR(param("caRed"), 75, 4);
  EXPECT_EQ(param("caBlue"), 0);
  // rfind with position 0 tests for a prefix; the measured number after it may vary a little.
  EXPECT_EQ(app->status.rfind("Fringes measured: red / cyan ", 0), 0u) << app->status;
}

TEST_F(LensActions, PlainPictureAndResultsForAnotherPhoto) {
  picture("a.png", "-size 300x200 xc:gray");
  picture("b.png", "-size 300x200 xc:gray");
  open_all();
  const int64_t a = *app->active_photo;
  const std::string before = stored(a);
  const int start = rows(a);
  app->auto_fringe();
  ASSERT_TRUE(drain_until([&] { return app->busy_note.empty(); }));
  EXPECT_EQ(app->status, "No clear color fringes were found. Set the fringe sliders by eye.");
  EXPECT_EQ(rows(a), start);
  EXPECT_EQ(stored(a), before);

  // A result for a photo no longer active only clears the note.
  const int64_t b = app->photos[0].id == a ? app->photos[1].id : app->photos[0].id;
  // Set by hand because no measurement is running here; the wait below needs a note that can be
  // cleared.
  app->busy_note = "Measuring color fringes\xE2\x80\xA6";
  app->status.clear();
  app->worker_tx.send(FringeMsg{b, 12.4f, -3.6f, 0.9f});
  ASSERT_TRUE(drain_until([&] { return app->busy_note.empty(); }));
  EXPECT_EQ(rows(a), start);
  EXPECT_EQ(rows(b), 0);
  EXPECT_TRUE(app->status.empty());

  app->worker_tx.send(FringeMsg{a, 12.4f, -3.6f, 0.9f});
  // The note is already empty by now, so the wait watches for the lens edit instead.
  ASSERT_TRUE(drain_until([&] { return lens_edit() != nullptr; }));
  // Results are rounded to the nearest whole number: 12.4 gives 12 and -3.6 gives -4.
  EXPECT_EQ(param("caRed"), 12);
  EXPECT_EQ(param("caBlue"), -4);
  EXPECT_EQ(app->status, "Fringes measured: red / cyan 12, blue / yellow -4.");
  EXPECT_EQ(rows(a), start + 1);
}

}  // namespace
}  // namespace quenlory
