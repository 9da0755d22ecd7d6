// Child processes started with an argument list (never a shell), with each
// standard stream connected to nothing or to a pipe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::video {

struct Child {
  pid_t pid = -1;
  int in = -1;   // write end of its standard input, when piped
  int out = -1;  // read end of its standard output, when piped
  int err = -1;  // read end of its standard error, when piped
};

enum class Stream { Null, Pipe };

CodecResult<Child> spawn(const std::string& program, const std::vector<std::string>& args,
                         Stream in, Stream out, Stream err);
// Reads a descriptor to its end (EINTR retried), then closes it.
std::string read_all(int& fd);
// Waits for the child, retrying interrupted waits; the exit status or -1.
int wait_child(pid_t pid);
void close_fd(int& fd);

}  // namespace quenlory::video
