// The central worker channel: an unbounded queue under one mutex.
#include "ui/app/worker_msg.h"

namespace quenlory {

// Returns false once the receiver is gone, which worker loops can use as their signal to stop. The
// alive flag is read under the same mutex that close() takes, so nothing is queued after closing.
bool WorkerSender::send(WorkerMsg msg) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(msg));
  return true;
}

namespace {

// Senders may still hold the state, so it is marked and emptied rather than destroyed.
void close(std::shared_ptr<detail::ChannelState>& state) {
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->receiver_alive = false;
  state->queue.clear();
}

}  // namespace

// The old channel is closed first so that its senders see failure. The moved-from receiver has no
// state left, and its destructor does nothing.
WorkerReceiver& WorkerReceiver::operator=(WorkerReceiver&& other) noexcept {
  if (this != &other) {
    close(state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

WorkerReceiver::~WorkerReceiver() { close(state_); }

// Does not wait for a message; nothing means an empty queue or a receiver without a channel.
std::optional<WorkerMsg> WorkerReceiver::try_recv() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  WorkerMsg m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

WorkerChannel WorkerChannel::make() {
  WorkerChannel c;
  c.tx.state_ = std::make_shared<detail::ChannelState>();
  c.rx.state_ = c.tx.state_;
  return c;
}

}  // namespace quenlory
