// A small unbounded channel for one kind of worker reply: many senders, one
// receiver polled by the UI thread without waiting.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quenlory {

namespace detail {
template <typename T>
struct ReplyQueue {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<detail::ReplyQueue<T>> q) : q_(std::move(q)) {}
  // False when the receiving end is gone; the reply is dropped.
  bool send(T value) const {
    if (!q_) return false;
    std::lock_guard lock(q_->mutex);
    if (!q_->receiver_alive) return false;
    q_->queue.push_back(std::move(value));
    return true;
  }

 private:
  std::shared_ptr<detail::ReplyQueue<T>> q_;
};

template <typename T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyQueue<T>> q) : q_(std::move(q)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& o) noexcept {
    if (this != &o) {
      close();
      q_ = std::move(o.q_);
    }
    return *this;
  }
  ~ReplyReceiver() { close(); }
  std::optional<T> try_recv() {
    if (!q_) return std::nullopt;
    std::lock_guard lock(q_->mutex);
    if (q_->queue.empty()) return std::nullopt;
    T v = std::move(q_->queue.front());
    q_->queue.pop_front();
    return v;
  }

 private:
  void close() {
    if (!q_) return;
    std::lock_guard lock(q_->mutex);
    q_->receiver_alive = false;
    q_->queue.clear();
  }
  std::shared_ptr<detail::ReplyQueue<T>> q_;
};

template <typename T>
struct ReplyChannel {
  ReplySender<T> tx;
  ReplyReceiver<T> rx;
  static ReplyChannel make() {
    auto q = std::make_shared<detail::ReplyQueue<T>>();
    return {ReplySender<T>(q), ReplyReceiver<T>(q)};
  }
};

}  // namespace quenlory
