// A libjpeg source reading the file a chunk at a time. At the end of the file
// it gives the decoder an end marker with a warning, as libjpeg's memory
// source does, so that a file cut off (or cut while it is read) decodes as
// the same bytes in memory do.
#include "jpeg_file_source.h"

#include <fcntl.h>
#include <jerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenlory::still {

namespace {
constexpr size_t kChunk = size_t(1) << 20;
const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
}  // namespace

CodecResult<std::unique_ptr<JpegFileSource>> JpegFileSource::open(
    const std::filesystem::path& path) {
  std::unique_ptr<JpegFileSource> s(new JpegFileSource);
  s->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s->fd_ < 0) return err(CodecError::io(std::strerror(errno)));
  struct stat st {};
  if (::fstat(s->fd_, &st) != 0) return err(CodecError::io(std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return err(CodecError::io(std::strerror(EISDIR)));
  s->size_ = S_ISREG(st.st_mode) && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  s->chunk_.reset(new JOCTET[kChunk]);
  return s;
}

JpegFileSource::~JpegFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

void JpegFileSource::attach(jpeg_decompress_struct& c) {
  jpeg_source_mgr& pub = mgr_.pub;
  pub.init_source = [](j_decompress_ptr) {};
  pub.fill_input_buffer = &JpegFileSource::fill;
  pub.skip_input_data = &JpegFileSource::skip;
  pub.resync_to_restart = jpeg_resync_to_restart;
  pub.term_source = [](j_decompress_ptr) {};
  pub.next_input_byte = nullptr;
  pub.bytes_in_buffer = 0;
  mgr_.self = this;
  c.src = &pub;
}

boolean JpegFileSource::fill(j_decompress_ptr c) {
  JpegFileSource* s = reinterpret_cast<Mgr*>(c->src)->self;
  ssize_t got;
  do {
    got = ::read(s->fd_, s->chunk_.get(), kChunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ERREXIT(c, JERR_FILE_READ);
  if (got <= 0) {
    WARNMS(c, JWRN_JPEG_EOF);
    c->src->next_input_byte = kEnd;
    c->src->bytes_in_buffer = sizeof kEnd;
    return TRUE;
  }
  c->src->next_input_byte = s->chunk_.get();
  c->src->bytes_in_buffer = size_t(got);
  return TRUE;
}

void JpegFileSource::skip(j_decompress_ptr c, long bytes) {
  jpeg_source_mgr& src = *c->src;
  if (bytes <= 0) return;
  while (size_t(bytes) > src.bytes_in_buffer) {
    bytes -= long(src.bytes_in_buffer);
    fill(c);
  }
  src.next_input_byte += bytes;
  src.bytes_in_buffer -= size_t(bytes);
}

}  // namespace quenlory::still
