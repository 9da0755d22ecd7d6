// The "AUTOMATION" section: the catalog switch that lets agents on this
// computer use the library, the client configuration and the command line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <imgui.h>

#include "catalog/catalog.h"
#include "ui/kit/palette.h"

namespace quenlory::agents_ui {

// The running executable, or the bare "quenlory-solvane".
std::filesystem::path executable_path();

// The client configuration under "mcpServers", pretty-printed.
std::string mcp_config_json(const std::filesystem::path& executable,
                            const std::filesystem::path& catalog);

// `"<exe>" --catalog "<catalog>" cli`, with `"`, `$`, backquote and `\`
// escaped inside the quotation marks so that a shell reads the paths as given.
std::string command_hint(const std::filesystem::path& executable,
                         const std::filesystem::path& catalog);

// Stores the catalog's `mcp` row; the status text of the outcome.
std::string set_agents_allowed(Catalog& catalog, bool on);

void code_box(std::string_view text, const Palette& p);

void show_settings(ImGuiContext* ctx, Catalog& catalog, std::string& status, const Palette& p);

}  // namespace quenlory::agents_ui
