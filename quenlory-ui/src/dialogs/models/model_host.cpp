// The application's side of the model prompt.
#include "ui/app/app.h"

namespace quenlory {

ModelHost QuenloryApp::model_host() {
  // Downloads wake the window through the hook the window gives them.
  return ModelHost{models_dir, downloads, model_prompt, status, settings_open, aux_failed, {}, {}};
}

bool QuenloryApp::ask_for_model_files(const std::vector<std::string>& names,
                                      std::string_view purpose) {
  ModelHost host = model_host();
  return model_prompt::ask_for_model_files(host, names, purpose);
}

}  // namespace quenlory
