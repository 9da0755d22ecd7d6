// The export choices below the format rows of the Export Photo window:
// border, watermark, metadata, long edge, sharpening and the file name
// template, with the rules of each control apart from drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/api.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace export_opts_ui {

// The "Shape:" pills of the border, in their order.
struct BorderShape {
  const char* label;
  std::optional<std::pair<uint32_t, uint32_t>> aspect;
};
extern const std::array<BorderShape, 7> kBorderShapes;

// "Border" on: 5 % of white without an aspect; off: no border.
void set_border(ExportOptions& options, bool on);

// The watermark text a switch-on fills in from the photo: its copyright,
// else "© " and its creator, else "©".
std::string default_watermark_text(const Photo* photo);
// "Watermark" on or off; on with a blank text fills the default.
void set_watermark(ExportOptions& options, bool on, const Photo* photo);

enum class Keep : uint8_t { Everything, CopyrightOnly, Nothing };
Keep keep_of(const ExportOptions& options);
void set_keep(ExportOptions& options, Keep keep);
// The sentence under the "Keep:" pills.
std::string_view keep_note(Keep keep);

// The long-edge number field: 0 keeps the original size.
void set_max_edge(ExportOptions& options, int value);
// Appends a "File name:" pill's token to the template.
void append_token(ExportOptions& options, std::string_view token);

// Draws the controls into the current window, writing app.export_opts.
void show_export_options(QuenloryApp& app, const Palette& p);

}  // namespace export_opts_ui

}  // namespace quenlory
