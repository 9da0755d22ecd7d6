// The embedded interface faces: three Plex Sans faces baked at the sizes the
// look uses, each with the fallback symbol face merged behind it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ui/kit/theme.h"

namespace quenlory::embedded {
extern const std::string_view font_ibm_plex_regular;
extern const std::string_view font_ibm_plex_medium;
extern const std::string_view font_ibm_plex_semibold;
extern const std::string_view font_fallback_symbols;
}  // namespace quenlory::embedded

namespace quenlory::theme {
namespace {

// The code points of the Plex subset and of the fallback face.
constexpr ImWchar kPlexRanges[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x0131, 0x0131, 0x0152, 0x0153,
                                   0x02C6, 0x02C7, 0x02D8, 0x02DD, 0x0300, 0x030C, 0x0327, 0x0327,
                                   0x2013, 0x2014, 0x2018, 0x201E, 0x2022, 0x2022, 0x2026, 0x2026,
                                   0x2032, 0x2033, 0x2039, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122,
                                   0x2191, 0x2191, 0x2193, 0x2193, 0x2212, 0x2212, 0};
constexpr ImWchar kFallbackRanges[] = {
    0x00D7, 0x00D7, 0x2139, 0x2139, 0x2190, 0x2199, 0x21E7, 0x21E7, 0x2318, 0x2318, 0x2265, 0x2265,
    0x2325, 0x2325, 0x232B, 0x232B, 0x25B2, 0x25B2, 0x25BC, 0x25BC, 0x2605, 0x2606, 0x26A0, 0x26A0,
    0x2713, 0x2714, 0x2715, 0x2715, 0x27A1, 0x27A1, 0x2B05, 0x2B05, 0x2B07, 0x2B07, 0};

struct Face {
  const char* key;
  std::string_view data;
  Family family;
};

constexpr float kRegularSizes[] = {12.0f, 9.5f,  10.0f, 10.5f, 11.0f, 11.5f,
                                   12.5f, 13.0f, 14.0f, 15.0f, 20.0f};
constexpr float kBoldSizes[] = {12.0f, 12.5f, 13.0f, 14.0f, 15.0f, 20.0f};
constexpr float kMediumSizes[] = {12.0f, 13.0f};

const char* key_of(Family family) {
  switch (family) {
    case Family::Semibold:
      return "ibm_plex_semibold";
    case Family::Medium:
      return "ibm_plex_medium";
    default:
      return "ibm_plex_regular";
  }
}

void add_face(ImFontAtlas* atlas, const char* key, std::string_view data, float size) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", key, size);
  // The atlas only reads the data, which lives as long as the program.
  atlas->AddFontFromMemoryTTF(const_cast<char*>(data.data()), int(data.size()), size, &cfg,
                              kPlexRanges);
  const std::string_view fb = embedded::font_fallback_symbols;
  if (fb.empty()) return;
  ImFontConfig merge;
  merge.FontDataOwnedByAtlas = false;
  merge.MergeMode = true;
  atlas->AddFontFromMemoryTTF(const_cast<char*>(fb.data()), int(fb.size()), size, &merge,
                              kFallbackRanges);
}

}  // namespace

void install_fonts(ImGuiContext* ctx) {
  ImGui::SetCurrentContext(ctx);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  // The first face is the toolkit's default: body text.
  for (float s : kRegularSizes)
    add_face(atlas, "ibm_plex_regular", embedded::font_ibm_plex_regular, s);
  for (float s : kBoldSizes)
    add_face(atlas, "ibm_plex_semibold", embedded::font_ibm_plex_semibold, s);
  for (float s : kMediumSizes)
    add_face(atlas, "ibm_plex_medium", embedded::font_ibm_plex_medium, s);
  // The monospace family stays the toolkit's own.
  atlas->AddFontDefault();
  atlas->Build();
}

ImFont* font(Family family, float size) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const char* key = key_of(family);
  const size_t n = std::strlen(key);
  ImFont* best = nullptr;
  for (ImFont* f : atlas->Fonts) {
    if (!f->ConfigData || std::strncmp(f->ConfigData->Name, key, n) != 0) continue;
    if (!best || std::fabs(f->FontSize - size) < std::fabs(best->FontSize - size)) best = f;
  }
  return best ? best : ImGui::GetFont();
}

}  // namespace quenlory::theme
