// The update check's judgement, its request against a loopback server, the
// frame tick on a test clock, and app-settings.json.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_server.h"
#include "shell_helpers.h"
#include "ui/app/app.h"
#include "ui/dialogs/settings/app_settings.h"
#include "ui/dialogs/settings/updates.h"
#include "ui/dialogs/settings/updates_view.h"
#include "ui/kit/theme.h"
#include "ui/kit/topbar.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;
using updates::CheckFailure;
using updates::UpdateAnswer;

// Checks the update feature from the inside out: judging a status and body, parsing versions, a
// real request to a loopback server, the per-frame tick that starts a check and collects its
// answer, and the settings file that can switch it off. The tick tests pass the time in as a
// number, so the waiting period costs no real time, while the request itself still runs in the
// background and has to be polled for. Automatic and manual checks share one state, and only the
// manual one reports its answer as a status text.
TEST(UpdateJudge, VersionsAndStatuses) {
  const UpdateAnswer cur = UpdateAnswer::current();
  struct Case {
    uint16_t status;
    std::string body;
    UpdateAnswer answer;
  } cases[] = {
      {200, R"({"version":"1.0.0"})", cur},
      {200, R"({"version":"1.0.1"})", UpdateAnswer::newer("1.0.1")},
      {200, R"({"version":"1.1.0"})", UpdateAnswer::newer("1.1.0")},
      {200, R"( {"version":"2.0.0","notes":[1]} )", UpdateAnswer::newer("2.0.0")},
      {204, R"({"version":"2.0.0"})", UpdateAnswer::newer("2.0.0")},
      {200, R"({"version":"0.9.9"})", cur},
      {200, R"({"version":"01.0.0"})", cur},
      {200, R"({"version":"1.1"})", cur},
      {200, R"({"version":"1.0.0.1"})", cur},
      {200, R"({"version":"v1.1.0"})", cur},
      {200, R"({"version":"1.1.0-beta"})", cur},
      {200, R"({"version":"1..0"})", cur},
      {200, R"({"version":" 1.1.0"})", cur},
      {200, R"({"version":"1.0.99999999999999999999"})", cur},
      {200, R"({"version":"1.0.1"} trailing)", cur},
      {200, R"({"version":101})", cur},
      {200, R"(["1.0.1"])", cur},
      {200, "", cur},
      {404, "", cur},
      {410, "", cur},
      {403, "", UpdateAnswer::failed(CheckFailure::NoAnswer)},
      {500, R"({"version":"2.0.0"})", UpdateAnswer::failed(CheckFailure::NoAnswer)},
      {503, "", UpdateAnswer::failed(CheckFailure::NoAnswer)},
      {302, "", UpdateAnswer::failed(CheckFailure::NoAnswer)},
  };
  // A 2xx body counts only if it is a JSON object whose version is exactly three plain numbers;
  // anything else means "current", as do 404 and 410. So "1.1" and "1.1.0-beta" are no update,
  // although parse_version alone would read both as 1.1.0. The remaining statuses are failures
  // even with a readable body, as the 500 row shows.
  for (const Case& c : cases)
    EXPECT_EQ(updates::judge(c.status, c.body, APP_VERSION), c.answer) << c.status << " " << c.body;
}

TEST(UpdateJudge, ParseVersionAndNotes) {
  using V = std::array<uint64_t, 3>;
  EXPECT_EQ(updates::parse_version("1.2.3"), (V{1, 2, 3}));
  // The parser is lenient where judge is strict: a sign, leading zeros and a suffix are tolerated,
  // a missing or non-numeric part becomes 0, and a fourth part is ignored.
  EXPECT_EQ(updates::parse_version("+1.02.3-rc.9"), (V{1, 2, 3}));
  EXPECT_EQ(updates::parse_version("1.2"), (V{1, 2, 0}));
  EXPECT_EQ(updates::parse_version("1.x.3.4"), (V{1, 0, 3}));
  // Twenty nines do not fit in 64 bits, so the part becomes 0 instead of wrapping to some large
  // number.
  EXPECT_EQ(updates::parse_version("1.0.99999999999999999999"), (V{1, 0, 0}));
  EXPECT_EQ(updates::parse_version(""), (V{0, 0, 0}));
  EXPECT_EQ(updates::manual_note(UpdateAnswer::current()), "You have the newest version.");
  EXPECT_EQ(updates::manual_note(UpdateAnswer::newer("1.2.0")), "Version 1.2.0 is available.");
  EXPECT_EQ(updates::manual_note(UpdateAnswer::failed(CheckFailure::NoConnection)),
            "The update check needs an internet connection. Try again later.");
  EXPECT_EQ(updates::manual_note(UpdateAnswer::failed(CheckFailure::NoAnswer)),
            "The update server did not answer. Try again later.");
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(updates::site_base().rfind("https://", 0), 0u);
  EXPECT_EQ(updates::site_base().substr(updates::site_base().size() - 9), "/quenlory");
}

