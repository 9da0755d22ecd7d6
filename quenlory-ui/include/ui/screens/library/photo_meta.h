// The info panel's colour-label row and metadata editor, and how an edited
// keyword text is merged into each target's own keywords.
#pragma once

#include <string>
#include <vector>

#include "contract/api.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::photo_meta {

// A target's new keywords: its own without those the edit removed, then the
// edited ones it lacks, in the edit's order.
std::vector<std::string> merge_keywords(const std::vector<std::string>& own,
                                        const std::vector<std::string>& start,
                                        const std::vector<std::string>& edited);

struct MetaTexts {
  std::string title, caption, creator, copyright, keywords;
  bool operator==(const MetaTexts&) const = default;
};
MetaTexts start_texts(const Photo& photo);
// Writes the edit to every selected photo of the list; then refreshes.
void save_meta(QuenloryApp& app, const MetaTexts& start, const MetaTexts& edited);

void label_picker(QuenloryApp& app, const Photo& photo, const Palette& p);
void meta_editor(QuenloryApp& app, const Photo& photo, const Palette& p);

}  // namespace quenlory::photo_meta
