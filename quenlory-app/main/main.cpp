// Process entry of quenlory-solvane: logger, locations, then one road:
// the command line, the headless screenshot, the hand-over or the window.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/runtime.h"
#include "app/cli.h"
#include "app/instance.h"
#include "app/launch_options.h"
#include "app/locations.h"
#include "app/logging.h"
#include "app/open_files.h"
#include "app/window_app.h"
#include "contract/utf8.h"
#include "export/one_shot_heap.h"
#include "ui/headless/headless.h"

// Every argument must be valid UTF-8 before anything else reads it, then the catalog and models
// paths that the later branches share are settled. The first argument equal to "cli" ends the
// process through run_cli, so the window options are parsed only when no such word is present. A
// headless screenshot returns before hand_over_or_listen, so it is never passed to another
// instance. The window comes last, once the hand-over has not taken the files.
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
  const auto models_option = option_value(args, "--models");
  const std::filesystem::path models =
      models_option ? std::filesystem::path(*models_option)
                    : ai::choose_models_dir(ai::user_models_dir(), ai::executable_path());

  // Words before "cli" still count, because option_value searched all of args: "--catalog a.sqlite
  // cli list" sets the catalog to a.sqlite and passes only "list" as words.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "cli") continue;
    std::vector<std::string> words(args.begin() + i + 1, args.end());
    CliResult r = run_cli(catalog, models, words);
    // Flushed before the error text so that, when both streams go to one place, the error follows
    // the command's output.
    std::fflush(stdout);
    if (!r) std::fprintf(stderr, "error: %s\n", r.error().c_str());
    // A one-shot export has closed its files and catalog: the libraries'
    // teardown at exit (the GPU driver's among them) would only add time.
    if (one_shot_heap::keeps_freed_memory()) {
      // std::_Exit runs no destructors and no atexit handlers and need not flush streams, so the
      // logger is shut down and the open output streams are flushed by hand first.
      spdlog::shutdown();
      std::fflush(nullptr);
      std::_Exit(r ? 0 : 1);
    }
    return r ? 0 : 1;
  }

  LaunchOptions options = parse_launch_options(args, resolve_open_path);
  options.catalog = catalog;
  options.models_dir = models;

  const bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
  if (headless && options.screenshot) {
    // Copied out because options is moved into the capture call while the path is still needed
    // there and in the message below.
    const std::string path = *options.screenshot;
    auto shot = headless::capture_screenshot(std::move(options), path, 1440, 900);
    if (!shot) {
      std::fprintf(stderr, "headless screenshot capture failed: %s\n", shot.error().c_str());
      return 1;
    }
    std::printf("Saved headless 1440x900 screenshot to %s\n", path.c_str());
    return 0;
  }

  if (instance::hand_over_or_listen(catalog, options.files, resolve_open_path) ==
      instance::Launch::HandedOver)
    return 0;

  if (auto r = run_window(std::move(options)); !r) {
    std::fprintf(stderr, "Error: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}
