// Shared setup of the develop screen benchmarks: a 6000 x 4000 JPEG drawn by
// ImageMagick, decoded to the 2560-pixel working picture and uploaded into a
// headless app.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "codecs/decode.h"
#include "ui/app/app.h"

namespace quenlory::bench {

// Draws `pattern` (a convert source such as "plasma:fractal -seed 3") at the
// given JPEG quality, opens a headless engine in `app` and makes the working
// picture photo `id`'s source; false when a step fails.
inline bool load_working_picture(QuenloryApp& app, const std::string& tag,
                                 const std::string& pattern, int quality, int64_t id) {
  const std::filesystem::path jpg =
      std::filesystem::temp_directory_path() /
      ("quenlory-bench-" + tag + "-" + std::to_string(getpid()) + ".jpg");
  const std::string cmd = "convert -size 6000x4000 " + pattern + " -quality " +
                          std::to_string(quality) + " '" + jpg.string() + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  auto picture = decode_photo(jpg, 2560);
  std::filesystem::remove(jpg);
  auto engine = Engine::new_headless();
  if (!picture || !engine) return false;
  app.engine.emplace(std::move(*engine));
  app.src_tex = app.engine->upload_linear(*picture);
  app.src_scene = picture->scene_referred;
  app.active_image.emplace(id, std::make_shared<const LinearImage>(std::move(*picture)));
  return true;
}

}  // namespace quenlory::bench