// Gives each test a fresh folder with two answer files and a server over it. The process id in the
// folder name keeps test processes running at the same time apart.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-updates-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    std::ofstream(dir / "root" / "latest.json") << R"({"version": "2.0.0"})";
    // Valid JSON with a newer version, so only its length, a little over 70000 characters, can
    // make the check treat it differently from latest.json.
    std::ofstream(dir / "root" / "big.json")
        << R"({"version": "2.0.0", "pad": ")" << std::string(70000, 'x') << "\"}";
    server = std::make_unique<testing_server::Server>(dir / "root", dir / "log.jsonl");
  }
  void TearDown() override {
    // The server goes first, because it serves from this folder and was given a log file in it.
    server.reset();
    fs::remove_all(dir);
  }
  updates::CheckConfig at(const std::string& path) {
    updates::CheckConfig c;
    c.url = server->base() + path;
    // Short, so that the request to /hang gives up quickly.
    c.timeout = std::chrono::milliseconds(700);
    return c;
  }
  fs::path dir;
  std::unique_ptr<testing_server::Server> server;
};

// Finds a loopback port with no listener. The zeroed address binds to port 0, which lets the
// system choose a free one; getsockname then reads the choice back and has to run before the
// socket is closed. The port comes in network byte order, hence ntohs.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(Check, AgainstTheServer) {
  EXPECT_EQ(updates::check("1.0.0", at("/range/latest.json")), UpdateAnswer::newer("2.0.0"));
  EXPECT_EQ(updates::check("2.0.0", at("/range/latest.json")), UpdateAnswer::current());
  EXPECT_EQ(updates::check("1.0.0", at("/answer/410/latest.json")), UpdateAnswer::current());
  for (int status : {403, 500, 503})
    EXPECT_EQ(updates::check("1.0.0", at("/answer/" + std::to_string(status) + "/latest.json")),
              UpdateAnswer::failed(CheckFailure::NoAnswer))
        << status;
  EXPECT_EQ(updates::check("1.0.0", at("/range/big.json")), UpdateAnswer::current());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(updates::check("1.0.0", at("/hang")), UpdateAnswer::failed(CheckFailure::NoConnection));
  // Far above the 700 ms timeout to allow for a slow machine, yet low enough to notice a check
  // that ignores its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  updates::CheckConfig closed;
  closed.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
  // A refused connection and a timeout both count as no connection; NoAnswer is for a server that
  // replied with an unusable status.
  EXPECT_EQ(updates::check("1.0.0", closed), UpdateAnswer::failed(CheckFailure::NoConnection));
}

