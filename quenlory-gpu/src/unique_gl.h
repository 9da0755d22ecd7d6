// Move-only owner of one GL object name; deletes it with its context current.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <utility>

#include "context.h"

namespace quenlory::gpu::detail {

// Name 0 means nothing is owned. The shared pointer keeps the context alive for as long as the
// name may still need deleting in it.
template <typename Deleter>
class UniqueGl {
 public:
  UniqueGl() = default;
  UniqueGl(std::shared_ptr<Context> ctx, GLuint name) : ctx_(std::move(ctx)), name_(name) {}
  // The source is left with name 0, so its destructor deletes nothing.
  UniqueGl(UniqueGl&& o) noexcept : ctx_(std::move(o.ctx_)), name_(std::exchange(o.name_, 0)) {}
  UniqueGl& operator=(UniqueGl&& o) noexcept {
    // Without this check a self-move would delete the object and leave the owner empty.
    if (this != &o) {
      // Has to run before ctx_ is replaced: the old name belongs to the old context.
      reset();
      ctx_ = std::move(o.ctx_);
      name_ = std::exchange(o.name_, 0);
    }
    return *this;
  }
  UniqueGl(const UniqueGl&) = delete;
  UniqueGl& operator=(const UniqueGl&) = delete;
  ~UniqueGl() { reset(); }

  GLuint get() const { return name_; }
  const std::shared_ptr<Context>& context() const { return ctx_; }

 private:
  void reset() {
    // A context current elsewhere keeps the object until it is destroyed.
    if (name_ != 0 && ctx_ && ctx_->make_current()) Deleter{}(name_);
    // Cleared even when nothing was deleted, so a second call does nothing.
    name_ = 0;
  }
  std::shared_ptr<Context> ctx_;
  GLuint name_ = 0;
};

struct DeleteTexture {
  void operator()(GLuint n) const { glDeleteTextures(1, &n); }
};
struct DeleteBuffer {
  void operator()(GLuint n) const { glDeleteBuffers(1, &n); }
};
struct DeleteSampler {
  void operator()(GLuint n) const { glDeleteSamplers(1, &n); }
};
struct DeleteProgram {
  void operator()(GLuint n) const { glDeleteProgram(n); }
};

}  // namespace quenlory::gpu::detail
