// The duplicate search worker and the state it fills.
#include <algorithm>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "codecs/decode.h"
#include "ui/screens/duplicates/dup_state.h"

namespace quenlory {

// Runs the duplicate search on a detached thread and brings the outcome back over a channel. start
// resets the state and gives the worker the sender and two shared counters; search fills in absent
// hashes, groups the photos and sends a reply with either the result or an error. poll takes that
// reply without blocking and fills the groups, photos and keep marks. A receiver that is set means
// a search is still under way.
void DupState::start(const std::string& catalog_path, uint64_t library_size_now,
                     std::shared_ptr<RunningWorkers> running) {
  // The reset below would otherwise lose the chosen filter pill.
  const uint8_t kept_filter = filter;
  *this = DupState{};
  filter = kept_filter;
  library_size = library_size_now;
  auto ch = ReplyChannel<DupReply>::make();
  receiver = std::move(ch.rx);
  // The thread holds its own copies of the path, the sender and the counter pointers, so a later
  // start may replace this state while the thread still runs.
  std::thread([mark = WorkerMark(std::move(running), &RunningWorkers::duplicates), tx = ch.tx,
               catalog_path, h = hashed, t = to_hash] {
    dup_ui::search(tx, catalog_path, h, t);
  }).detach();
}

bool DupState::poll() {
  if (!receiver) return false;
  auto msg = receiver->try_recv();
  if (!msg) return false;
  receiver.reset();
  if (!*msg) {
    error = std::move(msg->error());
    return true;
  }
  auto& [found, records] = msg->value();
  keep.clear();
  // Each group starts with its best photo as the one kept.
  for (const DupGroup& g : found) keep[dup_ui::key_of(g)] = {g.best};
  photos.clear();
  for (Photo& ph : records) photos[ph.id] = std::move(ph);
  groups = std::move(found);
  return true;
}

namespace dup_ui {

DupKey key_of(const DupGroup& g) {
  // The smallest id makes the key independent of the order of ids: a look-alike group of 9, 4, 7
  // gets kind 1 and first 4. An empty group gets 0.
  const int64_t first = g.ids.empty() ? 0 : *std::min_element(g.ids.begin(), g.ids.end());
  return {uint8_t(g.near ? 1 : 0), first};
}

std::vector<size_t> chunk_sizes(size_t n) {
  std::vector<size_t> out;
  if (n == 0) return out;
  // Rounding up keeps the number of chunks, and so of threads, at four or fewer: 10 items give 3,
  // 3, 3, 1 and 5 give 2, 2, 1.
  const size_t c = (n + 3) / 4;
  for (size_t at = 0; at < n; at += c) out.push_back(std::min(c, n - at));
  return out;
}

void search(ReplySender<DupReply> tx, std::string catalog_path,
            std::shared_ptr<std::atomic<uint64_t>> hashed,
            std::shared_ptr<std::atomic<uint64_t>> to_hash) {
  auto reply_error = [&](const CatalogError& e) { tx.send(DupReply(err(e.text()))); };
  auto cat = Catalog::open(catalog_path);
  if (!cat) return reply_error(cat.error());
  auto todo = cat->missing_dhash();
  if (!todo) return reply_error(todo.error());
  const auto& list = *todo;
  to_hash->store(list.size());

  using Pairs = std::vector<std::pair<int64_t, std::string>>;
  const auto sizes = chunk_sizes(list.size());
  std::vector<Pairs> results(sizes.size());
  {
    // The jthreads join at the end of this block, so the results are complete before they are read
    // below.
    std::vector<std::jthread> threads;
    size_t at = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
      threads.emplace_back([&, k, from = at, n = sizes[k]] {
        for (size_t i = from; i < from + n; ++i) {
          auto h = dhash(list[i].second);
          // Each thread writes to its own slot of a vector sized beforehand, so no lock is needed.
          // A photo that fails to hash still gets an entry, with an empty string.
          results[k].emplace_back(list[i].first, h ? *h : std::string());
          hashed->fetch_add(1);
        }
      });
      at += sizes[k];
    }
  }
  // The hashes are written after the join, from this one thread, so the workers never touch the
  // connection.
  for (const Pairs& part : results)
    for (const auto& [id, h] : part)
      (void)sql::exec(cat->conn.get(), "UPDATE photo SET dhash = ?1 WHERE id = ?2", {h, id});

  auto groups = cat->duplicate_groups();
  if (!groups) return reply_error(groups.error());
  std::vector<int64_t> ids;
  for (const DupGroup& g : *groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
  auto records = cat->photos_by_ids(ids);
  if (!records) return reply_error(records.error());
  tx.send(DupReply(std::make_pair(std::move(*groups), std::move(*records))));
}

}  // namespace dup_ui
}  // namespace quenlory
