// The update check's request, its judgement and the per-frame tick.
#include "ui/dialogs/settings/updates.h"

#include <curl/curl.h>

#include <charconv>
#include <thread>

#include "contract/json.h"
#include "ui/dialogs/models/model_fetch.h"
#include "ui/dialogs/settings/app_settings.h"

namespace quenlory {
namespace updates {
namespace {

// State of one download. too_long tells a transfer that on_body stopped itself from one that the
// network broke.
struct Body {
  std::string bytes;
  size_t max = 0;
  bool too_long = false;
};

// libcurl calls this for each chunk that arrives. The size is tested before appending, so bytes
// never grows beyond max: with max 10 and 8 bytes held, a chunk of 2 is taken and a chunk of 3 is
// refused. Returning less than the chunk's size makes curl end the transfer with
// CURLE_WRITE_ERROR.
size_t on_body(char* data, size_t one, size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  n *= one;
  if (b->bytes.size() + n > b->max) {
    b->too_long = true;
    return 0;
  }
  b->bytes.append(data, n);
  return n;
}

// The empty test matters for texts such as "1..2", whose middle piece has no characters and would
// otherwise pass the loop.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string site_base() { return std::string("https://") + QUENLORY_SITE_HOST + "/quenlory"; }

// Blocks until the answer is there or the timeout has passed, so spawn runs it on its own thread.
UpdateAnswer check(std::string_view running, const CheckConfig& config) {
  model_fetch::init_http();
  CURL* curl = curl_easy_init();
  if (!curl) return UpdateAnswer::failed(CheckFailure::NoConnection);
  Body body;
  body.max = config.max_body;
  curl_easy_setopt(curl, CURLOPT_URL, config.url.c_str());
  // libcurl copies string options, so the temporary string may end with this statement.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(model_fetch::kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(config.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which must not happen in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A write error caused by our own size limit still means that the server answered, so it goes on
  // to judge. The cut-off body is dropped, but the status still counts: an overlong 500 gives
  // NoAnswer.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.too_long))
    return UpdateAnswer::failed(CheckFailure::NoConnection);
  if (body.too_long) body.bytes.clear();
  return judge(uint16_t(status), body.bytes, running);
}

// The order decides: 404 and 410 mean that nothing newer is published, any other status outside
// 200 to 299 is a failure, and a good status with an unusable body counts as current.
UpdateAnswer judge(uint16_t status, std::string_view body, std::string_view running) {
  if (status == 404 || status == 410) return UpdateAnswer::current();
  if (status < 200 || status > 299) return UpdateAnswer::failed(CheckFailure::NoAnswer);
  auto doc = parse_json(body);
  if (!doc || !doc->is_object()) return UpdateAnswer::current();
  const JsonValue* v = doc->find("version");
  if (!v || !v->is_string()) return UpdateAnswer::current();
  const std::string& text = *v->as_string();
  int pieces = 0;
  size_t start = 0;
  // Walks the pieces between the dots. "1.2.3" gives starts 0, 2 and 4 and three pieces; "1.2."
  // ends in an empty piece and is refused.
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view piece =
        std::string_view(text).substr(start, dot == std::string::npos ? dot : dot - start);
    if (!all_digits(piece)) return UpdateAnswer::current();
    ++pieces;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (pieces != 3) return UpdateAnswer::current();
  // The arrays compare number by number from the left, so 1.10.0 is newer than 1.9.9, which a
  // comparison of the texts would get wrong.
  return parse_version(text) > parse_version(running) ? UpdateAnswer::newer(text)
                                                      : UpdateAnswer::current();
}

// More lenient than judge, since the running version also comes through here. Everything from the
// first '-' is cut and absent pieces stay 0: "2.4-beta.1" becomes {2, 4, 0}.
std::array<uint64_t, 3> parse_version(std::string_view text) {
  std::array<uint64_t, 3> out{0, 0, 0};
  text = text.substr(0, text.find('-'));
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    // std::from_chars does not accept a leading plus sign, so one is taken off first.
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // A piece counts only if all of it was read as a number. Stray characters or a value too large
    // for 64 bits give 0.
    out[i] = !piece.empty() && ec == std::errc() && end == piece.data() + piece.size() ? n : 0;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

std::string manual_note(const UpdateAnswer& answer) {
  switch (answer.kind) {
    case UpdateAnswer::Kind::Current:
      return "You have the newest version.";
    case UpdateAnswer::Kind::Newer:
      return "Version " + answer.version + " is available.";
    case UpdateAnswer::Kind::Failed:
      break;
  }
  return answer.failure == CheckFailure::NoConnection
             ? "The update check needs an internet connection. Try again later."
             : "The update server did not answer. Try again later.";
}

// The first call sets the deadline of the automatic check 20 seconds ahead: called at 3.0 it is
// 23.0, and a call at 10.0 asks for a repaint in 13.0 seconds.
TickOutcome tick(UpdateState& s, double now, bool screenshot_run,
                 const std::filesystem::path& settings_path) {
  TickOutcome out;
  if (!s.auto_done) {
    if (!s.deadline) s.deadline = now + 20.0;
    if (now >= *s.deadline) {
      // Set even when the check is switched off or this is a screenshot run, so the automatic
      // check gets one chance per UpdateState.
      s.auto_done = true;
      if (!screenshot_run && updates_on(settings_path)) s.spawn(false);
    } else {
      out.repaint_in = *s.deadline - now;
    }
  }
  if (s.channel) {
    std::deque<std::pair<bool, UpdateAnswer>> got;
    {
      // Only the swap happens under the lock, so a worker that delivers an answer hardly waits.
      std::lock_guard lock(s.channel->mutex);
      got.swap(s.channel->queue);
    }
    for (auto& [manual, answer] : got) {
      if (s.pending > 0) --s.pending;
      if (answer.kind == UpdateAnswer::Kind::Newer) s.newer = answer.version;
      if (manual) {
        // Frees the check button again. Only a manual check reports to the status line; an
        // automatic one shows itself through newer alone.
        s.manual = false;
        out.status = manual_note(answer);
      }
    }
  }
  // The worker only fills the queue and does not wake the frame, so the frame polls four times a
  // second while a check is running.
  if (s.pending > 0) out.repaint_in = out.repaint_in ? std::min(*out.repaint_in, 0.25) : 0.25;
  return out;
}

}  // namespace updates

void UpdateState::spawn(bool manual_check) {
  if (!channel) channel = std::make_shared<Channel>();
  ++pending;
  if (manual_check) manual = true;
  // The thread is detached and may outlive the state, so it takes a copy of config and only a weak
  // pointer to the channel. If the channel is gone when the answer comes, lock gives null and the
  // answer is dropped.
  std::thread([tx = std::weak_ptr<Channel>(channel), manual_check, config = config] {
    updates::UpdateAnswer answer = updates::check(APP_VERSION, config);
    if (auto c = tx.lock()) {
      std::lock_guard lock(c->mutex);
      c->queue.emplace_back(manual_check, std::move(answer));
    }
  }).detach();
}

}  // namespace quenlory
