// Resumable model file transfers over libcurl, checked with OpenSSL's SHA-256.
#include "ui/dialogs/models/model_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quenlory::model_fetch {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fetches one model file into a ".part" file beside its final name, resumes what is already there,
// and renames it into place once its SHA-256 matches. fetch_file calls attempt until it succeeds
// or gives up; attempt passes a Transfer to libcurl, whose callbacks write the body, watch the
// clock and note why they stopped. attempt then turns those notes into one result and hands a
// finished file to finish. The curl handle is reused between attempts and files, so it serves one
// transfer at a time and request options must be set again for each.
constexpr size_t kChunk = 65536;
constexpr size_t kDigestChunk = 1048576;
// Attempts count from 0, so this allows four in all.
constexpr int kLastAttempt = 3;

// One request: the body goes straight into the ".part" file.
struct Transfer {
  CURL* curl = nullptr;
  const fs::path* part = nullptr;
  uint64_t size = 0;
  // Length of the ".part" file as this transfer sees it: it starts at the resume point and falls
  // back to 0 if the server sends the whole file.
  uint64_t offset = 0;
  const std::atomic<bool>* cancel = nullptr;
  const Progress* progress = nullptr;
  Limits limits;

  int fd = -1;
  bool begun = false;  // the ".part" file is open for this answer
  bool over = false;   // more bytes arrived than the file has
  // The exact reason a callback stopped the transfer, which curl's own result code cannot tell.
  std::optional<Fail> fail;

  Clock::time_point start = Clock::now();
  Clock::time_point last_byte = start;
  curl_off_t seen = 0;
  bool answered = false;  // a header block has ended
  bool idle = false;
  bool header_timeout = false;
  bool cancelled = false;

  // Covers the early returns in attempt that do not call close_file, such as cancelling and the
  // two timeouts.
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Opens the ".part" file for a successful answer; false sets `fail`.
  bool begin() {
    // Runs on the first body bytes, when the status is known, so an error page neither truncates
    // the partial file nor is written into it.
    begun = true;
    const long code = status();
    if (code < 200 || code > 299) {
      fail = Fail::message("The server answered " + std::to_string(code) + ".");
      return false;
    }
    if (offset > 0 && code != 206) offset = 0;  // the range was ignored
    // Resuming at 1000 with a 206 appends after byte 1000. With a 200 the offset is now 0, so the
    // old content is cut and the file is written from the start.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? O_APPEND : O_TRUNC);
    fd = ::open(part->c_str(), flags, 0666);
    if (fd < 0) {
      fail = from_errno(errno);
      return false;
    }
    return true;
  }

  // A write may take fewer bytes than asked, so this loops over the rest. A result of zero counts
  // as an I/O error, or the loop might not end.
  bool write_all(const char* data, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        fail = from_errno(w < 0 ? errno : EIO);
        return false;
      }
      data += w;
      n -= size_t(w);
    }
    return true;
  }

  // Flushes and closes the file; the close's error is the write's.
  bool close_file() {
    if (fd < 0) return true;
    const bool synced = ::fsync(fd) == 0;
    // Saved at once because close may overwrite errno before the sync error is reported.
    const int e = errno;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!synced || !closed) {
      fail = from_errno(!synced ? e : errno);
      return false;
    }
    return true;
  }
};

// Returning anything but the full byte count makes curl abort, so each return of 0 is a deliberate
// stop with its reason left in the Transfer.
size_t on_body(char* data, size_t one, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  n *= one;
  t->last_byte = Clock::now();
  if (t->cancel->load()) {
    t->fail = Fail::cancelled();
    return 0;
  }
  if (!t->begun && !t->begin()) return 0;
  if (!t->write_all(data, n)) return 0;
  t->offset += n;
  if (*t->progress) (*t->progress)(t->offset);
  // An oversized body ends the transfer but is not a failure yet: attempt goes on to finish, where
  // the digest decides.
  if (t->offset > t->size) {
    t->over = true;
    return 0;
  }
  return n;
}

