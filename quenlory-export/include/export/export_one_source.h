// The still picture of one export, decoded on the worker pool from the moment
// it is started, so that the caller can make its engine meanwhile. Plain JPEGs
// and HEIC pictures without a profile, of recipes without AI maps, go band by
// band into half floats that the engine's thread uploads while the decoder
// goes on; every other picture is decoded whole, as the export always did.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "codecs/linear_image.h"
#include "contract/result.h"
#include "engine/engine.h"
#include "export/one_shot_heap.h"

namespace quenlory::export_queue {

struct DecodedSource {
  LinearImage picture;             // without pixels when `uploaded` holds them
  std::optional<GpuTex> uploaded;  // the band road's source texture
};

class SourceDecode {
 public:
  // `bands`: the band road may be taken (the recipe needs no AI maps or faces).
  SourceDecode(std::filesystem::path source, bool bands);
  ~SourceDecode();  // stops the decode and waits for the pool
  SourceDecode(const SourceDecode&) = delete;
  SourceDecode& operator=(const SourceDecode&) = delete;

  // On the engine's thread, once: the uploaded texture or the whole picture,
  // else the decode error's text. On the band road `meanwhile` hears the
  // picture's size once its texture exists, while the decoder goes on.
  Result<DecodedSource, std::string> take(
      Engine& engine, const std::function<void(uint32_t, uint32_t)>& meanwhile = {});
  // The picture's size once the band road has started, without waiting for
  // its rows; nothing when the picture is decoded whole.
  std::optional<std::pair<uint32_t, uint32_t>> band_size();
  // Blocks of present pages that take() gives to the heap right before it
  // makes each picture-sized texture of the band road: the source's, then
  // the one `meanwhile` makes.
  void hold_until_textures(std::array<one_shot_heap::Present, 2> blocks);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quenlory::export_queue
