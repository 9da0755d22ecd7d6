// `cli print`: each file decoded at 1200 pixels on the long edge and placed,
// captioned with its file name, four to a page.
#include "cli_print.h"

#include <cstdio>
#include <filesystem>

#include "codecs/decode.h"
#include "codecs/pdf.h"

namespace quenlory {

CliResult run_print(const CliContext& ctx) {
  if (ctx.words.size() < 2) return err(std::string("usage: cli print <out.pdf> <files...>"));
  std::vector<std::pair<std::string, LinearImage>> pictures;
  for (size_t i = 2; i < ctx.words.size(); ++i) {
    const std::filesystem::path path = ctx.words[i];
    std::string caption = path.has_filename() ? path.filename().string() : ctx.words[i];
    auto picture = decode_photo(path, 1200);
    if (!picture) return err(picture.error().text());
    pictures.emplace_back(std::move(caption), std::move(picture.value()));
  }
  pdf::PrintLayout layout;
  layout.columns = 2;
  layout.rows = 2;
  layout.page_width = 612;
  layout.page_height = 792;
  layout.margin = 36;
  layout.spacing = 14;
  layout.dpi = 300;
  layout.captions = true;
  auto written = pdf::write_contact_sheet_pdf(ctx.words[1], pictures, layout);
  if (!written) return err(written.error().text());
  std::printf("Wrote print PDF (%zu photos) -> %s\n", pictures.size(), ctx.words[1].c_str());
  return {};
}

}  // namespace quenlory
