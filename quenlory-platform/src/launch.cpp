// posix_spawn for executables, g_app_info_launch for .desktop entries; a
// small detached thread reaps each spawned child.
#include "platform/launch.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

// Both functions start a program and return a Result whose error is text. launch_with passes a
// path without the .desktop extension on to spawn_detached, with the file as its one argument, and
// hands an entry to GIO as a list of one GFile. The error text comes from the spawn's return code
// or from the GError.
extern char** environ;

namespace quenlory::platform {

Result<void, std::string> spawn_detached(const std::string& program,
                                         const std::vector<std::string>& args) {
  // argv points into these strings, so words is complete before the first data() is taken; growing
  // it later could leave those pointers dangling.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = program.find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                     : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so rc is read here and not errno.
  if (rc != 0) return err(std::string(std::strerror(rc)));
  // pid is captured by value because the thread outlives this call. Without the waitpid an ended
  // child would stay a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

Result<void, std::string> launch_with(const std::filesystem::path& app,
                                      const std::filesystem::path& file) {
  if (app.extension() != ".desktop") return spawn_detached(app.string(), {file.string()});
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(app.c_str());
  if (!info) return err("not an application entry: " + app.string());
  GFile* target = g_file_new_for_path(file.c_str());
  GList* files = g_list_append(nullptr, target);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch(G_APP_INFO(info), files, nullptr, &error);
  // This frees only the list cells; the reference on target is dropped separately.
  g_list_free(files);
  g_object_unref(target);
  g_object_unref(info);
  if (ok) return {};
  std::string message = error ? error->message : "the application did not start";
  if (error) g_error_free(error);
  return err(std::move(message));
}

}  // namespace quenlory::platform
