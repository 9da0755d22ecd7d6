// What the model prompt decides: which features to offer, its sentence,
// its progress, and what its buttons do.
#include "ui/dialogs/models/model_prompt.h"

#include <algorithm>

#include "ai/runtime.h"

namespace quenlory {

namespace model_store {

// Walks the catalogue, not the names, so ids come out in catalogue order and a model appears once
// even when several of its files are named. A name that belongs to no model adds nothing. The ids
// are views, so the text behind them must outlive the result.
std::vector<std::string_view> models_for_files(ModelCatalogue catalogue,
                                               const std::vector<std::string>& names) {
  std::vector<std::string_view> ids;
  for (const ModelInfo& m : catalogue) {
    const bool owns = std::any_of(m.files.begin(), m.files.end(), [&](const ModelFile& f) {
      return std::find(names.begin(), names.end(), f.name) != names.end();
    });
    if (owns) ids.push_back(m.id);
  }
  return ids;
}

}  // namespace model_store

namespace model_prompt {

// Titles "A" and "B" give "The A and B AI models", and one title gives "The A AI model". Ids the
// catalogue does not know are skipped and do not count towards the plural.
std::string models_phrase(ModelCatalogue catalogue, const std::vector<std::string_view>& ids) {
  std::string titles;
  int n = 0;
  for (std::string_view id : ids)
    if (const ModelInfo* m = model_catalog::info(catalogue, id)) {
      if (n++ > 0) titles += " and ";
      titles += m->title;
    }
  return "The " + titles + " AI " + (n < 2 ? "model" : "models");
}

bool ask_for_model_files(ModelHost& host, const std::vector<std::string>& names,
                         std::string_view purpose) {
  // With the bundled models folder no download is offered, so the caller keeps its own error text.
  if (ai::is_bundled_models_dir(host.models_dir)) return false;
  const ModelCatalogue catalogue = host.downloads.catalogue();
  std::vector<std::string_view> ids = model_store::models_for_files(catalogue, names);
  // The result of info is used without a null check because these ids were just taken from the
  // same catalogue.
  std::erase_if(ids, [&](std::string_view id) {
    return model_catalog::info(catalogue, id)->complete_in(host.models_dir);
  });
  if (ids.empty()) return false;
  ModelPrompt prompt;
  // The phrase has to be built before the ids are moved into the prompt on the next line.
  prompt.text = purpose.empty() ? models_phrase(catalogue, ids) : std::string(purpose);
  prompt.ids = std::move(ids);
  host.prompt = std::move(prompt);
  return true;
}

// For a ready model of 100 bytes and one of 300 that is half downloaded, done is 100 + 150 = 250,
// all is 400 and needed is 300. The needed size counts an unfinished model in full, whatever its
// progress.
Summary summarize(const ModelHost& host, const ModelPrompt& prompt) {
  Summary s;
  s.ready = true;
  uint64_t all = 0;
  for (std::string_view id : prompt.ids) {
    const ModelInfo* m = model_catalog::info(host.downloads.catalogue(), id);
    if (!m) continue;
    const ModelState st = host.downloads.state(host.models_dir, *m);
    const uint64_t size = m->size();
    all += size;
    switch (st.kind) {
      case ModelState::Kind::Ready:
        s.done += double(size);
        break;
      case ModelState::Kind::Downloading:
        s.done += double(size) * st.fraction;
        s.busy = true;
        break;
      case ModelState::Kind::Queued:
        s.busy = true;
        break;
      case ModelState::Kind::Failed:
        // Keeps the first failure in prompt order; later ones are not shown.
        if (!s.failure) s.failure = st.message;
        break;
      case ModelState::Kind::Missing:
        break;
    }
    if (st.kind != ModelState::Kind::Ready) {
      s.ready = false;
      s.needed += size;
    }
  }
  // At least 1, so that the view can divide done by all even when no id was found.
  s.all = std::max<uint64_t>(all, 1);
  s.message = prompt.text + " needs a " + model_catalog::size_text(s.needed) +
              " download. It then runs on this computer.";
  return s;
}

bool update(ModelHost& host) {
  // A status that reports a missing model file is turned into a prompt. The status is cleared only
  // if a prompt was really set up; otherwise the user still sees the message.
  if (auto name = model_catalog::missing_file(host.status))
    if (ask_for_model_files(host, {*name}, "")) host.status.clear();
  if (!host.prompt) return false;
  if (host.wake) host.downloads.set_repaint(host.wake);
  if (summarize(host, *host.prompt).ready) {
    // The sentence reads the prompt's ids, so it must be built before the reset below.
    host.status = models_phrase(host.downloads.catalogue(), host.prompt->ids) +
                  " is ready. It runs on this computer.";
    host.prompt.reset();
    host.aux_failed.clear();
    if (host.sync_recipe_resources) host.sync_recipe_resources();
    return false;
  }
  return true;
}

void on_download(ModelHost& host) {
  if (host.prompt) host.downloads.download(host.models_dir, host.prompt->ids);
}

void on_settings(ModelHost& host) { host.settings_open = true; }

// Drops the prompt without touching the downloads, so closing does not cancel one that is running.
void on_close(ModelHost& host) { host.prompt.reset(); }

}  // namespace model_prompt
}  // namespace quenlory
