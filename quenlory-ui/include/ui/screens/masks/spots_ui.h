// Dust spots and power lines found by the computer and marked as erase
// strokes: the search on a worker, the cache of the last result, the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/app/worker_msg.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace spots_ui {

// "No dust spots were found.", "3 dust spots marked. Check the marks, then press Erase.", ...
std::string marked_note(bool lines, size_t count);
// Starts the search of the active photo, or answers from the cache at once.
void find_spots(QuenloryApp& app, bool lines);
// A finished search: cached, then marked on the photo it was made for.
void mark_found_spots(QuenloryApp& app, int64_t photo_id, bool lines,
                      const std::shared_ptr<const ai::spots::Spots>& spots);
// The worker's message.
void apply_result(QuenloryApp& app, SpotsMsg& msg);
// "Remove dust spots" and "Remove power lines".
void spots_row(QuenloryApp& app, const Palette& p);

}  // namespace spots_ui
}  // namespace quenlory
