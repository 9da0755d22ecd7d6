// The states, texts and buttons of the AI models section.
#include "ui/dialogs/models/models_section.h"

#include <cmath>

#include "ai/runtime.h"
#include "ui/app/web_open.h"

namespace quenlory::models_ui {
namespace {

// Gives one line such as "Title · size · licence", used for rows in both the bundled and the
// downloadable list.
std::string details(const ModelInfo& m) {
  return std::string(m.title) + " · " + model_catalog::size_text(m.size()) + " · " +
         std::string(m.licence);
}

}  // namespace

Section summarize(const ModelHost& host) {
  Section s;
  const ModelCatalogue catalogue = host.downloads.catalogue();
  const std::string count = std::to_string(catalogue.size());
  if (ai::is_bundled_models_dir(host.models_dir)) {
    s.bundled = true;
    int complete = 0;
    for (const ModelInfo& m : catalogue) {
      // The bool adds 1 for a complete model and 0 otherwise.
      complete += m.complete_in(host.models_dir);
      s.rows.push_back(Row{&m, {}, details(m), {}, {}});
    }
    s.header = std::to_string(complete) + " of " + count + " built in, " +
               model_catalog::size_text(model_catalog::total_size(catalogue)) +
               ". They run on this computer, offline.";
    return s;
  }
  int ready = 0;
  uint64_t ready_size = 0, todo_size = 0;
  for (const ModelInfo& m : catalogue) {
    Row r{&m, host.downloads.state(host.models_dir, m), details(m), {}, {}};
    switch (r.state.kind) {
      case ModelState::Kind::Queued:
        r.button = "Cancel";
        r.note = "Waiting…";
        break;
      case ModelState::Kind::Downloading:
        r.button = "Cancel";
        // Rounds to the nearest percent, so a fraction of 0.426 shows as 43%.
        r.note = std::to_string(int(std::lround(r.state.fraction * 100.0f))) + "%";
        break;
      case ModelState::Kind::Ready:
        r.button = "Remove";
        ++ready;
        ready_size += m.size();
        break;
      case ModelState::Kind::Missing:
      case ModelState::Kind::Failed:
        r.button = r.state.kind == ModelState::Kind::Missing ? "Download" : "Try again";
        // Missing and failed models form the rest; queued and running ones are left out so they
        // are not requested twice. With one model ready, one running and two missing of 200 and
        // 300 MB, the header counts 1 of 4 and the button offers 500 MB.
        s.todo.push_back(m.id);
        todo_size += m.size();
        break;
    }
    s.rows.push_back(std::move(r));
  }
  s.header = std::to_string(ready) + " of " + count + " on this computer, " +
             model_catalog::size_text(ready_size);
  s.rest_enabled = !s.todo.empty();
  s.rest_button = s.rest_enabled ? "Download the rest, " + model_catalog::size_text(todo_size)
                                 : "All downloaded";
  return s;
}

void on_rest(ModelHost& host, const Section& section) {
  if (!section.todo.empty()) host.downloads.download(host.models_dir, section.todo);
}

// The action follows the row's state and not its button text, so these cases must agree with the
// labels chosen in summarize. Cancel and Remove both end in the same remove call.
void on_row(ModelHost& host, const Row& row) {
  if (!row.feature) return;
  switch (row.state.kind) {
    case ModelState::Kind::Queued:
    case ModelState::Kind::Downloading:
    case ModelState::Kind::Ready:
      host.downloads.remove(host.models_dir, row.feature->id);
      break;
    case ModelState::Kind::Missing:
    case ModelState::Kind::Failed:
      host.downloads.download(host.models_dir, {row.feature->id});
      break;
  }
}

void on_show_folder(const std::filesystem::path& folder) {
  // Creates the folder first because it may not exist before the first download. An error is
  // ignored here and opening is tried regardless.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  (void)net::open_url(folder.string());
}

}  // namespace quenlory::models_ui
