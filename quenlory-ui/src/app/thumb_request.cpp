// Asking for a photo's thumbnail: a worker decodes it and the drain uploads it.
#include <thread>

#include "codecs/decode.h"
#include "ui/app/app.h"

namespace quenlory {

void QuenloryApp::request_thumb(int64_t id, const std::string& path) {
  if (thumb_textures.count(id) || thumb_pending.count(id)) return;
  thumb_pending.insert(id);
  std::thread([tx = worker_tx, id, path] {
    // A file that cannot be decoded stays pending: it is not asked for again.
    auto t = decode_thumbnail(path, 320);
    if (!t) return;
    tx.send(ThumbMsg{std::move(t->bytes), id, t->width, t->height});
  }).detach();
}

}  // namespace quenlory
