// The window's side of printing, save-back and external editors on a real
// catalog: what the buttons and menus start and what the polls apply.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "export/ext_editors.h"
#include "export/job_texts.h"
#include "export/print_worker.h"
#include "export/save_back.h"
#include "shell_helpers.h"
#include "ui/dialogs/print/print_dialog.h"
#include "ui/dialogs/settings/ext_editors_ui.h"
#include "ui/dialogs/sync/photo_menu.h"
#include "ui/kit/save_back_button.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

// GIO reads XDG_DATA_HOME once: the Trash of this program is a test folder.
struct TrashRoot {
  // The process id in the name keeps test programs that run side by side out of each other's
  // Trash.
  fs::path dir = fs::temp_directory_path() / ("quenlory-ui-trash-" + std::to_string(::getpid()));
  // The object is global, so this runs before main and with that before a test can make GIO read
  // the variable.
  TrashRoot() {
    fs::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the program.
  ~TrashRoot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
} trash_before_main;

class WindowJobs : public test_ui::AppOnCatalog {
 protected:
  // Three photos in the library, all selected.
  void three_photos() {
    // The pictures and the import folder have to be in place before build(), whose application is
    // expected to hold all three photos straight away.
    for (int i = 1; i <= 3; ++i)
      picture("IMG_" + std::to_string(i) + ".jpg", "-size 96x64 xc:'#3080c0'");
    o.import_folder = (dir / "pics").string();
    build();
    // A failed ASSERT leaves just this helper, not the test that called it, so the calling test
    // would run on.
    ASSERT_EQ(app->photos.size(), 3u);
    for (const Photo& p : app->photos) app->selected_ids.insert(p.id);
  }
  // The list must not be empty, because all_of is true for an empty range and the wait would end
  // before a job had started.
  bool wait_jobs() {
    return drain_until([&] {
      return !app->jobs.empty() && std::all_of(app->jobs.begin(), app->jobs.end(),
                                               [](const auto& j) { return j.done(); });
    });
  }
  // The frame's polls, as draw_ui runs them, until `done` holds.
  bool poll_until(const std::function<bool()>& done) {
    // Save-back and editor results reach the status line through these two polls, so both run
    // before each check of the condition.
    return drain_until([&] {
      app->poll_save_back();
      app->poll_editors();
      return done();
    });
  }
};

// "Export 3 to Folder…": the folder through the dialog seam, the Tasks
// entry and its texts, three files with their XMP packets.
TEST_F(WindowJobs, ExportToFolderAsksForTheFolderAndRunsAJob) {
  three_photos();
  const fs::path out = dir / "out";
  fs::create_directories(out);
  FileDialogRequest asked;
  app->file_dialog = [&](const FileDialogRequest& r) -> std::optional<fs::path> {
    // The request is copied out so that it can be checked after the call. The returned folder
    // stands for the user's choice.
    asked = r;
    return out;
  };
  app->export_opts.format = ExportFormat::Jpeg;
  app->export_selected_to_folder();
  EXPECT_EQ(asked.kind, FileDialogRequest::Kind::Folder);
  ASSERT_EQ(app->jobs.size(), 1u);
  EXPECT_TRUE(app->tasks_open);
  EXPECT_EQ(app->jobs[0].title, "Export 3 photos as JPG");
  ASSERT_TRUE(wait_jobs());
  // This reference points into the job list, so it is used just up to poll_jobs(), which may
  // change that list.
  const auto& job = app->jobs[0];
  EXPECT_EQ(export_queue::progress_text(job.shared->progress, job.total, true, false),
            "Done \xC2\xB7 3 / 3");
  EXPECT_TRUE(job.shared->failures_copy().empty());
  for (int i = 1; i <= 3; ++i) {
    const fs::path file = out / ("IMG_" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(fs::exists(file)) << file;
    // exiftool prints the raw XMP packet, and x:xmpmeta is the element that wraps it. A file
    // without a packet prints nothing and fails here.
    EXPECT_NE(run("exiftool -b -XMP " + sq(file.string()) + " 2>/dev/null").find("x:xmpmeta"),
              std::string::npos)
        << file;
  }
  // The closing text is set by this poll, not by the worker, so the status is read after it.
  app->poll_jobs();
  EXPECT_EQ(app->status, "Exported 3 photos");
}

// Closing the window drops the application with its jobs: a running export
// is cancelled and waited for, and leaves only whole files behind.
TEST_F(WindowJobs, ClosingTheWindowMidJobCancelsItAndLeavesNoTemporaryFile) {
  // Six pictures of 3000x2000 make the job long enough to be caught between its first and its last
  // file.
  const int count = 6;
  for (int i = 1; i <= count; ++i)
    picture("IMG_" + std::to_string(i) + ".jpg", "-size 3000x2000 gradient:'#3080c0'-'#c08030'");
  o.import_folder = (dir / "pics").string();
  build();
  ASSERT_EQ(app->photos.size(), size_t(count));
  for (const Photo& p : app->photos) app->selected_ids.insert(p.id);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  app->file_dialog = [&](const FileDialogRequest&) -> std::optional<fs::path> { return out; };
  app->export_opts.format = ExportFormat::Jpeg;
  app->export_selected_to_folder();
  ASSERT_EQ(app->jobs.size(), 1u);
  // This copy of the handle keeps the job's state alive after the application is gone, so that its
  // flags can still be read.
  const auto shared = app->jobs[0].shared;
  // Waiting for the first finished photo makes sure that at least one file exists, which the count
  // at the end relies on.
  ASSERT_TRUE(drain_until([&] { return shared->progress.load() >= 1; }));
  // Destroying the application has to cancel the job and wait for it: both flags are read right
  // after this line, with no further waiting.
  app.reset();
  EXPECT_TRUE(shared->cancel.load());
  EXPECT_TRUE(shared->done.load());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    names.push_back(name);
    // "IMG_1.jpg" has nine characters, so a leftover under a longer temporary name fails even if
    // it begins and ends the same way.
    EXPECT_TRUE(name.starts_with("IMG_") && name.ends_with(".jpg") && name.size() == 9) << name;
    EXPECT_GT(e.file_size(), 0u) << name;
    // Error output is merged into the text and warnings count as failures, so a JPEG that was cut
    // short gives something other than the bare word.
    EXPECT_EQ(run("identify -regard-warnings -format '%m' " + sq(e.path().string()) + " 2>&1"),
              "JPEG")
        << name;
  }
  EXPECT_GE(names.size(), 1u);
  // Fewer files than photos shows that the cancel cut the job short and did not just wait for its
  // natural end.
  EXPECT_LT(names.size(), size_t(count));
}

TEST_F(WindowJobs, PrintOpensOverTheSelectionAndSavesThePdf) {
  three_photos();
  app->print.paper = 1;  // kept from the last print
  app->open_print();
  EXPECT_TRUE(app->print.print_open);
  // The entries come from the selection at the moment the window opens, while the paper choice
  // carries over from before.
  ASSERT_EQ(app->print.entries.size(), 3u);
  EXPECT_EQ(app->print.paper, 1u);
  // Paper 0 is A4, as the page size below confirms. Two columns by two rows give four cells, so
  // three photos need one page.
  app->print.paper = 0;
  app->print.columns = app->print.rows = 2;
  const fs::path out = dir / "sheet.pdf";
  app->start_print(out, false);
  ASSERT_EQ(app->jobs.size(), 1u);
  EXPECT_EQ(app->jobs[0].title, "Print 3 photos");
  EXPECT_TRUE(app->tasks_open);
  ASSERT_TRUE(wait_jobs());
  // Progress counts photos, not pages: it reaches 3 for a single sheet.
  EXPECT_EQ(app->jobs[0].shared->progress.load(), 3u);
  EXPECT_TRUE(app->jobs[0].shared->failures_copy().empty());
  EXPECT_EQ(std::system(("qpdf --check " + sq(out.string()) + " >/dev/null").c_str()), 0);
  const std::string info = run("pdfinfo " + sq(out.string()));
  EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
  // pdfimages prints two header lines, which tail skips, and then one line per image. Three lines
  // mean that each photo was embedded once.
  EXPECT_EQ(run("pdfimages -list " + sq(out.string()) + " | tail -n +3 | wc -l"), "3\n");
}

TEST_F(WindowJobs, PrintButtonsOpenTheViewerOrAskForAPath) {
  three_photos();
  // A viewer of the test's first on PATH records its arguments, whole once
  // the file is there.
  const fs::path bin = dir / "bin", args = dir / "viewer-args.txt";
  fs::create_directories(bin);
  {
    // The inner block closes the stream before the script is made executable and run. Until then
    // its text may still sit in the buffer, and Linux refuses to execute a file that is open for
    // writing.
    std::ofstream s(bin / "xdg-open");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << sq(args.string() + ".tmp") << " && mv "
      << sq(args.string() + ".tmp") << " " << sq(args.string()) << "\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The value is copied into a string because the setenv that follows may invalidate the pointer
  // from getenv.
  const std::string path_before = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  app->open_print();
  print_ui::take_choice(*app, print_ui::PrintChoice::Print);
  ASSERT_TRUE(wait_jobs());
  auto printed = print_ui::print_path();
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->filename(), "quenlory-print-" + std::to_string(::getpid()) + ".pdf");
  // The finished job does not mean that the viewer has run: it is a process of its own, so its
  // record is waited for separately.
  EXPECT_TRUE(drain_until([&] { return fs::exists(args); }));
  // The script writes one line per argument, so this also shows that the viewer got the path and
  // nothing else.
  EXPECT_EQ(test_shell::read_file(args), printed->string() + "\n");
  EXPECT_EQ(std::system(("qpdf --check " + sq(printed->string()) + " >/dev/null").c_str()), 0);
  ::setenv("PATH", path_before.c_str(), 1);
  fs::remove(*printed);

  // "Save as PDF…": a cancelled dialog keeps the window, a chosen path prints there.
  app->jobs.clear();
  app->open_print();
  FileDialogRequest asked;
  app->file_dialog = [&](const FileDialogRequest& r) -> std::optional<fs::path> {
    asked = r;
    return std::nullopt;
  };
  print_ui::take_choice(*app, print_ui::PrintChoice::SaveAs);
  EXPECT_EQ(asked.proposed_name, "print.pdf");
  EXPECT_EQ(asked.filters, (std::vector<std::pair<std::string, std::string>>{{"PDF", "pdf"}}));
  EXPECT_TRUE(app->print.print_open);
  EXPECT_TRUE(app->jobs.empty());
  // The window is still open after the cancelled dialog, so the second choice goes through without
  // another open_print().
  app->file_dialog = [&](const FileDialogRequest&) -> std::optional<fs::path> {
    return dir / "chosen.pdf";
  };
  print_ui::take_choice(*app, print_ui::PrintChoice::SaveAs);
  EXPECT_FALSE(app->print.print_open);
  ASSERT_TRUE(wait_jobs());
  EXPECT_EQ(
      std::system(("qpdf --check " + sq((dir / "chosen.pdf").string()) + " >/dev/null").c_str()),
      0);
}

// build(false) sets the application up without an engine. The window still opens with its entry,
// and start_print() returns without adding a job.
TEST_F(WindowJobs, PrintWithoutAnEngineStartsNothing) {
  picture("IMG_1.jpg", "-size 32x32 xc:gray");
  o.import_folder = (dir / "pics").string();
  build(false);
  app->open_print();
  ASSERT_EQ(app->print.entries.size(), 1u);
  app->start_print(dir / "none.pdf", false);
  EXPECT_TRUE(app->jobs.empty());
}

TEST_F(WindowJobs, HandOverTakesThePhotoOutOfTheTrashAndOffersSaveBack) {
  const fs::path photo = picture("handed.png", "-size 64x48 gradient:red-blue -depth 16");
  picture("other.jpg", "-size 32x32 xc:gray");
  o.import_folder = (dir / "pics").string();
  build();
  const int64_t id = id_of("handed.png");
  // The photo starts in the catalog's trash and the screen in the Library, so that both changes
  // made by hand_over() can be seen.
  ASSERT_TRUE(app->catalog->set_trashed({id}, true));
  app->screen = kLibrary;
  app->hand_over({photo});
  EXPECT_EQ(sql("SELECT trashed FROM photo WHERE id=" + std::to_string(id)), "0");
  EXPECT_TRUE(save_back::is_handed(id));
  EXPECT_EQ(app->screen, kEdit);
  ASSERT_EQ(app->active_photo, id);
  // The button needs both the handed photo and the edit screen: back in the Library it is hidden,
  // though the photo is still the handed one.
  EXPECT_TRUE(save_back_ui::button_shown(*app));
  app->screen = kLibrary;
  EXPECT_FALSE(save_back_ui::button_shown(*app));
}

TEST_F(WindowJobs, SaveBackWritesTheFileTrashesTheOldOneAndResetsTheRecipe) {
  const fs::path photo = picture("deep.png", "-size 64x48 gradient:red-blue -depth 16");
  build();
  app->hand_over({photo});
  ASSERT_TRUE(app->active_photo);
  const int64_t id = *app->active_photo;
  const std::string before = test_shell::sha256sum(photo);
  // The edit gives the recipe something to apply, so the saved pixels, and with them the checksum,
  // differ from the original.
  app->demo_edit(false);
  app->save_back();
  // save_back() just starts the work. The flag and the "Saving" text are there at once, while the
  // final status comes through poll_until().
  EXPECT_TRUE(save_back::saving());
  EXPECT_EQ(app->status, "Saving deep.png back\xE2\x80\xA6");
  ASSERT_TRUE(poll_until([&] { return app->status == save_back::kSaved; })) << app->status;
  EXPECT_NE(test_shell::sha256sum(photo), before);
  // The new file keeps the format, the 16 bits per channel and the size of the old one.
  EXPECT_EQ(run("identify -format '%m %z %wx%h' " + sq(photo.string())), "PNG 16 64x48");
  const fs::path trash = trash_before_main.dir / "Trash";
  // The Trash keeps the file under files/ and a note of its old place under info/. An equal
  // checksum shows that the original bytes went there.
  EXPECT_EQ(test_shell::sha256sum(trash / "files" / "deep.png"), before);
  EXPECT_NE(test_shell::read_file(trash / "info" / "deep.png.trashinfo").find("Path="),
            std::string::npos);
  const std::string ids = std::to_string(id);
  EXPECT_EQ(sql("SELECT label FROM history WHERE photo=" + ids + " ORDER BY id DESC LIMIT 1"),
            "Saved back to the file");
  EXPECT_TRUE(app->recipe.edits.empty());  // reopened with the stored default
  EXPECT_EQ(app->active_photo, id);
}

TEST_F(WindowJobs, KindsThatCannotBeSavedBackWriteNothing) {
  const fs::path photo = picture("pic.webp", "-size 32x32 xc:gray");
  build();
  app->hand_over({photo});
  ASSERT_TRUE(app->active_photo);
  const std::string before = test_shell::sha256sum(photo);
  app->save_back();
  // The refusal is immediate: the status is set when save_back() returns, without a poll, and no
  // save is left running.
  EXPECT_EQ(app->status, save_back::kCannot);
  EXPECT_FALSE(save_back::saving());
  EXPECT_EQ(test_shell::sha256sum(photo), before);
}

TEST_F(WindowJobs, EditInHandsTheCopyToTheEditorAsOneArgumentAndFollowsItsSaves) {
  // The name holds a space, both kinds of quotes, a semicolon and a command substitution. Passed
  // through a shell without quoting, it would split into several arguments or run touch and leave
  // a file called x.
  const std::string odd = "it's \"a\"; $(touch x).jpg";
  const fs::path photo = dir / "pics" / odd;
  ASSERT_EQ(std::system(("convert -size 48x32 xc:'#c04020' " + sq(photo.string())).c_str()), 0);
  const fs::path args = dir / "args.txt";
  const fs::path editor = dir / "fake-editor";
  {
    std::ofstream s(editor);
    // The script appends one line per argument, so a path that was split would show up as several
    // lines.
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " << sq(args.string())
      << "; done\n";
  }
  ::chmod(editor.c_str(), 0755);
  ext_editors::Editor e;
  e.name = "Fake";
  e.path = editor.string();
  {
    // The editor list has to be on disk before poll_editors() runs, which is expected to find the
    // one editor in it.
    std::ofstream s(dir / "external-editors.json");
    s << ext_editors::editors_to_json({e});
  }
  o.import_folder = (dir / "pics").string();
  build();
  app->poll_editors();
  ASSERT_EQ(ext_editors::editor_names(), std::vector<std::string>{"Fake"});
  const int64_t source = id_of(odd);
  // The list has one editor, at index 0. An index beyond it leaves the status empty.
  app->edit_in(source, 5);  // past the end: nothing
  EXPECT_TRUE(app->status.empty());
  // The photo menu lists the editor; its entry runs the hand-over.
  const auto entries = sync::photo_menu_entries(source, false, 0, sync::menu_editors());
  ASSERT_FALSE(entries.empty());
  ASSERT_EQ(entries.back().text, "Edit in Fake\xE2\x80\xA6");
  ASSERT_TRUE(entries.back().action);
  app->run_photo_action(*entries.back().action);
  // rfind with position 0 tests for a prefix, since the rest of the text may vary.
  EXPECT_EQ(app->status.rfind("Preparing ", 0), 0u) << app->status;
  ASSERT_TRUE(poll_until([&] { return app->status.rfind("Opened in Fake.", 0) == 0; }))
      << app->status;
  // The copy lies beside the source: its name loses ".jpg" and gains "-Edit.tif", and the odd
  // characters stay.
  const fs::path copy = dir / "pics" / "it's \"a\"; $(touch x)-Edit.tif";
  ASSERT_TRUE(drain_until([&] { return fs::exists(args); }));
  // The shell creates the file before printf fills it, so its existence is not enough and the
  // content gets a wait of its own.
  ASSERT_TRUE(drain_until([&] { return test_shell::read_file(args) == copy.string() + "\n"; }))
      << test_shell::read_file(args);
  // An executed touch could have left its file in the test folder, beside the photo or in the
  // working directory, so all three are checked.
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "pics" / "x"));
  EXPECT_FALSE(fs::exists("x"));
  const std::string stacks =
      sql("SELECT COUNT(*), COUNT(DISTINCT stack) FROM photo WHERE stack "
          "IS NOT NULL");
  // Two photos have a stack and they share one: the source and its copy were grouped.
  EXPECT_EQ(stacks, "2|1");

  // The editor saves: ImageMagick rewrites the copy.
  ASSERT_EQ(std::system(("convert -size 48x32 xc:blue " + sq(copy.string())).c_str()), 0);
  // The old status is cleared so that the next text can only come from the change to the copy.
  app->status.clear();
  ASSERT_TRUE(poll_until([&] { return app->status == "The edited copy was updated"; }));
}

}  // namespace
}  // namespace quenlory
