// posix_spawn with pipes; descriptors are close-on-exec so no child inherits
// another child's pipe.
#include "video_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstring>

// Starts a child with its streams on pipes or /dev/null, collects its output and reaps it. spawn
// hands the parent's pipe ends to the caller in Child, who must close them, wait on the pid, and
// close in before a child reading to end of input can finish.
extern char** environ;

namespace quenlory::video {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

CodecResult<Child> spawn(const std::string& program, const std::vector<std::string>& args,
                         Stream in, Stream out, Stream err_stream) {
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const Stream modes[3] = {in, out, err_stream};
  auto cleanup = [&] {
    for (auto& p : pipes)
      for (int& fd : p) close_fd(fd);
  };
  for (int i = 0; i < 3; ++i)
    if (modes[i] == Stream::Pipe && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
      // Saved first, because the closes in cleanup may overwrite errno.
      const int e = errno;
      cleanup();
      return err(CodecError::io(std::strerror(e)));
    }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stream::Null)
      posix_spawn_file_actions_addopen(&fa, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&fa, pipes[i][i == 0 ? 0 : 1], i);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    cleanup();
    return err(CodecError::io(std::strerror(rc)));
  }
  Child c;
  c.pid = pid;
  // Keep the parent's ends, close the child's.
  close_fd(pipes[0][0]);
  // While the parent held a write end, read_all would never see end of file, even after the child
  // exits.
  close_fd(pipes[1][1]);
  close_fd(pipes[2][1]);
  c.in = pipes[0][1];
  c.out = pipes[1][0];
  c.err = pipes[2][0];
  return c;
}

std::string read_all(int& fd) {
  std::string s;
  char buf[65536];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      s.append(buf, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close_fd(fd);
  return s;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace quenlory::video
