// Starting xdg-open without a shell and reaping it off the UI thread.
#include "ui/app/web_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>

#include "ui/dialogs/settings/updates.h"

extern char** environ;

namespace quenlory {

namespace net {

std::optional<std::string> open_url(std::string_view address) {
  std::string program = "xdg-open";
  std::string arg(address);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::string(std::strerror(rc));
  // The opener is not waited for; a small thread collects its exit status.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace net

namespace web {

std::string address(WebPage page) {
  switch (page) {
    case WebPage::Home:
      return updates::site_base();
    case WebPage::Support:
      return updates::site_base() + "/support";
    case WebPage::Privacy:
      return updates::site_base() + "/support#privacy";
  }
  return updates::site_base();
}

std::optional<std::string> open(WebPage page) {
  const std::string a = address(page);
  if (auto e = net::open_url(a)) return "The page " + a + " could not be opened: " + *e;
  return std::nullopt;
}

}  // namespace web
}  // namespace quenlory
