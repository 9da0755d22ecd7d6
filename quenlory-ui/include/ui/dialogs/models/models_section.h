// The "AI MODELS" section of the settings: every feature with its state and
// button, a button for the rest, and the models folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/dialogs/models/model_prompt.h"
#include "ui/kit/palette.h"

namespace quenlory::models_ui {

struct Row {
  const ModelInfo* feature = nullptr;
  ModelState state;
  std::string details;  // "{title} · {size} · {licence}"
  std::string button;   // empty in the read-only summary
  std::string note;     // "Waiting…" or "42%"
};

struct Section {
  bool bundled = false;
  std::string header;       // the count line
  std::string rest_button;  // "Download the rest, {}" or "All downloaded"
  bool rest_enabled = false;
  std::vector<std::string_view> todo;  // Missing and Failed features, catalogue order
  std::vector<Row> rows;
};

Section summarize(const ModelHost& host);

// The buttons.
void on_rest(ModelHost& host, const Section& section);
void on_row(ModelHost& host, const Row& row);
// Makes the folder and hands it to the desktop's opener; failures are ignored.
void on_show_folder(const std::filesystem::path& folder);

void show_settings(ImGuiContext* ctx, ModelHost& host, const Palette& p);

}  // namespace quenlory::models_ui
