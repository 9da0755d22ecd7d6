// The update check: a small JSON document fetched on a thread of its own,
// its `version` compared with the running one, and the answers taken in by
// the UI thread once per frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quenlory {

inline constexpr std::string_view APP_VERSION = "1.0.0";

namespace updates {

// "https://<maker's host>/quenlory", as configured at build time.
std::string site_base();

enum class CheckFailure { NoConnection, NoAnswer };

struct UpdateAnswer {
  enum class Kind { Newer, Current, Failed };
  Kind kind = Kind::Current;
  std::string version;  // Newer
  CheckFailure failure = CheckFailure::NoConnection;

  static UpdateAnswer newer(std::string v) { return {Kind::Newer, std::move(v), {}}; }
  static UpdateAnswer current() { return {}; }
  static UpdateAnswer failed(CheckFailure f) { return {Kind::Failed, {}, f}; }
  bool operator==(const UpdateAnswer&) const = default;
};

// Where the document is and how long a check may take.
struct CheckConfig {
  std::string url = site_base() + "/latest.json";
  std::chrono::milliseconds timeout{10000};
  size_t max_body = 65536;
};

UpdateAnswer check(std::string_view running, const CheckConfig& config = {});
UpdateAnswer judge(uint16_t status, std::string_view body, std::string_view running);
std::array<uint64_t, 3> parse_version(std::string_view text);
std::string manual_note(const UpdateAnswer& answer);

}  // namespace updates

struct UpdateState {
  struct Channel {
    std::mutex mutex;
    std::deque<std::pair<bool, updates::UpdateAnswer>> queue;
  };

  std::optional<double> deadline;
  std::shared_ptr<Channel> channel;  // made by the first check, kept for the run
  std::optional<std::string> newer;
  uint32_t pending = 0;
  bool manual = false;
  bool auto_done = false;
  updates::CheckConfig config;

  // Starts one check on a detached thread.
  void spawn(bool manual_check);
};

namespace updates {

// What a frame's tick asks of the window.
struct TickOutcome {
  std::optional<std::string> status;  // replaces the status text
  std::optional<double> repaint_in;   // seconds
};

// One frame at GUI time `now`: the automatic check 20 s after the first
// tick (never in a screenshot run, nor when switched off), then the answers.
TickOutcome tick(UpdateState& state, double now, bool screenshot_run,
                 const std::filesystem::path& settings_path);

}  // namespace updates
}  // namespace quenlory
