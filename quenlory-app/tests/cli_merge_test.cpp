// `cli merge` through the real executable on brackets made by ImageMagick.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "process_run.h"

namespace {

namespace fs = std::filesystem;

using Out = quenlory::testing_support::ProcessOutput;
using quenlory::testing_support::run_shell;

Out sh(const std::string& cmd) { return run_shell(cmd); }

// A missing or short file leaves the remaining bytes as zeros, so the comparison with a signature
// fails cleanly.
std::string magic(const fs::path& p, size_t n) {
  std::ifstream f(p, std::ios::binary);
  std::string s(n, '\0');
  f.read(s.data(), std::streamsize(n));
  return s;
}

TEST(CliMerge, WritesTheFormatTheExtensionNames) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qmerge-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  const std::string base = (dir / "base.png").string();
  // The fixed seed makes the fractal picture repeatable. The two frames derived from it differ
  // only in brightness, so they line up exactly, as a bracket from a tripod would.
  ASSERT_EQ(sh("convert -size 160x120 -seed 3 plasma:fractal -blur 0x1 " + base).status, 0);
  const std::string dark = (dir / "dark.png").string(), bright = (dir / "bright.png").string();
  ASSERT_EQ(sh("convert " + base + " -evaluate multiply 0.5 " + dark).status, 0);
  ASSERT_EQ(sh("convert " + base + " -evaluate multiply 1.6 " + bright).status, 0);
  const std::string exe = std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane cli merge ";

  Out r = sh(exe + "hdr " + (dir / "o.png").string() + " " + dark + " " + base + " " + bright);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" -> " + (dir / "o.png").string() + "\n"), std::string::npos) << r.out;
  // The hex escape ends at 89 because P is not a hex digit.
  EXPECT_EQ(magic(dir / "o.png", 4), "\x89PNG");

  // Without an extension the output is JPEG, which starts with FF D8 FF, and the given name is
  // used as it stands.
  r = sh(exe + "hdr " + (dir / "o").string() + " " + dark + " " + base);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(magic(dir / "o", 3), "\xFF\xD8\xFF");
  EXPECT_EQ(sh("identify -format '%wx%h' " + (dir / "o").string()).out, "160x120");

  // Two readable photos are passed, so only the unknown mode can cause the usage error.
  r = sh(exe + "blend " + (dir / "x.jpg").string() + " " + dark + " " + base);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: usage: cli merge hdr|pano|focus <out> <files...>\n");
  EXPECT_FALSE(fs::exists(dir / "x.jpg"));
  r = sh(exe + "focus " + (dir / "x.jpg").string() + " " + dark);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: need at least 2 photos to merge\n");
  // The second photo exists and the count is sufficient, so the error comes from the missing file.
  // Searching backwards from position 0 makes rfind a prefix test, leaving the rest of the message
  // open.
  r = sh(exe + "pano " + (dir / "x.jpg").string() + " " + (dir / "missing.jpg").string() + " " +
         dark);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("error: io error: ", 0), 0u) << r.out;
  fs::remove_all(dir);
}

}  // namespace
