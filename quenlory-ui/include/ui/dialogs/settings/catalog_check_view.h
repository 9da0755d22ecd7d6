// Drawing of the catalog health line, the backups section and the restore
// confirmation.
#pragma once

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::catalog_ui {

// The dot and text of the catalog's health; a click opens the settings.
void footer_status(QuenloryApp& app, const Palette& p);
// A strip along the bottom of the library holding the health line.
void library_footer(QuenloryApp& app, const Palette& p);
// "CATALOG BACKUP & CHECK", inside the current window.
void backup_settings(QuenloryApp& app, const Palette& p);
void show_restore_confirm(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::catalog_ui
