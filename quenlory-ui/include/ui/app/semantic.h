// Search by description: the worker that embeds the photos still missing a
// CLIP vector, embeds the text and ranks the candidates, and its pure steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "contract/result.h"
#include "ui/app/channel.h"

namespace quenlory::semantic {

inline constexpr const char* kModel = "clip-vit-b32";

struct Reply {
  std::string query;  // exactly as the run received it
  Result<std::vector<int64_t>, std::string> outcome = std::vector<int64_t>{};
};

struct Candidate {
  int64_t id = 0;
  std::string path;
};

// The three query prompts followed by the three baseline ones.
std::vector<std::string> prompts(const std::string& query);
// Sum of vectors [from, from + 3) over the common length, made unit length
// (norm floor 1e-8); as long as the first of them.
std::vector<float> mean_direction(const std::vector<std::vector<float>>& vectors, size_t from);
// Sum of image[i] * (query[i] - baseline[i]) over the common length.
float score(const std::vector<float>& image, const std::vector<float>& query,
            const std::vector<float>& baseline);
// Best first, stable; the cut-off rule and at most 200 ids.
std::vector<int64_t> cut(std::vector<std::pair<int64_t, float>> scored);

// One whole run; sends one reply.
void index_and_search(ReplySender<Reply> tx, std::string catalog_path,
                      std::filesystem::path models_dir, std::string query,
                      std::vector<Candidate> candidates);

// The library list in description mode: the photos named by the result, in
// its order; empty when the result is for another text.
template <typename PhotoT>
std::vector<PhotoT> ranked(const std::vector<PhotoT>& photos, const std::vector<int64_t>& ids) {
  std::vector<PhotoT> out;
  for (int64_t id : ids)
    for (const PhotoT& ph : photos)
      if (ph.id == id) {
        out.push_back(ph);
        break;
      }
  return out;
}

}  // namespace quenlory::semantic
