// Reading the export options of `cli export` and the agent's export tool.
#include <algorithm>
#include <charconv>

#include "cli_export.h"

namespace quenlory {
namespace {

// Builds ExportOptions from a loose list of words. The format text is chosen first, from --format
// or the output name, then parse_export_options starts from the defaults and replaces a field when
// its option word is present. Options are searched by name among all the words, so their order
// does not matter and unrelated words are ignored. The first value that cannot be read ends the
// parse with an error text.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The word after the first occurrence of `name`, unless it is the last word.
std::optional<std::string> option_value(const std::vector<std::string>& words,
                                        std::string_view name) {
  // The next word is taken whatever it is: in {"--long", "--bits", "8"} the value of --long is
  // "--bits", which then fails as a number. When an option is repeated, the first one counts.
  auto it = std::find(words.begin(), words.end(), name);
  if (it == words.end() || it + 1 == words.end()) return std::nullopt;
  return *(it + 1);
}

// An unsigned decimal with an optional "+", nothing else.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  // std::from_chars takes no plus sign, so one is removed here; a second one, as in "++5", fails
  // the digit test below.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The range is that of T: for uint8_t, "255" is read and "256" gives none instead of wrapping
  // round.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The text after the last "." of the file name; a leading "." does not count.
std::optional<std::string> extension_text(const std::filesystem::path& out) {
  // Only the last path component is searched, so the dot in "out.v2/photo" does not make an
  // extension.
  std::string name = out.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::optional<ExportFormat> parse_format(std::string_view text) {
  const std::string t = ascii_lower(text);
  if (t == "jpg" || t == "jpeg") return ExportFormat::Jpeg;
  if (t == "png") return ExportFormat::Png;
  if (t == "tif" || t == "tiff") return ExportFormat::Tiff;
  if (t == "webp") return ExportFormat::Webp;
  if (t == "avif") return ExportFormat::Avif;
  if (t == "jxl" || t == "jpegxl") return ExportFormat::Jxl;
  if (t == "dng") return ExportFormat::Dng;
  if (t == "psd") return ExportFormat::Psd;
  return std::nullopt;
}

std::optional<ExportSpace> parse_color_space(std::string_view text) {
  // Folding lets common spellings meet the short names: "Display P3" becomes "displayp3" and "Rec.
  // 2020" becomes "rec2020".
  std::string t;
  for (char c : ascii_lower(text))
    if (c != ' ' && c != '-' && c != '.') t.push_back(c);
  if (t == "srgb") return ExportSpace::Srgb;
  if (t == "p3" || t == "displayp3") return ExportSpace::DisplayP3;
  if (t == "adobe" || t == "adobergb") return ExportSpace::AdobeRgb;
  if (t == "prophoto") return ExportSpace::ProPhoto;
  if (t == "2020" || t == "rec2020") return ExportSpace::Rec2020;
  return std::nullopt;
}

std::string export_format_text(const std::filesystem::path& out,
                               const std::vector<std::string>& words) {
  // --format wins over the name: "a.png" with "--format webp" gives "webp". Without it, "a.PNG"
  // gives "PNG", which parse_format lower-cases, and a name with no extension gives "jpg".
  return option_value(words, "--format").value_or(extension_text(out).value_or("jpg"));
}

Result<ExportOptions, std::string> parse_export_args(const std::filesystem::path& out,
                                                     const std::vector<std::string>& words) {
  return parse_export_options(export_format_text(out, words), words);
}

Result<ExportOptions, std::string> parse_export_options(const std::string& format_text,
                                                        const std::vector<std::string>& words) {
  ExportOptions options = ExportOptions::defaults();
  auto format = parse_format(format_text);
  if (!format) return err("unsupported format " + format_text);
  options.format = *format;

  if (auto space_text = option_value(words, "--space")) {
    auto space = parse_color_space(*space_text);
    if (!space)
      return err("unknown color space " + *space_text + " (srgb, p3, adobergb, prophoto, rec2020)");
    options.space = *space;
  }
  if (auto text = option_value(words, "--quality")) {
    auto q = parse_unsigned<uint8_t>(*text);
    if (!q) return err(std::string("bad --quality"));
    // "0" becomes 1 and "150" becomes 100, but "256" does not fit the 8-bit type and has already
    // been refused above.
    options.quality = std::clamp<uint8_t>(*q, 1, 100);
  }
  if (auto text = option_value(words, "--long")) {
    auto edge = parse_unsigned<uint32_t>(*text);
    if (!edge) return err(std::string("bad --long"));
    // Sizes under 16 are raised, so "--long 5" gives 16. Without the option, max_edge keeps its
    // default.
    options.max_edge = std::max<uint32_t>(*edge, 16);
  }
  // A given --bits wins for every format, so a TIFF with "--bits 8" gets 8. Only without it do
  // TIFF and PSD move to 16, while the other formats keep the default depth.
  if (auto text = option_value(words, "--bits")) {
    auto bits = parse_unsigned<uint8_t>(*text);
    if (!bits) return err(std::string("bad --bits"));
    options.bits = *bits;
  } else if (options.format == ExportFormat::Tiff || options.format == ExportFormat::Psd) {
    options.bits = 16;
  }
  return options;
}

}  // namespace quenlory
