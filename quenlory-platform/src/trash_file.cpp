// g_file_trash moves the file under Trash/files and writes its old path into
// Trash/info.
#include "platform/trash_file.h"

#include <gio/gio.h>

namespace quenlory::platform {

Result<void, std::string> trash_file(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error ? error->message : "the file could not be moved to the Trash";
  if (error) g_error_free(error);
  return err(std::move(message));
}

}  // namespace quenlory::platform
