// Small helpers of the tests that run other programs and read their files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quenlory::test_shell {

// Standard output of a shell command.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A word in single quotes for the shell.
inline std::string sq(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The SHA-256 of a file as sha256sum reports it.
inline std::string sha256sum(const std::filesystem::path& p) {
  return run("sha256sum " + sq(p.string())).substr(0, 64);
}

}  // namespace quenlory::test_shell
