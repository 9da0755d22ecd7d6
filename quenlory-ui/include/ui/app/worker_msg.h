// Results of worker threads and the central channel they travel on: many
// senders, one receiver drained by the UI thread without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <filesystem>
#include <string>

#include "ai/runtime.h"
#include "codecs/linear_image.h"
#include "contract/mask.h"
#include "contract/result.h"

namespace quenlory {

struct ThumbMsg {
  std::vector<uint8_t> pixels;  // 8-bit RGBA, sRGB-encoded, rows from the top
  int64_t photo_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ActiveImageMsg {
  LinearImage picture;
  int64_t photo_id = 0;
};

// A loader that could not decode the photo: its file name and the decoder's
// text; `full_size` for the decode the 1:1 view started.
struct ActiveImageFailedMsg {
  std::string name;
  std::string error;
  int64_t photo_id = 0;
  bool full_size = false;
};

// AI maps of a photo; `requested` is the kind the worker was started for.
struct AuxMapsMsg {
  std::vector<std::pair<Aux, ai::GrayMap>> maps;
  int64_t photo_id = 0;
  Aux requested = Aux::Depth;
};

struct AuxFailedMsg {
  std::string error;
  int64_t photo_id = 0;
  Aux kind = Aux::Depth;
};

// Landmark points of each face, as fractions of the picture.
struct LandmarksMsg {
  std::vector<ai::Mesh> faces;
  int64_t photo_id = 0;
};

struct MergeSaved {
  LinearImage preview;
  std::string summary;          // the merge's one-line description
  std::filesystem::path saved;  // the written TIFF
  uint8_t bits = 16;
};

struct MergeDoneMsg {
  Result<MergeSaved, std::string> outcome;
};

// The end of an AI result run: the written picture's path, or the error
// text when `failed`.
struct AiResultMsg {
  bool failed = false;
  std::string text;
  std::string tool;
  int64_t photo_id = 0;
};

// A played or scrubbed video frame for the engine's source picture; a played
// one's storage goes back to its player's frame pool when let go.
struct VideoFrameMsg {
  SharedImage picture;
  int64_t photo_id = 0;
};

// A file a background job wrote that joins the library.
struct JobFileMsg {
  std::filesystem::path path;
};

// The colour fringes measured on a photo: amounts in slider units, confidence 0 to 1.
struct FringeMsg {
  int64_t photo_id = 0;
  float red = 0;
  float blue = 0;
  float confidence = 0;
};

// An object mask computed for a part's clicks (source fractions): the
// written picture and the photo's embedding, or the error text.
struct ObjectMaskMsg {
  int64_t photo_id = 0;
  std::string part_id;
  std::vector<ObjectPoint> points;
  Result<std::pair<std::string, std::shared_ptr<const ai::SamEmbedding>>, std::string> outcome =
      err(std::string());
};

// A dust and power-line search of a photo, asked for one of the two kinds.
struct SpotsMsg {
  int64_t photo_id = 0;
  bool lines = false;
  Result<std::shared_ptr<const ai::spots::Spots>, std::string> outcome = err(std::string());
};

// The object under an erase click: its mask at the click-to-select size and
// the embedding used, or the error text.
struct EraseObjectMsg {
  int64_t photo_id = 0;
  bool take_out = false;
  std::shared_ptr<const ai::SamEmbedding> embedding;
  Result<ai::GrayMap, std::string> outcome = err(std::string());
};

using WorkerMsg = std::variant<ThumbMsg, ActiveImageMsg, AuxMapsMsg, AuxFailedMsg, LandmarksMsg,
                               MergeDoneMsg, JobFileMsg, ActiveImageFailedMsg, AiResultMsg,
                               VideoFrameMsg, FringeMsg, ObjectMaskMsg, SpotsMsg, EraseObjectMsg>;

// "Sky", "Distance", ...: the name of a map kind in status texts.
const char* aux_display_name(Aux kind);

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<WorkerMsg> queue;
  bool receiver_alive = true;
};
}  // namespace detail

// A sending end; copies go to every worker that reports through the channel.
class WorkerSender {
 public:
  // False once the receiving end is gone: the worker drops the message.
  bool send(WorkerMsg msg) const;

 private:
  friend struct WorkerChannel;
  std::shared_ptr<detail::ChannelState> state_;
};

class WorkerReceiver {
 public:
  WorkerReceiver() = default;
  WorkerReceiver(WorkerReceiver&&) noexcept = default;
  WorkerReceiver& operator=(WorkerReceiver&&) noexcept;
  ~WorkerReceiver();
  std::optional<WorkerMsg> try_recv();

 private:
  friend struct WorkerChannel;
  std::shared_ptr<detail::ChannelState> state_;
};

struct WorkerChannel {
  WorkerSender tx;
  WorkerReceiver rx;
  static WorkerChannel make();
};

}  // namespace quenlory
