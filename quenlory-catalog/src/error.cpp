// Display and debug texts of CatalogError.
#include "catalog/error.h"

namespace quenlory {

// Both methods switch on kind: the SQL and I/O forms wrap message, while the newer-schema form is
// built from the number in steps and leaves message out. Any other kind falls through to the bare
// message.
std::string CatalogError::text() const {
  switch (kind) {
    case Kind::Sql:
      return "sqlite error: " + message;
    case Kind::Io:
      return "io error: " + message;
    case Kind::NewerSchema:
      return "catalog version " + std::to_string(steps) + " is newer than supported";
  }
  return message;
}

std::string CatalogError::debug() const {
  switch (kind) {
    case Kind::Sql:
      return "Sql(" + message + ")";
    case Kind::Io:
      return "Io(" + message + ")";
    case Kind::NewerSchema:
      return "NewerSchema(" + std::to_string(steps) + ")";
  }
  return message;
}

}  // namespace quenlory
