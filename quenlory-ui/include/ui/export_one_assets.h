// The built-in asset folders beside the executable, in the form the engine
// resolves named assets from.
#pragma once

#include "engine/needs.h"

namespace quenlory::export_queue {

BuiltinAssets discover_assets();

}  // namespace quenlory::export_queue
