// zenity as the system's file dialogs: started with an argument list (never
// through a shell), its answer read from its standard output.
#include "ui/kit/file_dialogs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

// Runs zenity as a child process and turns its output into paths. The request becomes an argument
// list, the child's standard output goes into a pipe, and the parent reads it to the end before
// collecting the exit status. A missing program, a failed start, a nonzero exit such as a
// cancelled dialog and an empty answer all give nullopt, so callers can't tell them apart.
extern char** environ;

namespace quenlory::file_dialogs {

std::vector<std::string> zenity_arguments(const FileDialogRequest& r) {
  std::vector<std::string> args = {"--file-selection", "--title=" + r.title};
  using Kind = FileDialogRequest::Kind;
  if (r.kind == Kind::Save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    if (!r.proposed_name.empty()) args.push_back("--filename=" + r.proposed_name);
  } else if (r.kind == Kind::Folder) {
    args.push_back("--directory");
  }
  if (r.multiple && r.kind != Kind::Save) {
    args.push_back("--multiple");
    // Puts one path on each line, which is how run_zenity_paths splits the answer.
    args.push_back("--separator=\n");
  }
  // The pair ("PNG", "png") becomes "--file-filter=PNG | *.png".
  for (const auto& [name, ext] : r.filters) args.push_back("--file-filter=" + name + " | *." + ext);
  return args;
}

bool zenity_available() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((std::string(dir) + "/zenity").c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::optional<std::filesystem::path> run_zenity(const FileDialogRequest& request) {
  auto paths = run_zenity_paths(request);
  if (!paths || paths->empty()) return std::nullopt;
  return paths->front();
}

std::optional<std::vector<std::filesystem::path>> run_zenity_paths(
    const FileDialogRequest& request) {
  if (!zenity_available()) return std::nullopt;
  std::vector<std::string> args = zenity_arguments(request);
  args.insert(args.begin(), "zenity");
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change from here until the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // No child exists in this case, so there is nothing to wait for and only the read end is left to
  // close.
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string answer;
  char buf[4096];
  // The read sees the end only when no write end is open, hence the parent's close of its own copy
  // after the spawn. Reading before waitpid also keeps a long answer from filling the pipe and
  // blocking the child.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  // For "/a\n/b" the first pass takes "/a" and moves to 3; the second finds no line break, takes
  // the rest and steps past the end.
  for (size_t at = 0; at < answer.size();) {
    size_t nl = answer.find('\n', at);
    if (nl == std::string::npos) nl = answer.size();
    std::string line = answer.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.emplace_back(line);
    at = nl + 1;
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace quenlory::file_dialogs
