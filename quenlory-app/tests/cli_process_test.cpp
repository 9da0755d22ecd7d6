// Runs the built executable the way a user does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/cli.h"
#include "process_run.h"

namespace {

using ProcessRun = quenlory::testing_support::ProcessOutput;

ProcessRun run(const std::string& args) { return quenlory::testing_support::run_program(args); }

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

namespace {

TEST(CliProcess, AgentServerRefusesCatalogWithoutTheSwitch) {
  char tmpl[] = "/tmp/qmcp-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ProcessRun r = run("cli mcp --catalog " + dir + "/c.sqlite < /dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "error: Agents may not use this catalog yet. Turn on \"Allow agents (MCP)\" in the "
            "Settings of Quenlory Vesmire.\n");

  // Allowed: one reply per request line, a line without line feed included.
  std::string db = dir + "/c.sqlite";
  ASSERT_EQ(std::system(
                ("sqlite3 " + db + " \"INSERT OR REPLACE INTO meta(key,value) VALUES('mcp','1')\"")
                    .c_str()),
            0);
  // The server on `db` with `input` as its standard input.
  auto serve = [&](const char* input) {
    std::FILE* in = std::fopen((dir + "/in.txt").c_str(), "wb");
    std::fputs(input, in);
    std::fclose(in);
    return run("cli mcp --catalog " + db + " < " + dir + "/in.txt");
  };
  r = serve("{\"id\":1,\"method\":\"ping\"}\r\n\n{\"id\":2,\"method\":\"ping\"}");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\","
            "\"result\":{}}\n");

  // Bytes that are not UTF-8 end the server with an error; later lines go unread.
  r = serve("{\"id\":1,\"method\":\"ping\"}\n\xff\n{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "error: standard input is not valid UTF-8\n");

  // Replies nobody reads are lost; the requests after them still run.
  ASSERT_EQ(std::system(("convert -size 8x8 xc:red " + dir + "/a.png").c_str()), 0);
  {
    std::FILE* in = std::fopen((dir + "/in.txt").c_str(), "wb");
    std::fputs(("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"tools/call\",\"params\":{"
                "\"name\":\"import_photos\",\"arguments\":{\"paths\":[\"" +
                dir + "/a.png\"]}}}\n")
                   .c_str(),
               in);
    std::fclose(in);
  }
  r = quenlory::testing_support::run_shell(
      "sh -c '" + std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane cli mcp --catalog " + db +
      " < " + dir + "/in.txt; echo $? > " + dir + "/status' | head -c 0; cat " + dir +
      "/status; sqlite3 " + db + " 'SELECT name FROM photo'");
  EXPECT_EQ(r.out, "0\na.png\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
