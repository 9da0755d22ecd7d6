// The one-call form of edit commands used by the agent server's photo edit:
// parse, apply, and report the changed lines or the reason nothing changed.
#include "ai/coach.h"
#include "ai/command.h"
#include "command_text.h"

namespace quenlory::coach {

Result<std::vector<std::string>, std::string> apply_natural_command(Recipe& recipe,
                                                                    std::string_view text) {
  auto understood = command::parse_command(text, recipe);
  if (!understood) return err(std::move(understood).error());
  Recipe before = recipe;
  command::apply_understood(recipe, *understood);
  // A reset of an untouched recipe is understood yet changes nothing.
  if (recipe == before)
    return err(std::string(command::already_set_message(command::text::has_cjk(text))));
  return std::move(understood->lines);
}

}  // namespace quenlory::coach
