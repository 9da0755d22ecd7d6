// `cli merge hdr|pano|focus <out> <files...>`: picture files merged into one
// picture, written in the format the output's extension names.
#include <cstdio>

#include "cli_commands.h"
#include "cli_export.h"
#include "codecs/export.h"
#include "merge/merge_command.h"

namespace quenlory {

namespace {

// JPEG at quality 90 unless the extension names another format.
ExportOptions merge_output_options(const std::filesystem::path& out) {
  // The options start from the library defaults, and the code below changes only the format and
  // the bit depth.
  ExportOptions options = ExportOptions::defaults();
  std::string ext = out.extension().string();
  // The extension keeps its leading dot, so substr(1) turns ".tif" into "tif"; the empty check
  // matters because substr(1) on an empty string throws. A name that parse_format does not know
  // leaves the default format in place.
  if (!ext.empty() && out.filename().string() != ext)
    if (auto f = parse_format(ext.substr(1))) options.format = *f;
  if (options.format == ExportFormat::Tiff || options.format == ExportFormat::Psd ||
      options.format == ExportFormat::Dng)
    options.bits = 16;
  return options;
}

}  // namespace

// Words 0 to 2 are the command, the mode and the output path, and the inputs start at word 3. The
// count check does not ask for an input, so an empty file list reaches merge_files.
CliResult cli_merge(const CliContext& ctx) {
  if (ctx.words.size() < 3) return err(std::string(kMergeUsage));
  auto mode = parse_merge_mode(ctx.words[1]);
  if (!mode) return err(std::string(kMergeUsage));
  const std::filesystem::path out = ctx.words[2];
  std::vector<std::filesystem::path> files(ctx.words.begin() + 3, ctx.words.end());
  auto merged = merge_files(*mode, files);
  if (!merged) return err(merged.error());

  // This is a reference into merged, which must stay alive until the report is printed below.
  const LinearImage& image = merged->image;
  std::vector<uint8_t> bytes = image.to_srgb_u8();
  // The exporter takes floats from 0 to 1, so each sRGB byte is divided by 255: 51 becomes 0.2 and
  // 255 becomes 1.
  std::vector<float> pixels(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) pixels[i] = float(bytes[i]) / 255.0f;
  const ExportOptions options = merge_output_options(out);
  const bool linear = options.format == ExportFormat::Dng;
  auto written =
      exporter::write_export(out.string(), image.width, image.height, pixels, options, linear);
  if (!written) return err(written.error().text());
  std::printf("%s -> %s\n", merged->report.c_str(), out.string().c_str());
  return {};
}

}  // namespace quenlory
