// XMP sidecars: reading what another program wrote, and editing the text in
// place so that everything outside the nine managed properties survives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/result.h"

namespace quenlory {

// What a sidecar says, and what is written to one; absence is an empty value.
struct XmpSidecar {
  std::uint8_t rating = 0;
  std::string flag;  // "none", "pick", "reject", or empty
  std::string label;
  std::string title;
  std::string caption;
  std::string creator;
  std::string copyright;
  std::vector<std::string> keywords;
  bool operator==(const XmpSidecar&) const = default;
};

namespace xmp {

struct AttributeMatch {
  size_t start = 0;  // the white space before the name
  size_t end = 0;    // just after the closing quote
  std::string value;
};
struct ElementMatch {
  size_t start = 0;    // the "<"
  size_t tag_end = 0;  // just after the start tag's ">"
  size_t end = 0;      // just after the element
};

// The photo's path with the extension of its file name replaced by "xmp".
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

std::optional<AttributeMatch> find_attribute(std::string_view text, std::string_view name);
std::optional<ElementMatch> find_element(std::string_view text, std::string_view name);
// The values of a property in attribute or element form; none when absent.
std::optional<std::vector<std::string>> property_values(std::string_view text,
                                                        std::string_view name);

std::string escape(std::string_view s);
std::string unescape(std::string_view s);

XmpSidecar parse_xmp(std::string_view text);
// None when the sidecar is missing, unreadable or not UTF-8.
std::optional<XmpSidecar> read_sidecar(const std::filesystem::path& photo);

// The existing text with the managed properties replaced, or the refusal text.
Result<std::string, std::string> merge_xmp(std::optional<std::string_view> existing,
                                           const XmpSidecar& fields);
// Merges into the current sidecar and replaces it through a temporary file in
// the same folder; the error is the I/O or refusal text.
Result<void, std::string> write_sidecar(const std::filesystem::path& photo,
                                        const XmpSidecar& fields);

}  // namespace xmp
}  // namespace quenlory
