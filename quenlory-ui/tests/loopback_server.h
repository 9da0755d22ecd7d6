// Starts tests/loopback_server.py on 127.0.0.1 and reads its request log.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contract/json.h"

namespace quenlory::testing_server {

// Proxy variables would send loopback requests elsewhere.
inline void clear_proxies() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                        "all_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(v);
}

struct Request {
  double t = 0;
  std::string path;
  std::string range;  // empty when none was sent
};

// Owns one child process: the constructor starts it and waits for its port, the destructor ends
// and reaps it. A port of 0 means the start failed.
class Server {
 public:
  // Serves `root`; with a certificate and key it speaks HTTPS.
  Server(const std::filesystem::path& root, const std::filesystem::path& log,
         const std::string& cert = {}, const std::string& key = {})
      : log_(log) {
    clear_proxies();
    int out[2];
    // After this early return pid_ is still -1 and port_ 0, so the destructor has nothing to kill.
    if (::pipe(out) != 0) return;
    const std::string script =
        std::string(QUENLORY_SOURCE_DIR) + "/quenlory-ui/tests/loopback_server.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<std::string> a = {"/usr/bin/python3", script,  "--root",
                                    root.string(),      "--log", log.string()};
      // The list must be complete before argv takes pointers into its strings; a later insert
      // could move them.
      if (!cert.empty()) a.insert(a.end(), {"--cert", cert, "--key", key});
      std::vector<char*> argv;
      for (std::string& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The read waits for the port number on the child's stdout. With the parent's write end
    // closed, a child that exits early gives end of file and port 0 instead of a hang.
    FILE* f = ::fdopen(out[0], "r");
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  ~Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string base(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

  // Reads the log from the start on each call, so the result holds the requests so far in file
  // order.
  std::vector<Request> requests() const {
    std::vector<Request> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      auto v = parse_json(line);
      // A line that does not parse, such as one still being written, is skipped.
      if (!v) continue;
      Request r;
      r.t = v->find("t")->as_f64().value_or(0);
      r.path = *v->find("path")->as_string();
      if (const std::string* s = v->find("range")->as_string()) r.range = *s;
      out.push_back(r);
    }
    return out;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quenlory::testing_server
