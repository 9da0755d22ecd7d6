// Runs a shell command line for the tests and collects its status and output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace quenlory::testing_support {

struct ProcessOutput {
  int status;       // exit status, -1 when the process did not exit
  std::string out;  // standard output and standard error together
};

inline ProcessOutput run_shell(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The built executable followed by `args`.
inline ProcessOutput run_program(const std::string& args) {
  return run_shell(std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane " + args);
}

}  // namespace quenlory::testing_support
