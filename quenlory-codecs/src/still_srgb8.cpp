// 8-bit sRGB samples to linear Rec.2020 floats through a table, row runs
// converted on the worker pool while the JPEG decoder produces the next ones.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "still_codec.h"

namespace quenlory::still {

namespace {
// Turns decoded 8-bit samples into linear Rec.2020 RGBA floats while the decoder is still
// delivering rows. The first rows_done call that reports rows decides whether the picture
// qualifies and starts the allocation of out_; that call and later ones queue runs of finished
// rows on tasks_. finish drains the queue and converts what is left, so tasks_ has to be waited
// for before out_ is moved away.
constexpr uint32_t kRunRows = 64;           // rows a task
constexpr size_t kInlineValues = 1u << 22;  // smaller pictures are allocated on the spot
}  // namespace

Srgb8Table::Srgb8Table() {
  for (int i = 0; i < 256; ++i) {
    unit[i] = float(i) / 255.0f;
    curve[i] = colour::srgb_decode(unit[i]);
  }
}

void Srgb8Table::convert(const uint8_t* u8, int ch, size_t n, float* rgba) const {
  for (size_t i = 0; i < n; ++i) {
    // Grey input, with or without alpha, reads sample 0 for all three colours. Alpha goes through
    // unit, not curve, as it is stored linearly.
    const uint8_t* s = &u8[i * ch];
    const float c[3] = {curve[s[0]], curve[s[ch <= 2 ? 0 : 1]], curve[s[ch <= 2 ? 0 : 2]]};
    float* d = &rgba[i * 4];
    rec709_to_rec2020(c, d);
    d[3] = ch == 2 ? unit[s[1]] : ch == 4 ? unit[s[3]] : 1.0f;
  }
}

Srgb8Stream::Srgb8Stream(bool no_profile, std::optional<uint32_t> max_edge)
    : no_profile_(no_profile), max_edge_(max_edge) {}

Srgb8Stream::~Srgb8Stream() { tasks_.wait(); }

void Srgb8Stream::convert(const uint8_t* u8, uint32_t width, int ch, uint32_t y0, uint32_t y1) {
  tbb::parallel_for(tbb::blocked_range<size_t>(y0, y1, 8), [&](const auto& r) {
    const size_t first = r.begin() * width;
    table_.convert(&u8[first * ch], ch, (r.end() - r.begin()) * width, &out_[first * 4]);
  });
}

void Srgb8Stream::rows_done(const Pixels& p, uint32_t rows) {
  if (rows == kDecodeFailed) {
    // Queued tasks still read the decoder's samples, so they must end before control goes back.
    tasks_.wait();
    state_ = State::Off;
    return;
  }
  if (state_ == State::Unknown) {
    const bool shrinks = max_edge_ && *max_edge_ > 0 && *max_edge_ < std::max(p.width, p.height);
    const bool plain = no_profile_ && p.icc.empty() && p.bits == 8 && p.orientation == 1;
    if (!plain || shrinks) {
      state_ = State::Off;
      return;
    }
    const size_t n = size_t(p.width) * p.height * 4;
    if (n <= kInlineValues) {
      out_.resize(n);
      allocated_ = true;
    } else {
      tasks_.run([this, n] {
        out_.resize(n);
        allocated_.store(true, std::memory_order_release);
      });
    }
    state_ = State::Allocating;
  }
  if (state_ == State::Allocating && allocated_.load(std::memory_order_acquire))
    state_ = State::Streaming;
  // With 40 rows done nothing is queued; at 70, rows 0 to 69 go out as one task and converted_
  // becomes 70.
  if (state_ != State::Streaming || rows - converted_ < kRunRows) return;
  const uint32_t y0 = converted_;
  converted_ = rows;
  // The samples stay put when the picture is moved out of the decoder.
  tasks_.run([this, u8 = p.u8.data(), w = p.width, ch = p.channels, y0, rows] {
    convert(u8, w, ch, y0, rows);
  });
}

std::vector<float> Srgb8Stream::finish(const Pixels& p) {
  tasks_.wait();
  // Without streaming the whole picture is converted here from row 0. In the other states out_
  // already has its size after the wait.
  if (state_ == State::Unknown || state_ == State::Off) {
    out_.assign(size_t(p.width) * p.height * 4, 0.0f);
    converted_ = 0;
  }
  convert(p.u8.data(), p.width, p.channels, converted_, p.height);
  return std::move(out_);
}

}  // namespace quenlory::still
