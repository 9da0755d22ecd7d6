// One action asked for on one photo from the photo menu, the develop tool
// bar or the shortcuts; QuenloryApp::run_photo_action carries it out.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quenlory {

namespace photo_action {
struct CopyEdits {
  int64_t photo = 0;
};
struct PasteEdits {
  int64_t photo = 0;
};
struct SyncFrom {
  int64_t photo = 0;
};
struct Export {
  int64_t photo = 0;
};
struct EditIn {
  int64_t photo = 0;
  uint32_t editor = 0;  // the place in the editors the menu offered
};
struct Rating {
  int64_t photo = 0;
  uint8_t stars = 0;  // 0 to 5, 0 = no rating
};
struct Flag {
  int64_t photo = 0;
  uint8_t code = 0;  // 0 none, 1 pick, 2 reject
};
struct Label {
  int64_t photo = 0;
  std::string label;  // "red" ... "purple", empty for none
};
struct Favorite {
  int64_t photo = 0;
};
}  // namespace photo_action

using PhotoAction =
    std::variant<photo_action::CopyEdits, photo_action::PasteEdits, photo_action::SyncFrom,
                 photo_action::Export, photo_action::EditIn, photo_action::Rating,
                 photo_action::Flag, photo_action::Label, photo_action::Favorite>;

// The photo an action was asked for.
inline int64_t action_photo(const PhotoAction& a) {
  return std::visit([](const auto& v) { return v.photo; }, a);
}

}  // namespace quenlory
