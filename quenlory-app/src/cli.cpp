// The command-line dispatcher, its help text and shared argument readers.
#include "app/cli.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "cli_commands.h"

namespace quenlory {

namespace {

// Turns the words after "cli" into one command call. command_words strips the options, then
// run_cli looks up the first remaining word in the cli_commands table and hands both word lists to
// the match. With no match, or no word at all, the help goes to standard output and the result is
// success.
constexpr std::string_view kHelp =
    "Quenlory Vesmire Solvane CLI:\n"
    "  quenlory-solvane cli import <folder>\n"
    "  quenlory-solvane cli list\n"
    "  quenlory-solvane cli edit <id> <tool> <key=val>...\n"
    "  quenlory-solvane cli presets\n"
    "  quenlory-solvane cli preset <id> <preset> [strength]\n"
    "  quenlory-solvane cli export <id> <out> [--format jpg|png|tif|webp|psd|dng] [--quality "
    "1-100] [--long px]\n"
    "                             [--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]\n"
    "  quenlory-solvane cli merge hdr|pano|focus <out> <files...>\n"
    "  quenlory-solvane cli lrcat <catalog.lrcat>\n"
    "  quenlory-solvane cli print <out.pdf> <files...>\n"
    "  quenlory-solvane cli mcp      (needs Settings > Allow agents (MCP))";

// An option that takes a value must be listed here; otherwise command_words drops only the option,
// and its value stays behind as a command word and shifts those after it.
constexpr std::array<std::string_view, 7> kValueOptions = {
    "--long", "--bits", "--space", "--models", "--format", "--catalog", "--quality"};

bool is_option_word(std::string_view w) { return w.size() >= 2 && w.substr(0, 2) == "--"; }

}  // namespace

std::string_view help_text() { return kHelp; }

// {"export", "7", "--long", "2048", "out.jpg"} gives {"export", "7", "out.jpg"}. A value option as
// the last word just moves the index past the end, which ends the loop.
std::vector<std::string> command_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (is_option_word(w)) {
      for (std::string_view v : kValueOptions)
        if (w == v) {
          ++i;
          break;
        }
      continue;
    }
    out.push_back(w);
  }
  return out;
}

// The id is word 1, since word 0 is the command. "+12" reads as 12 and "-5" as -5, while "+", "1a"
// and numbers beyond 64 bits give "bad id". The plus is dropped because std::from_chars accepts
// only a minus.
Result<int64_t, std::string> parse_photo_id(const std::vector<std::string>& words,
                                            std::string_view usage) {
  if (words.size() < 2) return err(std::string(usage));
  std::string_view w = words[1];
  const bool negative = !w.empty() && w[0] == '-';
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  if (w.empty() || w.find_first_not_of("0123456789") != std::string_view::npos)
    return err(std::string("bad id"));
  // Read the digits with their sign so that the lowest value fits.
  std::string text = (negative ? "-" : "") + std::string(w);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return err(std::string("bad id"));
  return id;
}

CliResult run_cli(const std::filesystem::path& catalog, const std::filesystem::path& models_dir,
                  const std::vector<std::string>& words) {
  const std::vector<std::string> cmd = command_words(words);
  // The context holds references, so cmd is a named local that lives until the command returns.
  const CliContext ctx{catalog, models_dir, words, cmd};
  const std::string_view name = cmd.empty() ? std::string_view() : std::string_view(cmd[0]);
  for (const CliCommand& c : cli_commands())
    if (name == c.name) return c.run(ctx);
  std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
  std::fputc('\n', stdout);
  return {};
}

}  // namespace quenlory