TEST_F(Check, TickOnATestClock) {
  const fs::path settings = dir / "app-settings.json";
  UpdateState s;
  s.config = at("/range/latest.json");
  auto out = updates::tick(s, 5.0, false, settings);
  ASSERT_TRUE(out.repaint_in);
  // The delay counts from the first tick and not from time zero: first seen at 5.0, due at 25.0,
  // so 20 s remain.
  EXPECT_DOUBLE_EQ(*out.repaint_in, 20.0);
  EXPECT_FALSE(updates::tick(s, 24.9, false, settings).status);
  EXPECT_EQ(s.pending, 0u);
  out = updates::tick(s, 25.0, false, settings);
  EXPECT_TRUE(s.auto_done);
  EXPECT_EQ(s.pending, 1u);
  // While a request is pending, the tick asks for a frame every quarter second so that the answer
  // is collected even if the user does nothing.
  EXPECT_EQ(out.repaint_in, 0.25);
  double now = 25.0;
  // Real sleeping is needed here, as the request runs on its own; 400 rounds of 10 ms bound the
  // wait at about four seconds.
  for (int i = 0; i < 400 && s.pending > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out = updates::tick(s, now += 0.01, false, settings);
    EXPECT_FALSE(out.status);  // the automatic answer shows nothing
  }
  EXPECT_EQ(s.newer, "2.0.0");
  // With the answer in and the automatic check done, nothing asks for further frames.
  EXPECT_FALSE(out.repaint_in);

  s.spawn(true);
  EXPECT_TRUE(s.manual);
  for (int i = 0; i < 400 && s.pending > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out = updates::tick(s, now += 0.01, false, settings);
  }
  EXPECT_FALSE(s.manual);
  EXPECT_EQ(out.status, "Version 2.0.0 is available.");
  // One automatic and one manual request: the many ticks in between started none.
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(Check, NoAutomaticCheckInAScreenshotRunOrWhenSwitchedOff) {
  const fs::path settings = dir / "app-settings.json";
  // The flag serves twice, so each round has one reason not to check: first a screenshot run with
  // updates on, then a normal run with updates off.
  for (bool screenshot : {true, false}) {
    ASSERT_FALSE(updates::set_updates_on(settings, screenshot));
    UpdateState s;
    s.config = at("/range/latest.json");
    (void)updates::tick(s, 0.0, screenshot, settings);
    (void)updates::tick(s, 30.0, screenshot, settings);
    // The automatic check counts as done although nothing was sent, so later ticks do not consider
    // it again.
    EXPECT_TRUE(s.auto_done);
    EXPECT_EQ(s.pending, 0u);
    EXPECT_FALSE(s.channel);
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST(UpdateTick, TheApplicationsScreenshotRunStartsNoCheck) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(320, 240);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Called for its side effect: it builds the font atlas, which must exist before NewFrame.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  QuenloryApp app;
  app.screenshot.path = "shot.png";
  // Three frames of 15 s put the last tick 30 s after the first, past the 20 s delay.
  for (int i = 0; i < 3; ++i) {
    io.DeltaTime = 15.0f;
    ImGui::NewFrame();
    app.drain_workers(ctx);
    ImGui::EndFrame();
  }
  EXPECT_TRUE(app.updates.auto_done);
  EXPECT_EQ(app.updates.pending, 0u);
  EXPECT_FALSE(app.updates.channel);
  ImGui::DestroyContext(ctx);
}

TEST(UpdateTick, ANewerVersionAddsTheTopBarButton) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(1200, 700);
  theme::install_fonts(ctx);
  QuenloryApp app;
  app.screen = kLibrary;
  // Vertices the top bar's window leaves in a frame.
  const auto drawn = [&] {
    ImGui::NewFrame();
    topbar::show_topbar(ctx, app, theme::dark_palette());
    ImGui::Render();
    size_t n = 0;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
      n += size_t(ImGui::GetDrawData()->CmdLists[i]->VtxBuffer.Size);
    return n;
  };
  (void)drawn();
  // Measured on the second frame, so that first-frame layout does not distort the baseline.
  const size_t without = drawn();
  app.updates.newer = "2.0.0";
  EXPECT_GT(updates::topbar_button_width(app.updates), 40.0f);
  EXPECT_GT(drawn(), without);
  EXPECT_EQ(app.status, "");
  ImGui::DestroyContext(ctx);
}

TEST(AppSettings, BytesKeysAndDamagedFiles) {
  const fs::path dir = fs::temp_directory_path() / ("quenlory-appset-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "app-settings.json";
  EXPECT_EQ(updates::settings_path(dir / "catalog.sqlite"), path);
  // A bare file name has no parent folder, so the path falls back to the current one.
  EXPECT_EQ(updates::settings_path("catalog.sqlite"), fs::path("./app-settings.json"));

  EXPECT_TRUE(updates::updates_on(path));  // missing file
  // The setter returns an error text, and an empty optional means success.
  ASSERT_FALSE(updates::set_updates_on(path, false));
  EXPECT_EQ(read_file(path), "{\n  \"updates\": false\n}");
  EXPECT_FALSE(updates::updates_on(path));

  // Keys another program wrote stay, sorted, and the file is replaced, not rewritten.
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import json; json.dump({'zeta': [1, 'a'], "
                         "'alpha': {'b': None}, 'updates': 'yes'}, open('" +
                         path.string() + "', 'w'))\"")
                            .c_str()),
            0);
  EXPECT_TRUE(updates::updates_on(path));  // a text is no switch
  // A hard link shares the old file's content. Writing in place would show through both names,
  // while replacing the file leaves the link with the old text.
  fs::create_hard_link(path, dir / "old-link");
  ASSERT_FALSE(updates::set_updates_on(path, true));
  EXPECT_EQ(
      read_file(path),
      "{\n  \"alpha\": {\n    \"b\": null\n  },\n  \"updates\": true,\n  \"zeta\": [\n    1,\n"
      "    \"a\"\n  ]\n}");
  EXPECT_NE(read_file(dir / "old-link"), read_file(path));  // a new file took the name

  // A damaged file or one holding an array is left byte for byte.
  for (const std::string bad : {"{\"updates\": fa", "[true]"}) {
    std::ofstream(path, std::ios::trunc) << bad;
    EXPECT_TRUE(updates::updates_on(path));
    const auto e = updates::set_updates_on(path, false);
    ASSERT_TRUE(e);
    EXPECT_NE(e->find("app-settings.json"), std::string::npos) << *e;
    EXPECT_EQ(read_file(path), bad);
  }
  // A folder that is a regular file: the error text, and no temporary left.
  std::ofstream(dir / "plain") << "x";
  const auto e = updates::set_updates_on(dir / "plain" / "app-settings.json", true);
  ASSERT_TRUE(e);
  EXPECT_NE(e->find("Not a directory"), std::string::npos) << *e;
  int entries = 0;
  // Adds 1 for each regular file, so a leftover temporary would make it four.
  for (const auto& entry : fs::directory_iterator(dir)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 3);  // app-settings.json, old-link, plain
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
