// Runs Debian's python3 on a short script for fixtures and oracles: the
// input goes through a private temporary file, the output comes back as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace quenlory::testing_python {

// `script` must not contain a single quote.
inline std::string run_python(const std::string& script, const std::string& input = "") {
  std::string path = ::testing::TempDir() + "quenlory-python-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::string out;
  if (written) {
    std::string cmd = "/usr/bin/python3 -c '" + script + "' < '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[4096];
    std::size_t n;
    while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  }
  std::remove(path.c_str());
  return out;
}

}  // namespace quenlory::testing_python