size_t on_header(char* data, size_t one, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  n *= one;
  t->last_byte = Clock::now();
  // A blank line closes a header block. The flag stays set after a redirect's headers, so the
  // header timeout covers just the first answer.
  if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n'))
    t->answered = true;
  return n;
}

// curl calls this even while no data arrives, which lets cancelling and the timeouts work on a
// stalled connection. A nonzero result aborts the transfer.
int on_tick(void* user, curl_off_t, curl_off_t now_bytes, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (t->cancel->load()) {
    t->cancelled = true;
    return 1;
  }
  if (now_bytes != t->seen) {
    t->seen = now_bytes;
    t->last_byte = now;
  }
  // Measured from the start of the request, so the time spent connecting counts too.
  if (!t->answered && now - t->start >= t->limits.headers) {
    t->header_timeout = true;
    return 1;
  }
  if (now - t->last_byte >= t->limits.idle) {
    t->idle = true;
    return 1;
  }
  return 0;
}

// One attempt from the resume offset; success means the file is in place.
Result<void, Fail> attempt(HttpClient& client, const fs::path& part, const fs::path& final_path,
                           const ModelFile& file, std::string_view url,
                           const std::atomic<bool>& cancel, const Progress& progress) {
  uint64_t offset = resume_from(part, file.size);
  // A partial file that already has the full length skips the network and goes straight to the
  // digest check.
  if (offset != file.size) {
    if (cancel.load()) return err(Fail::cancelled());
    CURL* curl = static_cast<CURL*>(client.handle());
    Transfer t;
    t.curl = curl;
    t.part = &part;
    t.size = file.size;
    t.offset = offset;
    t.cancel = &cancel;
    t.progress = &progress;
    t.limits = client.limits();

    char error[CURL_ERROR_SIZE] = {};
    const std::string address(url);
    const std::string range = std::to_string(offset) + "-";  // sent as "bytes=N-"
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Passing null clears a range left on the reused handle by an earlier request; without that, a
    // fresh download could ask for the middle of the file.
    curl_easy_setopt(curl, CURLOPT_RANGE, offset > 0 ? range.c_str() : nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives this local buffer, so it must not keep pointing to it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    // The callbacks' own reasons come first, because after a deliberate stop curl reports just a
    // general write or abort error.
    if (t.fail) {
      (void)t.close_file();
      return err(std::move(*t.fail));
    }
    if (t.cancelled) return err(Fail::cancelled());
    if (!t.over) {
      if (t.idle) return err(Fail::message(std::string(kInterrupted)));
      if (t.header_timeout) return err(Fail::message(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
      if (rc == CURLE_PARTIAL_FILE) {
        (void)t.close_file();
        return err(Fail::message(std::string(kInterrupted)));
      }
      if (rc != CURLE_OK) {
        (void)t.close_file();
        return err(Fail::message(error[0] ? std::string(error) : curl_easy_strerror(rc)));
      }
      // An empty body still answers: the status decides, and a 200 starts over.
      if (!t.begun && !t.begin()) return err(std::move(*t.fail));
    }
    if (!t.close_file()) return err(std::move(*t.fail));
    // A body can end cleanly and still be short. The partial file stays, so the next attempt
    // resumes from it.
    if (!t.over && t.offset < file.size) return err(Fail::message(std::string(kInterrupted)));
  }
  return finish(part, final_path, file.sha256, cancel);
}

}  // namespace

// curl's global setup should run once per process, and call_once holds back other threads until it
// is done.
void init_http() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A full disk gets its own kind because fetch_file gives up on it at once instead of retrying.
Fail from_errno(int code) {
  if (code == ENOSPC) return Fail::disk_full();
  return Fail::message(std::generic_category().message(code));
}

// Sets the options that hold for the handle's whole life. If curl gives no handle it stays null,
// and fetch_file reports that before using it.
HttpClient::HttpClient(Limits limits) : limits_(limits) {
  init_http();
  CURL* curl = curl_easy_init();
  handle_ = curl;
  if (!curl) return;
  // curl copies string options, so the temporary may end with this statement.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(kChunk));
  // Progress calls are off by default, and on_tick would not run without this.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Keeps curl from using signals for timeouts, which do not mix with a multithreaded program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

// For a size of 1000, a part of 400 bytes resumes at 400 and one of 1000 is complete. One of 1200
// cannot be right, so it is deleted and the download starts at 0, as it does when there is no
// part.
uint64_t resume_from(const fs::path& part, uint64_t size) {
  std::error_code ec;
  const uint64_t length = fs::file_size(part, ec);
  if (ec) return 0;
  if (length <= size) return length;
  fs::remove(part, ec);
  return 0;
}

// Gives the digest as lowercase hex, the form the catalogue uses, because finish compares the two
// as plain text. Errors are errno values, with ENOMEM standing for any OpenSSL failure.
Result<std::string, int> sha256_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(errno);
  std::vector<unsigned char> buf(kDigestChunk);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  int failure = ok ? 0 : ENOMEM;
  while (ok) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      ok = false;
    } else if (n == 0) {
      break;
    } else if (EVP_DigestUpdate(ctx, buf.data(), size_t(n)) != 1) {
      failure = ENOMEM;
      ok = false;
    }
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (ok && EVP_DigestFinal_ex(ctx, digest, &len) != 1) {
    failure = ENOMEM;
    ok = false;
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) return err(failure);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: a byte of 0xd3 becomes "d3".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Result<void, Fail> finish(const fs::path& part, const fs::path& final_path,
                          std::string_view expected, const std::atomic<bool>& cancel) {
  auto digest = sha256_file(part);
  if (!digest) return err(Fail::message(std::generic_category().message(digest.error())));
  std::error_code ec;
  // Hashing a large file takes time, so the cancel flag is read again before the file is put in
  // place.
  if (cancel.load()) {
    fs::remove(part, ec);
    return err(Fail::cancelled());
  }
  // The damaged part is deleted, or the next attempt would find it at full length and fail the
  // same check again.
  if (*digest != expected) {
    fs::remove(part, ec);
    return err(Fail::message(std::string(kDamaged)));
  }
  // Both names are in one folder, so the rename is a single step and a half-written file does not
  // appear under the final name.
  if (::rename(part.c_str(), final_path.c_str()) != 0)
    return err(Fail::message(std::generic_category().message(errno)));
  return {};
}

Result<void, std::string> fetch_file(HttpClient& client, const fs::path& folder,
                                     const ModelFile& file, std::string_view url,
                                     const std::atomic<bool>& cancel, const Progress& progress) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err("The models folder could not be made: " + ec.message());
  if (!client.handle()) return err(std::string("The HTTP client could not be started."));
  const fs::path part = folder / (std::string(file.name) + ".part");
  const fs::path final_path = folder / std::string(file.name);
  std::string last;
  for (int n = 0;; ++n) {
    auto done = attempt(client, part, final_path, file, url, cancel, progress);
    if (done) return {};
    Fail f = std::move(done).error();
    // This exact text is what the download worker compares to tell a cancelled download from a
    // failed one.
    if (f.kind == Fail::Kind::Cancelled) return err(std::string(kCancelled));
    if (f.kind == Fail::Kind::DiskFull) return err(std::string(kDiskFull));
    last = std::move(f.text);
    if (n == kLastAttempt)
      return err(
          "The model could not be downloaded. Check the internet connection and try again. (" +
          last + ")");
    // The wait grows from 15 to 30 to 45 steps after the first three failures. Sleeping in short
    // steps lets a cancel take effect within one of them.
    for (int step = 0; step < 15 * (n + 1); ++step) {
      if (cancel.load()) return err(std::string(kCancelled));
      std::this_thread::sleep_for(client.limits().pause_step);
    }
  }
}

}  // namespace quenlory::model_fetch
