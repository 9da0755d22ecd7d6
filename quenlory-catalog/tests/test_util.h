// Test helpers: a temporary folder per test, and running the sqlite3 and
// exiftool programs on files inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quenlory::test {

inline std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command and returns its standard output; the exit status goes
// to `status`.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// The output of sqlite3 on the file, one row per line, columns joined by "|".
inline std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
  int status = 0;
  auto out =
      run("sqlite3 -batch " + sh_quote(db.string()) + " " + sh_quote(sql) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << sql << "\n" << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tpl[] = "/tmp/quenlory-catalog-XXXXXX";
    dir = mkdtemp(tpl);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

}  // namespace quenlory::test
