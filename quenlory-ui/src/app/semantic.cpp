// The description search worker and its ranking.
#include "ui/app/semantic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "ai/runtime.h"
#include "ai/sessions.h"
#include "ai/vision.h"
#include "catalog/catalog.h"
#include "codecs/decode.h"
#include "codecs/raw.h"
#include "codecs/still.h"
#include "codecs/video.h"

namespace quenlory::semantic {

namespace {

// Replaces each "{}" in the template with the query. The extra step past the closing brace keeps
// it out of the result, so "a photo of {}" with "dog" gives "a photo of dog".
std::string fill(std::string_view tmpl, const std::string& query) {
  std::string out;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl.compare(i, 2, "{}") == 0) {
      out += query;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

// Picks the decoder from the path: raw first, then video, and still for whatever is left. A video
// has no time given, so the choice of frame is left to the decoder.
CodecResult<LinearImage> decode_small(const std::string& path, uint32_t edge) {
  if (is_raw_path(path)) return raw::decode_raw(path, edge);
  if (video::is_video_path(path)) return video::decode_frame(path, std::nullopt, edge);
  return still::decode_still(path, edge);
}

}  // namespace

// The order is a contract with index_and_search: entries 0 to 2 describe the query and entries 3
// to 5 are the neutral baseline, each group averaged by position.
std::vector<std::string> prompts(const std::string& query) {
  std::vector<std::string> out;
  for (const char* t : {"a photo of {}", "{}", "a picture of {}"}) out.push_back(fill(t, query));
  for (const char* b : {"a photo", "a picture of something", "an image"}) out.emplace_back(b);
  return out;
}

// Adds three vectors starting at `from` and scales the sum to length one, so dividing by three
// first is not needed. A sum of (3, 4) has length 5 and becomes (0.6, 0.8). With fewer than three
// vectors left the result is empty, which score() turns into 0.
std::vector<float> mean_direction(const std::vector<std::vector<float>>& vectors, size_t from) {
  if (vectors.size() < from + 3) return {};
  std::vector<float> sum(vectors[from].size(), 0.0f);
  for (size_t k = from; k < from + 3; ++k) {
    const size_t n = std::min(sum.size(), vectors[k].size());
    for (size_t i = 0; i < n; ++i) sum[i] += vectors[k][i];
  }
  double norm = 0.0;
  for (float v : sum) norm += double(v) * v;
  // The lower bound keeps an all-zero sum from being divided by zero.
  const float d = float(std::max(std::sqrt(norm), 1e-8));
  for (float& v : sum) v /= d;
  return sum;
}

// The dot product with the difference equals image·query minus image·baseline, so a positive score
// means the photo is closer to the query than to the neutral prompts. Entries beyond the shortest
// vector are ignored.
float score(const std::vector<float>& image, const std::vector<float>& query,
            const std::vector<float>& baseline) {
  const size_t n = std::min({image.size(), query.size(), baseline.size()});
  float s = 0.0f;
  for (size_t i = 0; i < n; ++i) s += image[i] * (query[i] - baseline[i]);
  return s;
}

// Ranks by score, best first, and keeps the ids above a threshold taken from the best score. The
// result is empty when even the best match is too weak.
std::vector<int64_t> cut(std::vector<std::pair<int64_t, float>> scored) {
  // The total order of floats: negative values have every bit but the sign
  // flipped, then the bits compare as signed integers.
  auto key = [](float f) {
    int32_t b;
    std::memcpy(&b, &f, 4);
    // A negative float's bits grow as its value falls, so they are flipped. For -0.0 the mask is
    // 0x7FFFFFFF and the key becomes -1, just below +0.0 with key 0. Plain float comparison would
    // not give the sort a consistent order once a NaN is present.
    return b ^ int32_t(uint32_t(b >> 31) >> 1);
  };
  // Equal scores keep the order in which the candidates came.
  std::stable_sort(scored.begin(), scored.end(),
                   [&](const auto& a, const auto& b) { return key(a.second) > key(b.second); });
  std::vector<int64_t> out;
  if (scored.empty()) return out;
  const float s1 = scored.front().second;
  float t;
  if (s1 >= 0.012f) {
    // A clear best match admits scores down to 35% of its own, but not below 0.012: a best of 0.10
    // gives 0.035, while 0.02 would give 0.007 and is raised to 0.012.
    t = std::max(0.35f * s1, 0.012f);
  } else if (s1 >= -0.006f) {
    // With a weak best match only near ties stay: a best of 0.005 keeps scores from 0.003 up.
    t = s1 - 0.002f;
  } else {
    return out;  // below the floor, or not a number
  }
  for (const auto& [id, s] : scored) {
    if (out.size() >= 200) break;
    if (s >= t) out.push_back(id);
  }
  return out;
}

// Runs on the worker thread and sends one reply, a ranking or an error text. It embeds the
// prompts, completes the photo vectors, then scores and cuts.
void index_and_search(ReplySender<Reply> tx, std::string catalog_path,
                      std::filesystem::path models_dir, std::string query,
                      std::vector<Candidate> candidates) {
  // The reply carries the query as it was passed in, not the trimmed copy, because poll_semantic
  // compares it with the text it started.
  Reply reply{query};
  auto fail = [&](std::string text) {
    reply.outcome = err(std::move(text));
    tx.send(std::move(reply));
  };
  ai::ensure_runtime();
  ai::AiRuntime rt = ai::AiRuntime::make(models_dir);

  std::string trimmed = query;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
  auto texts = rt.clip_text_embeddings(prompts(trimmed));
  if (!texts) return fail(texts.error().fmt());
  const auto qv = mean_direction(*texts, 0);
  const auto bv = mean_direction(*texts, 3);

  auto cat = Catalog::open(catalog_path);
  if (!cat) return fail(cat.error().text());
  // May hold photos outside the search scope; the scoring loop goes over the candidates, so those
  // are not ranked.
  std::unordered_map<int64_t, std::vector<float>> index;
  for (auto& [id, v] : cat->load_embeddings(kModel)) index[id] = std::move(v);

  std::vector<const Candidate*> todo;
  for (const Candidate& c : candidates)
    if (!index.count(c.id)) todo.push_back(&c);

  // The vision model is needed only for photos without a stored vector.
  if (!todo.empty()) {
    auto session = rt.clip_session("clip-vision.onnx", 4);
    if (!session) return fail(session.error().fmt());
    for (const Candidate* c : todo) {
      auto picture = decode_small(c->path, 448);
      // A photo that cannot be decoded is left out of this ranking, while a failing model call
      // below ends the whole search.
      if (!picture) continue;
      auto v = ai::vision::clip_embed_image(*session, *picture);
      if (!v) return fail(v.error().fmt());
      (void)cat->store_embedding(c->id, kModel, *v);
      index[c->id] = std::move(*v);
    }
  }

  std::vector<std::pair<int64_t, float>> scored;
  for (const Candidate& c : candidates)
    if (auto it = index.find(c.id); it != index.end())
      scored.emplace_back(c.id, score(it->second, qv, bv));
  reply.outcome = cut(std::move(scored));
  tx.send(std::move(reply));
}

}  // namespace quenlory::semantic
