// Runs the built executable the way a user does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

#include "app/cli.h"

namespace {

struct ProcessRun {
  int status;
  std::string out;
};

ProcessRun run(const std::string& args) {
  std::string cmd = std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(CliProcess, HelpForNoOrUnknownCommand) {
  const std::string help = std::string(quenlory::help_text()) + "\n";
  for (const char* words : {"cli", "cli help", "cli List"}) {
    ProcessRun r = run(words);
    EXPECT_EQ(r.status, 0) << words;
    EXPECT_EQ(r.out, help) << words;
  }
  EXPECT_EQ(help.substr(0, 30), "Quenlory Vesmire Solvane CLI:\n");
}

}  // namespace
