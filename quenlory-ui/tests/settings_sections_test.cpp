// The agents, about and privacy sections: the catalog switch, the client
// configuration and command line as other programs read them, and the page
// opener with a stand-in xdg-open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "catalog/sql.h"
#include "contract/utf8.h"
#include "shell_helpers.h"
#include "ui/app/web_open.h"
#include "ui/dialogs/settings/about_ui.h"
#include "ui/dialogs/settings/agents_ui.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/kit/theme.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;
using test_shell::run;
using test_shell::sq;

// Checks what the settings sections hand to other programs by letting those programs read it back:
// Python parses the client configuration, a shell runs the command hint, and sqlite3 reads the row
// behind the agents switch. The fixture gives each test a new scratch directory named after the
// process id. Small shell scripts placed there stand in for the called programs and report the
// arguments they were started with. The opener test works on the environment and children of this
// very process, so it puts PATH back and waits for ended children to be collected.
void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-sections-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Sections, ConfigurationLayoutAndJsonReaders) {
  EXPECT_EQ(agents_ui::mcp_config_json("/opt/q/quenlory-solvane", "/home/a/catalog.sqlite"),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"quenlory-vesmire\": {\n"
            "      \"args\": [\n"
            "        \"--catalog\",\n"
            "        \"/home/a/catalog.sqlite\",\n"
            "        \"cli\",\n"
            "        \"mcp\"\n"
            "      ],\n"
            "      \"command\": \"/opt/q/quenlory-solvane\"\n"
            "    }\n"
            "  }\n"
            "}");
  // These paths hold a blank, quotes, a backslash and bytes that are not UTF-8. The first three
  // must come back unchanged after JSON escaping, the last as lossy_utf8 turns them into text.
  for (const std::string catalog : {"/home/a b/cat.sqlite", "/x/\"q\"/c.sqlite",
                                    "/x/back\\slash.sqlite", "/x/\xFF\xFEz.sqlite"}) {
    const fs::path out = dir / "config.json";
    std::ofstream(out, std::ios::binary) << agents_ui::mcp_config_json("/bin/q", catalog);
    // Python writes encoded bytes straight to its output buffer, so the locale cannot alter them.
    // Index 1 is the catalog path; 0, 2 and 3 are the fixed words around it, which gives
    // "path|/bin/q|--catalog,cli,mcp".
    const std::string got =
        run("/usr/bin/python3 -c " +
            sq("import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'))"
               "['mcpServers']['quenlory-vesmire']; "
               "sys.stdout.buffer.write((d['args'][1] + '|' + d['command'] + '|' "
               "+ ','.join(d['args'][i] for i in (0, 2, 3))).encode())") +
            " " + sq(out.string()));
    EXPECT_EQ(got, lossy_utf8(catalog) + "|/bin/q|--catalog,cli,mcp") << catalog;
  }
}

