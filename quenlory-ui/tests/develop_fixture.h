// One photo opened in the develop screen over a real catalog, rendered once,
// with its history rows and stored recipe read back by sqlite3.
#pragma once

#include <string>

#include "ui_fixture.h"

namespace quenlory::test_ui {

class DevelopOnCatalog : public AppOnCatalog {
 protected:
  // ImageMagick arguments for pics/<name>, imported and opened.
  void open(const std::string& name, const std::string& args) {
    open_in_develop(name, args);
    if (HasFatalFailure()) return;
    app->render_gpu_with();
    id = std::to_string(*app->active_photo);
  }
  int rows() { return std::stoi(sql("SELECT count(*) FROM history WHERE photo=" + id)); }
  std::string last_label() {
    return sql("SELECT label FROM history WHERE photo=" + id + " ORDER BY id DESC LIMIT 1");
  }
  std::string stored() { return sql("SELECT json FROM recipe WHERE photo=" + id); }

  std::string id;
};

}  // namespace quenlory::test_ui
