// The agent server driven by the Model Context Protocol's own TypeScript
// client over stdio: list the tools, call each one, read the replies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_run.h"

namespace {

namespace fs = std::filesystem;

// Where the client package is unpacked with its dependencies.
fs::path sdk_folder() {
  // The environment variable wins over the cache folder. Without HOME the result is a path
  // relative to the working directory.
  if (const char* env = std::getenv("QUENLORY_MCP_SDK")) return env;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".cache/quenlory-deps/mcp-sdk";
}

// One output line per call: the tool's text, "!" in front for an error result.
constexpr const char* kClient = R"JS(
const [sdk, bin, catalog, photos, out] = process.argv.slice(2);
const esm = sdk + "/node_modules/@modelcontextprotocol/sdk/dist/esm/client/";
const { Client } = await import(esm + "index.js");
const { StdioClientTransport } = await import(esm + "stdio.js");
const client = new Client({ name: "quenlory-test", version: "1.0.0" });
await client.connect(new StdioClientTransport({
  command: bin, args: ["cli", "mcp", "--catalog", catalog], stderr: "inherit" }));
const lines = [client.getServerVersion().name + " " + client.getServerVersion().version];
lines.push((await client.listTools()).tools.map((t) => t.name).join(","));
const call = async (name, args) => {
  const r = await client.callTool({ name, arguments: args });
  lines.push((r.isError ? "!" : "") + r.content[0].text);
};
await call("import_photos", { paths: [photos] });
await call("list_photos", {});
await call("get_photo", { id: 1 });
await call("set_recipe", { id: 1, recipe: { edits: [{ tool: "light", params: { exposure: 0.5 } }] } });
await call("photo_edit", { id: 1, tool: "light", params: { contrast: 10 } });
await call("get_recipe", { id: 1 });
await call("list_presets", {});
await call("apply_preset", { id: 1, preset: "nope" });
await call("export_photo", { id: 1, folder: out, name: "shot" });
await call("get_photo", { id: 0 });
await client.close();
console.log(lines.join("\n"));
)JS";

// Runs the real program as a child of a Node script, so the stdio framing and the replies are
// judged by a client this project did not write. The script prints one line per step, and the
// checks below go by line number.
TEST(McpSdkClient, ListsAndCallsEveryTool) {
  const fs::path sdk = sdk_folder();
  // A missing package fails the test instead of skipping it, so the check cannot drop out
  // unnoticed.
  if (!fs::exists(sdk / "node_modules/@modelcontextprotocol/sdk/package.json"))
    FAIL() << "the client package is not installed in " << sdk << ": run scripts/install-deps";
  char tmpl[] = "/tmp/qmcpsdk-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  fs::create_directories(dir / "photos");
  fs::create_directories(dir / "out");
  ASSERT_EQ(
      std::system(
          ("convert -size 48x32 gradient:red-blue " + (dir / "photos/a.jpg").string()).c_str()),
      0);
  const fs::path catalog = dir / "c.sqlite";
  // The insert below needs the meta table, so the program first runs once on the new catalog.
  ASSERT_EQ(quenlory::testing_support::run_program("cli list --catalog " + catalog.string()).status,
            0);
  // Agents are refused until this setting is '1'; without it the calls would return the refusal
  // text.
  ASSERT_EQ(std::system(("sqlite3 " + catalog.string() +
                         " \"INSERT OR REPLACE INTO meta(key,value) VALUES('mcp','1')\"")
                            .c_str()),
            0);
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before node starts. The .mjs ending makes node read it as a module, which its top-level await
  // needs.
  std::ofstream(dir / "client.mjs") << kClient;

  // The order of the arguments must match the list the script unpacks: client folder, program,
  // catalog, photos, output folder.
  auto r = quenlory::testing_support::run_shell(
      "node " + (dir / "client.mjs").string() + " " + sdk.string() + " " +
      std::string(QUENLORY_BINARY_DIR) + "/quenlory-solvane " + catalog.string() + " " +
      (dir / "photos").string() + " " + (dir / "out").string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Twelve lines are the server name, the tool list and ten calls. A reply text containing a
  // newline would shift the lines after it and fail here.
  ASSERT_EQ(lines.size(), 12u) << r.out;

  EXPECT_EQ(lines[0], "quenlory-vesmire 1.0.0");
  EXPECT_EQ(lines[1],
            "list_photos,get_photo,get_recipe,set_recipe,photo_edit,list_presets,import_photos,"
            "apply_preset,export_photo");
  EXPECT_EQ(lines[2], R"({"added":[1],"skipped":0})");
  // The import reports the resolved path, so the expected one is made canonical too, in case the
  // temporary folder is reached through a link.
  EXPECT_EQ(lines[3], R"({"photos":[{"camera":"","height":32,"id":1,"name":"a.jpg","path":")" +
                          fs::canonical(dir / "photos/a.jpg").string() +
                          R"(","rating":0,"width":48}],"total":1})");
  EXPECT_NE(lines[4].find(R"("kind":"image")"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], R"({"edits":1,"id":1})");
  EXPECT_EQ(lines[6], "Applied: light");
  // Contrast came from photo_edit and exposure from the set_recipe before it; finding both shows
  // that photo_edit adds to the stored edit and does not replace it.
  EXPECT_NE(lines[7].find(R"("contrast":10)"), std::string::npos) << lines[7];
  EXPECT_NE(lines[7].find(R"("exposure":0.5)"), std::string::npos) << lines[7];
  EXPECT_EQ(lines[8].rfind(R"([{"group":)", 0), 0u) << lines[8];
  // A tool failure arrives as a normal result marked as an error, so the client does not throw and
  // the script goes on to its next call.
  EXPECT_EQ(lines[9], "!No preset \"nope\". Use list_presets.");
  EXPECT_EQ(lines[10], R"({"path":")" + (dir / "out/shot.jpg").string() + R"("})");
  EXPECT_TRUE(fs::is_regular_file(dir / "out/shot.jpg"));
  EXPECT_EQ(lines[11], "!\"id\" must be a photo id. Use list_photos.");
  fs::remove_all(dir);
}

}  // namespace
