// One model file brought into the models folder: a resumable HTTP transfer
// into "<name>.part" with its own retries, a SHA-256 check, and a rename to
// the final name only after the digest matched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "contract/result.h"
#include "ui/dialogs/models/model_catalog.h"

namespace quenlory::model_fetch {

inline constexpr std::string_view kCancelled = "The download was cancelled.";
inline constexpr std::string_view kDiskFull = "The disk is full. Make some room and try again.";
inline constexpr std::string_view kInterrupted = "The connection was interrupted.";
inline constexpr std::string_view kDamaged = "The file arrived damaged.";
inline constexpr std::string_view kUserAgent = "Quenlory Vesmire";

// The failure of one transfer step.
struct Fail {
  enum class Kind { Message, Cancelled, DiskFull };
  Kind kind = Kind::Message;
  std::string text;  // for Message

  static Fail message(std::string text) { return {Kind::Message, std::move(text)}; }
  static Fail cancelled() { return {Kind::Cancelled, {}}; }
  static Fail disk_full() { return {Kind::DiskFull, {}}; }
};

// An operating-system error number as a failure: ENOSPC is DiskFull.
Fail from_errno(int code);

struct Limits {
  std::chrono::milliseconds pause_step{100};  // retry pauses are counted in these
  std::chrono::milliseconds idle{60000};      // nothing received for this long ends a transfer
  std::chrono::milliseconds connect{20000};
  std::chrono::milliseconds headers{30000};  // until the first answer's headers
};

// Initialises the HTTP library once per process; every client calls it.
void init_http();

// The HTTP client of one worker run, shared by all its requests.
class HttpClient {
 public:
  explicit HttpClient(Limits limits = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const Limits& limits() const { return limits_; }
  void* handle() const { return handle_; }

 private:
  Limits limits_;
  void* handle_ = nullptr;
};

// Bytes of the file now on disk, after every written chunk.
using Progress = std::function<void(uint64_t)>;

// Fetches `file` from `url` into `folder`; the error is the user text.
Result<void, std::string> fetch_file(HttpClient& client, const std::filesystem::path& folder,
                                     const ModelFile& file, std::string_view url,
                                     const std::atomic<bool>& cancel, const Progress& progress);

// Where a transfer resumes: the ".part" length, or 0 (a longer one is deleted).
uint64_t resume_from(const std::filesystem::path& part, uint64_t size);

// 64 lower-case hex digits, or the errno of the failed read.
Result<std::string, int> sha256_file(const std::filesystem::path& path);

// Checks the ".part" digest and renames it to `final_path`; a cancel seen
// after the digest deletes the ".part" instead.
Result<void, Fail> finish(const std::filesystem::path& part,
                          const std::filesystem::path& final_path, std::string_view expected,
                          const std::atomic<bool>& cancel);

}  // namespace quenlory::model_fetch
