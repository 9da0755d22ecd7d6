// The model prompt: the floating panel that offers the download an AI action
// needs, follows its progress and closes itself once the files are there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "contract/tools_aux.h"
#include "ui/dialogs/models/downloads.h"
#include "ui/kit/palette.h"

namespace quenlory {

struct ModelPrompt {
  std::vector<std::string_view> ids;  // catalogue order, each once
  std::string text;                   // the subject of the prompt's sentence
};

// The application state the prompt and the models section work on.
struct ModelHost {
  const std::filesystem::path& models_dir;
  Downloads& downloads;
  std::optional<ModelPrompt>& prompt;
  std::string& status;
  bool& settings_open;
  std::set<Aux>& aux_failed;
  std::function<void()> sync_recipe_resources;  // asks again for the recipe's AI maps
  std::function<void()> wake;                   // a new frame from any thread
};

namespace model_store {
// Features owning any of the files, in catalogue order, each once.
std::vector<std::string_view> models_for_files(ModelCatalogue catalogue,
                                               const std::vector<std::string>& names);
}  // namespace model_store

namespace model_prompt {

// "The Subject and Depth AI models".
std::string models_phrase(ModelCatalogue catalogue, const std::vector<std::string_view>& ids);

// Opens the prompt when the files' features are incomplete (never for a
// folder that ships with the application); true means "do not run".
bool ask_for_model_files(ModelHost& host, const std::vector<std::string>& names,
                         std::string_view purpose);

// What the open prompt shows this frame.
struct Summary {
  bool ready = false;  // every feature is Ready: the prompt closes
  uint64_t all = 1, needed = 0;
  double done = 0;
  bool busy = false;
  std::optional<std::string> failure;
  std::string message;
};
Summary summarize(const ModelHost& host, const ModelPrompt& prompt);

// The first steps of each frame: a missing-model error in the status text
// opens the prompt; a prompt whose features are all ready closes with the
// ready sentence. False when no prompt is left open.
bool update(ModelHost& host);

// The buttons.
void on_download(ModelHost& host);
void on_settings(ModelHost& host);
void on_close(ModelHost& host);

void show_prompt(ImGuiContext* ctx, ModelHost& host, const Palette& p);

}  // namespace model_prompt
}  // namespace quenlory
