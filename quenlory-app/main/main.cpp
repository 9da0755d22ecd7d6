// Process entry of quenlory-solvane: logger, locations, then one road:
// the command line, the headless screenshot, the hand-over or the window.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/launch_options.h"
#include "app/locations.h"
#include "app/logging.h"
#include "app/utf8.h"

int main(int argc, char** argv) {
  using namespace quenlory;
  std::vector<std::string> args(argv, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) {
      std::fprintf(stderr, "error: argument %zu is not valid UTF-8\n", i);
      return 1;
    }
  }
  install_logger();

  const std::filesystem::path catalog =
      option_value(args, "--catalog").value_or(default_catalog_path().string());
  const std::filesystem::path models =
      option_value(args, "--models").value_or((data_folder() / "models").string());

  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "cli") continue;
    std::vector<std::string> words(args.begin() + i + 1, args.end());
    CliResult r = run_cli(catalog, models, words);
    std::fflush(stdout);
    if (!r) {
      std::fprintf(stderr, "error: %s\n", r.error().c_str());
      return 1;
    }
    return 0;
  }

  std::fputs("Error: the window is not part of this build; use `quenlory-solvane cli`\n", stderr);
  return 1;
}
