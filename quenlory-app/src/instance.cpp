// Single-instance socket: client, listener thread and the open queue.
#include "app/instance.h"

#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "contract/utf8.h"
#include "platform/private_dir.h"

namespace quenlory::instance {

namespace {

// Lets one running program per catalog receive the files of later launches over a Unix socket.
// hand_over_or_listen first tries to connect and send its paths, and if nobody answers it binds
// the socket and starts a detached listener thread. That thread resolves incoming lines and passes
// them to deliver_paths, which fills the queue, sets the raise flag and calls the repaint hook.
// The receiving side collects them with take_paths and take_raise. The queue and the hook each
// have their own mutex.
std::mutex queue_mutex;
std::vector<std::filesystem::path> queue;
std::atomic<bool> raise_flag{false};
std::mutex hook_mutex;
std::function<void()> repaint_hook;

void warn_unavailable(const std::string& why) {
  spdlog::warn("single-instance socket unavailable: {}", why);
}

// Call this before close or another system call, which may overwrite errno.
std::string errno_text() { return std::strerror(errno); }

// Fills a Unix socket address; false when the path does not fit or holds a zero byte.
bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The comparison keeps one byte free for the ending zero left by memset: with Linux's 108-byte
  // sun_path, the longest path is 107 bytes.
  if (path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, so the loop goes on from done. MSG_NOSIGNAL makes a
    // closed peer an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Only connections from this user are read.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

// Connections are served one at a time, and a message ends when the sender closes its side. The
// thread has no stop signal and runs until the process exits.
void serve_instance(int listener, PathResolver resolve) {
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    if (!peer_is_us(fd)) {
      ::close(fd);
      continue;
    }
    std::string text;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    ::close(fd);
    // A message with invalid UTF-8 loses all its paths, yet deliver_paths below still runs and
    // raises the window.
    if (!is_valid_utf8(text)) text.clear();
    std::vector<std::filesystem::path> kept;
    for (const std::string& line : split_message(text))
      if (auto p = resolve(line)) kept.push_back(*p);
    deliver_paths(std::move(kept));
  }
}

}  // namespace

// This is 64-bit FNV-1a, with the XOR before the multiply. The result is part of the socket name,
// so changing it would keep old and new builds from finding each other.
uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string socket_name(const std::filesystem::path& catalog) {
  // Sixteen hex digits and the ending zero fill the 17 bytes exactly. The path is hashed as
  // passed, so two spellings of one catalog give two sockets.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(fnv1a64(lossy_utf8(catalog.string()))));
  return std::string("quenlory-") + hex + ".sock";
}

std::vector<std::string> split_message(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return is dropped only before a newline: "a\r\nb\r" gives "a" and "b\r". Empty
    // lines are kept as empty strings.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

Launch hand_over_or_listen(const std::filesystem::path& catalog,
                           const std::vector<std::filesystem::path>& files, PathResolver resolve) {
  auto dir = platform::private_dir();
  if (!dir) {
    warn_unavailable(dir.error());
    return Launch::Alone;
  }
  const std::string path = (*dir / socket_name(catalog)).string();
  sockaddr_un addr;
  if (!make_address(path, addr)) {
    warn_unavailable("socket path too long: " + path);
    return Launch::Alone;
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    warn_unavailable(errno_text());
    return Launch::Alone;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string text;
    for (const auto& f : files) text += f.string() + "\n";
    // Without files nothing is sent, but the connection alone makes the listener deliver an empty
    // list and raise its window.
    if (!files.empty() && !write_all(fd, text)) {
      warn_unavailable(errno_text());
      ::close(fd);
      return Launch::Alone;
    }
    ::close(fd);
    return Launch::HandedOver;
  }
  ::close(fd);

  ::unlink(path.c_str());
  // A new socket is bound only after the old file is unlinked, because bind fails on a path that
  // already exists.
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    warn_unavailable(errno_text());
    return Launch::Alone;
  }
  // The mask 0177 leaves the socket file readable and writable by its owner only. umask applies to
  // the whole process, so it is put back right after bind.
  mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
    warn_unavailable(errno_text());
    ::close(fd);
    return Launch::Alone;
  }
  // std::thread throws when no thread can be started. On success the listener thread owns the
  // descriptor, so it is not closed here.
  try {
    std::thread(serve_instance, fd, std::move(resolve)).detach();
  } catch (const std::system_error& e) {
    warn_unavailable(e.what());
    ::close(fd);
    return Launch::Alone;
  }
  return Launch::Listening;
}

void deliver_paths(std::vector<std::filesystem::path> paths) {
  {
    std::lock_guard lock(queue_mutex);
    for (auto& p : paths) queue.push_back(std::move(p));
  }
  // The flag and the hook come after the queue is filled, so a repaint they trigger finds the
  // paths.
  raise_flag.store(true);
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    // The hook is copied and then called without the lock, so it may call set_repaint_hook without
    // a deadlock. It runs on the thread that delivered the paths.
    hook = repaint_hook;
  }
  if (hook) hook();
}

std::vector<std::filesystem::path> take_paths() {
  std::lock_guard lock(queue_mutex);
  return std::exchange(queue, {});
}

// Reading also clears the flag, so several deliveries before one call count as a single raise.
bool take_raise() { return raise_flag.exchange(false); }

void set_repaint_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  repaint_hook = std::move(hook);
}

}  // namespace quenlory::instance
