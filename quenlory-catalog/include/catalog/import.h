// Photo import: the helpers that name, key, date and hash a file, and the
// per-file probe that runs on the shared data-parallel pool.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/error.h"
#include "catalog/xmp.h"
#include "codecs/probe.h"
#include "contract/api.h"
#include "contract/result.h"

namespace quenlory {

struct ImportReport {
  std::vector<std::int64_t> added;  // in insertion order
  std::uint64_t skipped = 0;        // distinct given paths already catalogued
};

// The kind of a file extension in any letter case; none for unknown ones.
std::optional<PhotoKind> kind_for_ext(std::string_view ext);
// Natural-sort key: lower-cased, digit runs padded to 12 characters.
std::string name_key(std::string_view name);
// The UTC day "YYYY-MM-DD" of a time in ms; none outside the calendar.
std::optional<std::string> day_of(std::int64_t ms);
// SHA-256 over the size (8 bytes, little-endian) and the first 64 KiB; the
// first 16 bytes of the digest in lower-case hex. The error is the I/O text.
Result<std::string, std::string> fast_hash(const std::filesystem::path& path, std::uint64_t size);

namespace import {

struct ProbeResult {
  std::string path;
  std::string name;
  std::string ext;  // lower-cased
  std::string folder;
  PhotoKind kind = PhotoKind::Image;
  std::uint64_t bytes = 0;
  std::int64_t mtime = 0;
  std::string hash;  // empty when it could not be computed
  ImportMetadata meta;
  std::optional<XmpSidecar> sidecar;
};

// Probes the candidates in parallel; yields the accepted files in candidate
// order. `now` stands in for a missing or pre-epoch modification time.
std::vector<ProbeResult> probe_files(const std::vector<std::filesystem::path>& candidates,
                                     std::int64_t now);

// Stacks RAW and picture twins of one folder when one of them is new.
Result<void, CatalogError> stack_twins(sqlite3* conn, const std::string& folder,
                                       const std::unordered_set<std::int64_t>& new_ids);

}  // namespace import
}  // namespace quenlory