TEST_F(Sections, CommandLineHintRunsAsWrittenThroughAShell) {
  const std::string hint = agents_ui::command_hint("/a b/q", "/c d/cat.sqlite");
  EXPECT_EQ(hint, "\"/a b/q\" --catalog \"/c d/cat.sqlite\" cli");
  // Double quotes do not protect these: a quote, a backslash, a backtick and a dollar sign keep a
  // meaning inside them, so the hint has to escape each one.
  for (const std::string odd :
       {"with space", "quote\"d", "dollar$(touch pwned)", "back`tick`", "back\\slash", "$HOME"}) {
    const fs::path bin = dir / ("bin " + odd);
    fs::create_directories(bin);
    // One line per argument: a path that the shell split at a blank would show as extra lines, an
    // expanded $HOME as another path.
    write_script(bin / "quenlory-solvane", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    const fs::path catalog = dir / ("cat " + odd) / "catalog.sqlite";
    // sq keeps the outer shell from touching the hint, so only the inner sh reads it, as a
    // terminal would. The cd makes an executed "touch pwned" leave its file where the check after
    // the loop looks.
    const std::string out = run("cd " + sq(dir.string()) + " && sh -c " +
                                sq(agents_ui::command_hint(bin / "quenlory-solvane", catalog)));
    EXPECT_EQ(out, "--catalog\n" + catalog.string() + "\ncli\n") << odd;
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(Sections, AgentsSwitchWritesTheMetaRow) {
  const fs::path path = dir / "catalog.sqlite";
  auto cat = Catalog::open(path);
  ASSERT_TRUE(cat);
  EXPECT_FALSE(cat->mcp_enabled());
  const std::string query =
      "sqlite3 " + sq(path.string()) + " \"SELECT value FROM meta WHERE key='mcp'\"";
  // A new catalog has no row for the switch, and a missing row reads as off.
  EXPECT_EQ(run(query), "");
  EXPECT_EQ(agents_ui::set_agents_allowed(*cat, true),
            "Agents on this computer may now use the library");
  EXPECT_EQ(run(query), "1\n");
  EXPECT_TRUE(cat->mcp_enabled());
  EXPECT_EQ(agents_ui::set_agents_allowed(*cat, false), "Agents are turned off");
  // Turning the switch off stores 0; the row is not deleted.
  EXPECT_EQ(run(query), "0\n");
  // From here this connection refuses writes, so the next call has to fail. Its text must carry
  // the database's reason, and the switch must still read as off.
  ASSERT_TRUE(sql::exec(cat->conn.get(), "PRAGMA query_only = 1"));
  const std::string failed = agents_ui::set_agents_allowed(*cat, true);
  EXPECT_EQ(failed.rfind("The setting was not saved: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("readonly"), std::string::npos) << failed;
  EXPECT_FALSE(cat->mcp_enabled());

  // The section draws in a frame of its own, reading the switch.
  ImGuiContext* ctx = ImGui::CreateContext();
  // Without this ImGui would write its window layout to an ini file in the working directory.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  theme::install_fonts(ctx);
  std::string status;
  // Two frames, because ImGui lays out a window with the content size measured in the frame
  // before.
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    ImGui::Begin("Settings");
    agents_ui::show_settings(ctx, *cat, status, theme::dark_palette());
    about_ui::show_privacy(ctx, status, theme::dark_palette());
    about_ui::show_about(ctx, status, theme::dark_palette());
    ImGui::End();
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(ctx);
  // Drawing alone reports nothing; no button was pressed.
  EXPECT_EQ(status, "");
}

// Children of this process that have ended but were not collected.
int zombies() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    // Entries that are not processes have no such file to read, and a process can end between the
    // listing and this read.
    if (!std::getline(in, stat)) continue;
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // last one ends it. In "12 (a) b) Z 7" the text two characters further on is "Z 7": state,
    // then parent.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid() &&
        state == 'Z')
      ++n;
  }
  return n;
}

TEST_F(Sections, OpenerGetsTheAddressAsOneArgument) {
  const fs::path out = dir / "args";
  // The arguments go to a second file that is then renamed, so the wait below cannot see a
  // half-written one. Each argument ends in a NUL, so a split address would show more than one.
  write_script(dir / "xdg-open", "printf '%s\\0' \"$@\" > " + sq(out.string()) + ".tmp && mv " +
                                     sq(out.string()) + ".tmp " + sq(out.string()) + "\n");
  // Copied before setenv, which may invalidate the pointer from getenv. The old directories stay
  // behind the new one, since the script still needs mv.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  const std::string address = "https://127.0.0.1/page#part;x=$(touch pwned) `touch pwned`";
  EXPECT_FALSE(net::open_url(address));
  // The script may finish after the call has returned, so this waits up to 300 times 10 ms, three
  // seconds.
  for (int i = 0; i < 300 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), address + std::string(1, '\0'));
  EXPECT_FALSE(fs::exists(dir / "pwned"));

  // Otherwise the next wait would end at once on the first address.
  fs::remove(out);
  EXPECT_FALSE(web::open(WebPage::Privacy));
  for (int i = 0; i < 300 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), updates::site_base() + "/support#privacy" + std::string(1, '\0'));
  EXPECT_EQ(web::address(WebPage::Home), updates::site_base());
  EXPECT_EQ(web::address(WebPage::Support), updates::site_base() + "/support");
  // Ended children may be collected a little later; two seconds are allowed for it.
  for (int i = 0; i < 200 && zombies() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombies(), 0);

  ::setenv("PATH", "", 1);
  // PATH is restored before the first check, because a failed ASSERT leaves the test at once.
  const auto e = web::open(WebPage::Home);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e,
            "The page " + updates::site_base() + " could not be opened: No such file or directory");
}

}  // namespace
}  // namespace quenlory
