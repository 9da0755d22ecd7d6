// The agents section and the texts it shows.
#include "ui/dialogs/settings/agents_ui.h"

#include <algorithm>
#include <vector>

#include "ai/runtime.h"
#include "catalog/sql.h"
#include "contract/json.h"
#include "contract/utf8.h"
#include "ui/dialogs/settings/about_ui.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::agents_ui {
namespace {

namespace fs = std::filesystem;
using theme::Family;

// Wraps text in double quotes for a shell and puts a backslash before the four characters that
// keep a meaning inside them. The text a$b becomes "a\$b", so the shell hands over the dollar sign
// instead of a variable.
void quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void note(std::string_view text, const Palette& p) {
  theme::label(Family::Proportional, theme::kSmall, theme::col(p.text_dim), text,
               ImGui::GetContentRegionAvail().x);
}

}  // namespace

// Falls back to the bare program name when the path of the running program is not known.
fs::path executable_path() { return ai::executable_path().value_or("quenlory-solvane"); }

// Builds the block an assistant's settings need: the program as command and its arguments as a
// list. Each argument is a string of its own, so a path with spaces needs no shell quoting here,
// unlike in command_hint.
std::string mcp_config_json(const fs::path& executable, const fs::path& catalog) {
  JsonWriteOptions o;
  o.pretty = true;
  JsonWriter w(o);
  w.begin_object();
  w.key("mcpServers");
  w.begin_object();
  w.key("quenlory-vesmire");
  w.begin_object();
  w.key("args");
  w.begin_array();
  w.string("--catalog");
  w.string(lossy_utf8(catalog.string()));
  w.string("cli");
  w.string("mcp");
  w.end_array();
  w.string_member("command", lossy_utf8(executable.string()));
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

// Gives the program, the catalog and cli on one line; the user adds the actual command after it.
// Both paths are quoted because they may hold spaces.
std::string command_hint(const fs::path& executable, const fs::path& catalog) {
  std::string out;
  quoted(out, lossy_utf8(executable.string()));
  out += " --catalog ";
  quoted(out, lossy_utf8(catalog.string()));
  out += " cli";
  return out;
}

// Stores "1" or "0" under the key mcp, replacing the earlier row. The returned text is meant for
// the status line and is set for success and failure alike.
std::string set_agents_allowed(Catalog& catalog, bool on) {
  auto r =
      sql::exec(catalog.conn.get(), "INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', ?1)",
                {std::string(on ? "1" : "0")});
  if (!r) return "The setting was not saved: " + r.error().text();
  return on ? "Agents on this computer may now use the library" : "Agents are turned off";
}

void code_box(std::string_view text, const Palette& p) {
  // Each box uses the same "##code" label, so the text serves as ID to keep two boxes in one
  // section apart.
  ImGui::PushID(text.data(), text.data() + text.size());
  // A fresh buffer each frame: typing never reaches the text's source.
  std::vector<char> buffer(text.begin(), text.end());
  // The zeros end the string for ImGui and leave room for what is typed while the field is active.
  buffer.resize(text.size() + 256, '\0');
  // One more than the line breaks, so a single-line command gets one line of height; longer texts
  // stop at ten lines and scroll.
  const float lines = float(std::count(text.begin(), text.end(), '\n') + 1);
  ImGui::InputTextMultiline("##code", buffer.data(), buffer.size(),
                            ImVec2(ImGui::GetContentRegionAvail().x,
                                   std::min(lines, 10.0f) * ImGui::GetTextLineHeight() + 10.0f));
  // Copies the given text, not the buffer, so stray typing in the box does not end up on the
  // clipboard.
  if (widgets::pill_button("Copy", false, p).clicked)
    ImGui::SetClipboardText(std::string(text).c_str());
  ImGui::PopID();
}

void show_settings(ImGuiContext*, Catalog& catalog, std::string& status, const Palette& p) {
  ImGui::Dummy(ImVec2(0, 12));
  about_ui::section_heading("AUTOMATION", p.text_faint);
  // Read from the catalog again each frame, so after a failed save the switch goes back to what is
  // stored.
  bool on = catalog.mcp_enabled();
  theme::label(Family::Proportional, theme::kBody, theme::col(p.text), "Allow agents (MCP)");
  ImGui::SameLine();
  if (widgets::teal_switch(on, p).changed) status = set_agents_allowed(catalog, on);
  note(
      "AI assistants on this computer can look through the library, edit and export. They "
      "cannot delete files or change originals.",
      p);
  const fs::path exe = executable_path();
  const fs::path& cat = catalog.path;
  // The server settings are shown only while agents are allowed; the command line below is shown
  // either way.
  if (on) {
    ImGui::Dummy(ImVec2(0, 4));
    note("To connect an assistant, add this to its settings for MCP servers:", p);
    code_box(mcp_config_json(exe, cat), p);
  }
  ImGui::Dummy(ImVec2(0, 4));
  note("Command line (import, list, edit, presets, export):", p);
  code_box(command_hint(exe, cat), p);
}

}  // namespace quenlory::agents_ui
