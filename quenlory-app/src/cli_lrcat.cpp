// `cli lrcat <catalog.lrcat>`: imports a Lightroom Classic catalog and prints
// the photos found, the recipes stored and the files missing.
#include "cli_lrcat.h"

#include <cstdio>

#include "app/cli_catalog.h"
#include "catalog/catalog.h"
#include "catalog/lightroom/lrcat.h"

namespace quenlory {

CliResult run_lrcat(const CliContext& ctx) {
  if (ctx.words.size() < 2) return err(std::string("usage: cli lrcat <catalog.lrcat>"));
  auto catalog = Catalog::open(ctx.catalog);
  if (!catalog) return err(catalog_error_text(catalog.error()));
  auto report = catalog->import_lrcat(ctx.words[1]);
  if (!report) return err(catalog_error_text(report.error()));
  std::printf("Lightroom import: %llu photos, %llu recipes (%llu missing)\n",
              static_cast<unsigned long long>(report->photos),
              static_cast<unsigned long long>(report->edits),
              static_cast<unsigned long long>(report->missing));
  return {};
}

}  // namespace quenlory
