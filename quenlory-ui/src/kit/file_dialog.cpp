// zenity started with an argument list; its answer read from a pipe.
#include "ui/kit/file_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace quenlory::file_dialog {
namespace {

std::mutex seam_mutex;
std::function<Answer(const Ask&)>& seam_fn() {
  static std::function<Answer(const Ask&)> fn;
  return fn;
}

std::optional<std::string> zenity_path() {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/local/bin:/usr/bin";
  size_t start = 0;
  while (start <= rest.size()) {
    const size_t colon = rest.find(':', start);
    const std::string dir =
        rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/zenity";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

Answer run_zenity(const std::string& program, const Ask& ask) {
  std::vector<std::string> args = {program, "--file-selection"};
  if (ask.folders) args.push_back("--directory");
  if (ask.multiple) {
    args.push_back("--multiple");
    args.push_back("--separator=\n");
  }
  if (!ask.title.empty()) args.push_back("--title=" + ask.title);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    if (nl > start) paths.emplace_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  return paths;
}

}  // namespace

void set_seam(std::function<Answer(const Ask&)> seam) {
  std::lock_guard lock(seam_mutex);
  seam_fn() = std::move(seam);
}

bool available() {
  {
    std::lock_guard lock(seam_mutex);
    if (seam_fn()) return true;
  }
  return zenity_path().has_value();
}

Answer choose(const Ask& ask) {
  std::function<Answer(const Ask&)> fn;
  {
    std::lock_guard lock(seam_mutex);
    fn = seam_fn();
  }
  if (fn) return fn(ask);
  if (auto program = zenity_path()) return run_zenity(*program, ask);
  return std::nullopt;
}

}  // namespace quenlory::file_dialog
