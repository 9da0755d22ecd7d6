// The duplicate search: its state, the worker that hashes and groups, and the
// screen's operations on groups and keep marks.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/duplicates.h"
#include "contract/api.h"
#include "contract/result.h"
#include "ui/app/channel.h"
#include "ui/app/running_workers.h"

namespace quenlory {

struct QuenloryApp;

// A group's key: its kind (0 same file, 1 look alike) and its smallest id. A
// same-file group's kept photo may also stand in a look-alike group, so the
// id alone does not tell two groups apart.
struct DupKey {
  uint8_t kind = 0;
  int64_t first = 0;
  auto operator<=>(const DupKey&) const = default;
};

using DupReply = Result<std::pair<std::vector<DupGroup>, std::vector<Photo>>, std::string>;
using KeepMarks = std::map<DupKey, std::set<int64_t>>;

struct DupState {
  std::optional<ReplyReceiver<DupReply>> receiver;
  std::optional<std::vector<DupGroup>> groups;
  std::optional<std::string> error;
  std::unordered_map<int64_t, Photo> photos;
  KeepMarks keep;
  std::shared_ptr<std::atomic<uint64_t>> hashed = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> to_hash = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t library_size = 0;
  uint8_t filter = 2;  // 0 same file, 1 look alike, 2 all

  // Every field afresh but the filter; spawns the worker.
  void start(const std::string& catalog_path, uint64_t library_size_now,
             std::shared_ptr<RunningWorkers> running);
  // Takes the reply when it has come; true when one was taken.
  bool poll();
};

namespace dup_ui {

inline constexpr size_t kMostGroups = 200;

DupKey key_of(const DupGroup& g);
// Chunk lengths for n photos on at most four threads: ceil(n / 4) each.
std::vector<size_t> chunk_sizes(size_t n);
// The worker's body: hash, store, group, read the records, reply once.
void search(ReplySender<DupReply> tx, std::string catalog_path,
            std::shared_ptr<std::atomic<uint64_t>> hashed,
            std::shared_ptr<std::atomic<uint64_t>> to_hash);

// Groups shown under the filter, in list order.
std::vector<const DupGroup*> shown(const std::vector<DupGroup>& groups, uint8_t filter);
// Members not kept, group after group; a group without kept photos gives none.
std::vector<int64_t> to_trash(const std::vector<const DupGroup*>& groups, const KeepMarks& keep);
// A tile click: keeps a photo marked for the Trash, marks a kept one for the
// Trash unless it is the group's only kept photo.
void toggle_keep(KeepMarks& keep, const DupKey& key, int64_t id);
// "Keep all": the group leaves the list; nothing changes in the catalog.
void keep_all(DupState& state, const DupKey& key);
// Moves the ids to the Trash and drops the groups of the keys; status texts as
// the screen shows them.
void move_to_trash(QuenloryApp& app, const std::vector<DupKey>& keys,
                   const std::vector<int64_t>& ids);
// "Compare": the first four members, opening the suggested one.
void compare_group(QuenloryApp& app, const DupGroup& g);

}  // namespace dup_ui
}  // namespace quenlory
