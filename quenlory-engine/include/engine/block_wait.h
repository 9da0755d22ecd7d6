// Runs an asynchronous GPU request to completion on the calling thread.
#pragma once

#include <sched.h>

#include "gpu/device.h"

namespace quenlory::util {

template <typename T>
T block_wait(gpu::Request<T> request) {
  for (;;) {
    if (auto r = request.poll()) return std::move(*r);
    sched_yield();
  }
}

}  // namespace quenlory::util
