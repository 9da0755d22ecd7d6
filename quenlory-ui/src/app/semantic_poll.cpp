// The description search driver: the pause after typing, the worker's start
// and its answers.
#include <thread>

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/trimmed.h"

namespace quenlory {

// Takes a snapshot of the photos in scope and ranks them on a detached thread; the answer comes
// back through semantic_channel.
void QuenloryApp::start_semantic(const std::string& text) {
  if (!catalog) return;
  // The channel is made once and shared by later searches, so answers to older texts can arrive in
  // it too.
  if (!semantic_channel) semantic_channel = ReplyChannel<semantic::Reply>::make();
  PhotoQuery scope = query;
  // The text is dropped from the scope so that photos it would filter out can still be ranked; the
  // other filters stay.
  scope.text.clear();
  std::vector<semantic::Candidate> candidates;
  if (auto list = catalog->query_photos(scope))
    for (const Photo& ph : *list) candidates.push_back({ph.id, ph.path});
  semantic_in_flight = text;
  busy_note = "Searching by description\xE2\x80\xA6";
  // The closure owns copies of the path, text and candidates, so the thread does not read the
  // query or the search text while the UI changes them.
  std::thread([mark = WorkerMark(running, &RunningWorkers::description), tx = semantic_channel->tx,
               path = catalog->path.string(), dir = models_dir, text,
               list = std::move(candidates)]() mutable {
    semantic::index_and_search(tx, path, dir, text, std::move(list));
  }).detach();
}

// Called per frame: starts the search once typing has paused, then drains the answers that have
// arrived.
void QuenloryApp::poll_semantic() {
  const double now = ImGui::GetTime();
  if (semantic_pending) {
    if (now >= semantic_due) {
      semantic_pending = false;
      const std::string d = trimmed(search_text);
      if (describe_search && !d.empty()) start_semantic(d);
    } else {
      // Asks for a frame at the due time, so the search starts even without further input.
      request_repaint(semantic_due - now);
    }
  }
  if (semantic_in_flight) request_repaint(0.1);
  if (!semantic_channel) return;
  const std::string current = trimmed(search_text);
  while (auto msg = semantic_channel->rx.try_recv()) {
    // Only the answer to the latest started search ends the busy state; a late older one leaves
    // the note standing.
    if (semantic_in_flight && *semantic_in_flight == msg->query) {
      semantic_in_flight.reset();
      busy_note.clear();
    }
    if (msg->outcome) {
      // An older text's answer never replaces the ranking of the current one.
      const bool holds_current = semantic_result && semantic_result->first == current;
      // While the current text has no ranking yet, an older answer is still accepted and shown in
      // the meantime.
      if (holds_current && msg->query != current) continue;
      semantic_result.emplace(msg->query, std::move(msg->outcome.value()));
      refresh_query();
      continue;
    }
    const std::string& why = msg->outcome.error();
    // An error that mentions "clip" is taken as a model problem. If the request for model files is
    // taken up, no failure text is put in the status.
    if (why.find("clip") != std::string::npos &&
        ask_for_model_files({"clip-vision.onnx", "clip-text.onnx"}, "Searching by description"))
      continue;
    status = "Search by description failed: " + why;
  }
}

}  // namespace quenlory
