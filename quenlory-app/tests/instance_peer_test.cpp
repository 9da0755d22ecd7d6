// The instance socket admits only its own user: 0600 in the private folder,
// and connections from another user are dropped unread.
#include <gtest/gtest.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/instance.h"

namespace quenlory {
namespace {

// In a child: become another user, keeping the power to reach the private
// folder, then send one path. Exit 0 when the message went out.
int send_as_other_user(const std::string& socket, const std::string& message) {
  if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) return 3;
  if (setresuid(-1, 65534, -1) != 0) return 3;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
  if (::write(fd, message.data(), message.size()) != ssize_t(message.size())) return 2;
  ::close(fd);
  return 0;
}

TEST(InstancePeer, OtherUsersAreDroppedAndTheSocketIsPrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  char tmpl[] = "/tmp/qpeer-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  auto any_jpg = [](const std::string& line) -> std::optional<std::filesystem::path> {
    if (line.ends_with(".jpg")) return std::filesystem::path(line);
    return std::nullopt;
  };
  const std::filesystem::path catalog = root / "catalog.sqlite";
  ASSERT_EQ(instance::hand_over_or_listen(catalog, {}, any_jpg), instance::Launch::Listening);
  const std::string socket = (root / instance::socket_name(catalog)).string();
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const pid_t child = fork();
  if (child == 0) _exit(send_as_other_user(socket, "/p/intruder.jpg\n"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 3) GTEST_SKIP() << "this system does not let root act as another user";
  ASSERT_EQ(code, 0);  // connected and written: only the peer check stands in the way
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(instance::take_raise());
  EXPECT_TRUE(instance::take_paths().empty());

  // The same user is still heard.
  ASSERT_EQ(instance::hand_over_or_listen(catalog, {"/p/mine.jpg"}, any_jpg),
            instance::Launch::HandedOver);
  for (int i = 0; i < 200 && !instance::take_raise(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(instance::take_paths(), (std::vector<std::filesystem::path>{"/p/mine.jpg"}));
  unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quenlory
