// The Trash through GIO's g_file_trash, which writes the file under
// Trash/files and its old path into Trash/info.
#include "platform/trash.h"

#include <gio/gio.h>

namespace quenlory::platform {

Result<void, std::string> move_to_trash(const std::vector<std::filesystem::path>& paths) {
  for (const auto& p : paths) {
    GFile* file = g_file_new_for_path(p.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
      std::string message = error ? error->message : "the file could not be moved to the Trash";
      if (error) g_error_free(error);
      return err(std::move(message));
    }
  }
  return {};
}

}  // namespace quenlory::platform
