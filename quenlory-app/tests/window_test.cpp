// The window under a virtual X server: a second launch hands a file to it,
// it closes on request with status 0, and a windowed screenshot is written
// (or its failure reported) before the window closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/instance.h"
#include "platform/private_dir.h"

// Drives the built program from outside, as separate processes, and judges it by exit status,
// standard error and the files it leaves. Window prepares a folder and a catalog path, xvfb builds
// the command line, spawn starts it and wait_exit collects it, while slurp and instance_pid let a
// test poll a process that is still running. The hand-over test waits for a listening socket
// before the second launch, and reads the catalog back only after the window has gone.
extern char** environ;

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kExe = std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane";

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// Starts argv with standard error into `err_file`; returns the child's pid.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& err_file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers borrow from argv's strings, which outlive the call; the list must end with a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits up to `limit` for the child; its exit status, or -1.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    // With WNOHANG, waitpid returns 0 while the child still runs. Death by a signal gives -1, the
    // same answer as a timeout.
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// A file that does not exist yet reads as an empty string, so polling loops can call this early.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The listening instance's process id, from the peer of a connection to its socket.
std::optional<pid_t> instance_pid(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  std::optional<pid_t> pid;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // For a connected Unix socket, the peer credentials are those of the process that called
    // listen, which is the program itself and not the xvfb-run wrapper.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
  }
  ::close(fd);
  return pid;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    dir = fs::temp_directory_path() / ("quenlory-window-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    catalog = (dir / "catalog.sqlite").string();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when dir was never set.
    if (dir.empty()) return;
    fs::remove_all(dir);
    // The instance leaves its socket file behind, as a killed one would.
    if (auto priv = platform::private_dir()) fs::remove(*priv / instance::socket_name(catalog));
  }
  std::vector<std::string> xvfb(std::vector<std::string> args) {
    // The -a option picks a free display number, so other X servers do not clash with this one.
    std::vector<std::string> v = {"xvfb-run", "-a",        "-s",   "-screen 0 1600x1000x24",
                                  kExe,       "--catalog", catalog};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
  fs::path dir;
  std::string catalog;
};

TEST_F(Window, SecondLaunchHandsItsFileOverAndTheWindowClosesCleanly) {
  const fs::path photo = dir / "handed.png";
  ASSERT_EQ(std::system(("convert -size 32x24 xc:teal '" + photo.string() + "'").c_str()), 0);
  // spawn passes environ on, so children started from here inherit the setting.
  setenv("QUENLORY_LOG", "info", 1);
  const pid_t first = spawn(xvfb({}), dir / "first.err");
  ASSERT_GT(first, 0);

  auto priv = platform::private_dir();
  ASSERT_TRUE(priv) << priv.error();
  const fs::path socket = *priv / instance::socket_name(catalog);
  std::optional<pid_t> window;
  // Waits at most 300 × 50 ms, about 15 seconds plus the probes. The socket file can exist before
  // anything accepts on it, so only a successful connection ends the loop.
  for (int i = 0; i < 300 && !window; ++i) {
    std::this_thread::sleep_for(50ms);
    if (fs::exists(socket)) window = instance_pid(socket);
  }
  ASSERT_TRUE(window) << slurp(dir / "first.err");

  // Started without a virtual display, with the same catalog so that it finds the first instance's
  // socket.
  const pid_t second = spawn({kExe, "--catalog", catalog, photo.string()}, dir / "second.err");
  EXPECT_EQ(wait_exit(second, 20s), 0) << slurp(dir / "second.err");
  const std::string expected = "handed over: " + fs::canonical(photo).string();
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    std::this_thread::sleep_for(50ms);
    arrived = slurp(dir / "first.err").find(expected) != std::string::npos;
  }
  EXPECT_TRUE(arrived) << slurp(dir / "first.err");

  // The signal goes to the window's own process; first is the pid of xvfb-run, whose exit status
  // is then checked.
  ASSERT_EQ(kill(*window, SIGTERM), 0);
  EXPECT_EQ(wait_exit(first, 20s), 0) << slurp(dir / "first.err");
  unsetenv("QUENLORY_LOG");

  // The window imported what it was handed.
  std::string listed;
  {
    // A separate process lists the photos, so the result comes from the stored catalog and not
    // from the window's memory.
    FILE* p = popen(("'" + kExe + "' --catalog '" + catalog + "' cli list").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) listed += buf;
    if (p) pclose(p);
  }
  EXPECT_NE(listed.find("handed.png"), std::string::npos) << listed;
}

TEST_F(Window, ScreenshotIsWrittenAndItsFailureEndsWithStatusOne) {
  // The test does not create "shots", so the program has to make the folder itself.
  const fs::path shot = dir / "shots" / "window.png";
  const pid_t ok =
      spawn(xvfb({"--screenshot", shot.string(), "--view", "welcome"}), dir / "ok.err");
  ASSERT_GT(ok, 0);
  EXPECT_EQ(wait_exit(ok, 60s), 0) << slurp(dir / "ok.err");
  std::ifstream in(shot, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file starts with one non-text byte followed by these three letters, so the comparison
  // skips index 0.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  // Folders cannot be created under /proc, which makes the save fail even for root.
  const std::string bad = "/proc/quenlory-nowhere/window.png";
  const pid_t fail = spawn(xvfb({"--screenshot", bad}), dir / "fail.err");
  EXPECT_EQ(wait_exit(fail, 60s), 1);
  EXPECT_NE(slurp(dir / "fail.err").find("save PNG: "), std::string::npos)
      << slurp(dir / "fail.err");
}

}  // namespace
}  // namespace quenlory
