// CatalogError: the one error value of the catalog, with the text the user sees.
#pragma once

#include <cstdint>
#include <string>

namespace quenlory {

struct CatalogError {
  enum class Kind { Sql, Io, NewerSchema };

  Kind kind = Kind::Sql;
  std::string message;      // SQLite's text, or the file-system / built message
  std::uint64_t steps = 0;  // applied migration steps, for NewerSchema

  static CatalogError sql(std::string message) { return {Kind::Sql, std::move(message), 0}; }
  static CatalogError io(std::string message) { return {Kind::Io, std::move(message), 0}; }
  static CatalogError newer_schema(std::uint64_t steps) { return {Kind::NewerSchema, {}, steps}; }

  // The display text.
  std::string text() const;
  // The variant name and its content, "Sql(...)".
  std::string debug() const;
};

}  // namespace quenlory
