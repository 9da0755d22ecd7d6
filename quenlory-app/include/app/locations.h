// Where the program keeps its data: the data folder and the default catalog.
#pragma once

#include <filesystem>
#include <optional>

namespace quenlory {

// $XDG_DATA_HOME (else $HOME/.local/share) joined with "Quenlory Vesmire
// Solvane"; the relative ".quenlory-solvane" without a usable home folder.
std::filesystem::path data_folder();

// "catalog.sqlite" in the data folder.
std::filesystem::path default_catalog_path();

// The running executable, when the system tells it.
std::optional<std::filesystem::path> executable_path();

}  // namespace quenlory
