// Preset files of Lightroom and Camera Raw: the XMP settings scanner, the
// .lrtemplate reader and the file import that names the preset.
#include "catalog/lightroom/presets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "catalog/xmp.h"
#include "text_util.h"

namespace quenlory::lightroom::presets {

namespace {

// Turns preset text into named recipes. import_preset_file reads the whole file and picks a reader
// by extension: XMP settings, .lrtemplate, or for other files an XMP packet embedded in the bytes.
// The reader gathers a settings map, and convert makes a recipe and notes from it. The XMP scanner
// searches for "crs:" names instead of building a tree; NextChar and ClosingTags spare it from
// searching the text again for each name. Both hold views into the scanned text, which must
// outlive them.
constexpr size_t npos = std::string_view::npos;

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Returns the start itself when no name character stands there, which callers use to detect an
// empty name.
size_t name_end(std::string_view t, size_t i) {
  while (i < t.size() && name_char(t[i])) ++i;
  return i;
}

// The next position of one character at or after a start that only grows:
// each byte is looked at once, and a failed search is remembered.
class NextChar {
 public:
  NextChar(std::string_view t, char c) : t_(t), c_(c) {}
  // The remembered hit answers any start between the searched position and the hit, since the
  // character does not occur in between. A search from 10 that finds 40 also serves 11 to 40; 41
  // searches again. npos is the largest size_t, so after a failed search no later start exceeds
  // it.
  size_t from(size_t start) {
    if (!known_ || start > found_ || start < searched_) {
      found_ = t_.find(c_, start);
      searched_ = start;
      known_ = true;
    }
    return found_;
  }

 private:
  std::string_view t_;
  char c_;
  bool known_ = false;
  size_t searched_ = 0;
  size_t found_ = npos;
};

// Positions of every "</crs:NAME>" closing tag, by name, in text order.
class ClosingTags {
 public:
  explicit ClosingTags(std::string_view t) {
    constexpr std::string_view kOpen = "</crs:";
    for (size_t at = t.find(kOpen); at != npos; at = t.find(kOpen, at + 1)) {
      const size_t end = name_end(t, at + kOpen.size());
      if (end == at + kOpen.size() || end >= t.size() || t[end] != '>') continue;
      // Positions are added in rising order, which the binary search in find relies on.
      tags_[t.substr(at + kOpen.size(), end - at - kOpen.size())].push_back(at);
    }
  }
  // The first closing tag of `name` at or after `start`.
  size_t find(std::string_view name, size_t start) const {
    const auto it = tags_.find(name);
    if (it == tags_.end()) return npos;
    const auto p = std::lower_bound(it->second.begin(), it->second.end(), start);
    return p == it->second.end() ? npos : *p;
  }

 private:
  // The keys are views into the text given to the constructor, not copies.
  std::unordered_map<std::string_view, std::vector<size_t>> tags_;
};

// Flattens the items into one list: "0, 0" and "255, 255" become 0, 0, 255, 255. One piece that is
// not a number rejects the whole list, and element_value then keeps the text instead.
std::optional<std::vector<double>> numbers_of(const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  std::vector<double> out;
  for (const std::string& item : items) {
    size_t start = 0;
    while (true) {
      const size_t comma = item.find(',', start);
      const std::string_view piece =
          std::string_view(item).substr(start, comma == npos ? npos : comma - start);
      const auto v = crs::read_decimal(text::trim(piece));
      if (!v) return std::nullopt;
      out.push_back(*v);
      if (comma == npos) break;
      start = comma + 1;
    }
  }
  return out;
}

// Chooses the value by the container found in the content. A Seq or Bag becomes numbers if each
// piece reads as one, else its trimmed markup is kept as text. An Alt gives its first item,
// whatever its language, or an empty string when it has none. Anything else is unescaped text.
crs::CrsVal element_value(std::string_view content) {
  if (content.find("<rdf:Seq") != npos || content.find("<rdf:Bag") != npos) {
    if (auto nums = numbers_of(list_items(content))) return crs::CrsVal(std::move(*nums));
    return crs::CrsVal(std::string(text::trim(content)));
  }
  if (content.find("<rdf:Alt") != npos) {
    auto items = list_items(content);
    return crs::CrsVal(items.empty() ? std::string() : std::move(items.front()));
  }
  return crs::CrsVal(xmp::unescape(text::trim(content)));
}

// Cuts at the last dot, so "a.b.xmp" gives "a.b". A leading dot belongs to the name, so ".xmp"
// stays whole.
std::string stem_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// "Look.XMP" gives "xmp" and ".xmp" gives nothing. A trailing dot gives an empty extension, which
// is not the same as none.
std::optional<std::string> extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return text::ascii_lower(name.substr(dot + 1));
}

// Lets unique_ptr close the file on each return path of read_bytes.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<std::string, std::string> read_bytes(const std::filesystem::path& path) {
  const auto fail = [&](int e) {
    return err("Could not read " + path.string() + ": " + std::strerror(e));
  };
  std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(errno);
  std::string out;
  char buf[65536];
  while (true) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.append(buf, n);
    // A short read means either the end of the file or an error; ferror below tells them apart.
    if (n < sizeof buf) break;
  }
  // The C standard does not require fread to set errno, so EIO stands in when it is zero.
  if (std::ferror(f.get())) return fail(errno ? errno : EIO);
  return out;
}

ImportedPreset convert(std::string name, const crs::CrsSettings& settings) {
  auto c = crs::crs_to_recipe(settings, false);
  return {text::lossy_utf8(name), std::move(c.recipe), std::move(c.notes)};
}

}  // namespace

// Nesting is not tracked: an item ends at the first closing tag after its start. An item that is
// cut off ends the scan, and the items before it are kept.
std::vector<std::string> list_items(std::string_view t) {
  constexpr std::string_view kOpen = "<rdf:li";
  constexpr std::string_view kClose = "</rdf:li>";
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = t.find(kOpen, pos)) != npos) {
    const size_t gt = t.find('>', pos + kOpen.size());
    if (gt == npos) break;
    const size_t close = t.find(kClose, pos + kOpen.size());
    if (close == npos) break;
    // When the opening tag has no '>' of its own, the one found lies behind the start of the
    // closing tag. Without this test the length close - gt - 1 would wrap around.
    if (gt < close) out.push_back(xmp::unescape(text::trim(t.substr(gt + 1, close - gt - 1))));
    pos = close + kClose.size();
  }
  return out;
}

// Strips the key of a localised name: "$$$/Presets/Soft=Soft Light" gives "Soft Light". Without
// '=' the name stays as it is.
std::string clean_name(std::string_view name) {
  if (name.starts_with("$$$")) {
    const size_t eq = name.find('=');
    if (eq != npos) return std::string(name.substr(eq + 1));
  }
  return std::string(name);
}

// Collects settings written as attributes, crs:Name="v", and as elements, <crs:Name>v</crs:Name>.
// The first value met for a name wins over later ones in either form.
crs::CrsSettings crs_from_xmp(std::string_view t) {
  constexpr std::string_view kPrefix = "crs:";
  crs::CrsSettings out;
  std::optional<ClosingTags> closing;  // built on the first element
  NextChar gt(t, '>'), dquote(t, '"'), squote(t, '\'');
  size_t pos = 0;
  while (true) {
    const size_t at = t.find(kPrefix, pos);
    if (at == npos) break;
    pos = at + kPrefix.size();
    // The character before the prefix decides the form: '<' opens an element and white space
    // precedes an attribute. Others, such as the '/' of a closing tag, are passed over. A name at
    // the very start of the text counts as an attribute.
    const char c = at == 0 ? ' ' : t[at - 1];
    const size_t ne = name_end(t, pos);
    if (ne == pos) continue;
    const std::string_view name = t.substr(pos, ne - pos);
    if (c == '<') {
      const size_t g = gt.from(ne);
      // A self-closing element has no content to read.
      if (g == npos || t[g - 1] == '/') continue;
      if (!closing) closing.emplace(t);
      const size_t close = closing->find(name, g + 1);
      if (close == npos) continue;
      if (!out.contains(std::string(name)))
        out.emplace(std::string(name), element_value(t.substr(g + 1, close - g - 1)));
      // Resuming behind the closing tag keeps crs: names nested in the content from being taken as
      // settings of their own. For "Tone" closing at 100 the scan goes on at 111.
      pos = close + 7 + name.size();  // "</crs:" + name + ">"
    } else if (ascii_space(c)) {
      size_t i = ne;
      while (i < t.size() && ascii_space(t[i])) ++i;
      if (i >= t.size() || t[i] != '=') continue;
      ++i;
      while (i < t.size() && ascii_space(t[i])) ++i;
      if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) continue;
      // Only the quote character that opened the value ends it, so the other kind may appear
      // inside. Each kind has its own NextChar because one remembers a single character.
      const size_t end = (t[i] == '"' ? dquote : squote).from(i + 1);
      if (end == npos) continue;
      if (!out.contains(std::string(name)))
        out.emplace(std::string(name), crs::CrsVal(xmp::unescape(t.substr(i + 1, end - i - 1))));
    }
  }
  return out;
}

// Returns the first packet with both its outer tags. The search runs on raw bytes, and only the
// packet is converted to UTF-8.
std::optional<std::string> embedded_xmp(std::string_view bytes) {
  constexpr std::string_view kStart = "<x:xmpmeta";
  constexpr std::string_view kEnd = "</x:xmpmeta>";
  const size_t start = bytes.find(kStart);
  if (start == npos) return std::nullopt;
  const size_t end = bytes.find(kEnd, start);
  if (end == npos) return std::nullopt;
  return text::lossy_utf8(bytes.substr(start, end + kEnd.size() - start));
}

// The display name is read from the text apart from the settings map. A missing or empty name is
// left empty here, and import_preset_file then fills it from the file name.
std::optional<ImportedPreset> parse_lr_xmp_preset(std::string_view t) {
  const auto settings = crs_from_xmp(t);
  if (settings.empty()) return std::nullopt;
  std::string name;
  const size_t open = t.find("<crs:Name");
  if (open != npos) {
    const size_t close = t.find("</crs:Name>", open + 9);
    if (close != npos) {
      const auto items = list_items(t.substr(open, close - open));
      if (!items.empty() && !items.front().empty()) name = clean_name(items.front());
    }
  }
  return convert(std::move(name), settings);
}

// Reads the text twice: whole for the title, then from the settings assignment on for the
// adjustments.
std::optional<ImportedPreset> parse_lrtemplate_preset(std::string_view t) {
  const auto outer = crs::crs_from_lua(t);
  std::string name;
  if (auto title = crs::text(outer, "title")) name = clean_name(*title);
  size_t at = t.find("settings");
  while (at != npos) {
    // Skips the 8 letters of "settings" and any white space. Only an occurrence followed by '=' is
    // the assignment, so the word inside a title is passed over.
    size_t i = at + 8;
    while (i < t.size() && ascii_space(t[i])) ++i;
    if (i < t.size() && t[i] == '=') break;
    at = t.find("settings", at + 1);
  }
  if (at == npos) return std::nullopt;
  const auto settings = crs::crs_from_lua(t.substr(at));
  if (settings.empty()) return std::nullopt;
  return convert(std::move(name), settings);
}

Result<ImportedPreset, std::string> import_preset_file(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return err(std::move(bytes).error());
  const std::string file = path.filename().string();
  const auto ext = extension_of(file);
  std::optional<ImportedPreset> preset;
  // An absent extension equals neither string, so a file without one goes to the search for an
  // embedded packet.
  if (ext == "xmp") {
    preset = parse_lr_xmp_preset(text::lossy_utf8(*bytes));
  } else if (ext == "lrtemplate") {
    preset = parse_lrtemplate_preset(text::lossy_utf8(*bytes));
  } else if (auto packet = embedded_xmp(*bytes)) {
    preset = parse_lr_xmp_preset(*packet);
  }
  if (!preset) return err(std::string(kNoSettings));
  // The name is settled before the test below, because that error message quotes it.
  if (preset->name.empty())
    preset->name = file.empty() ? std::string(kDefaultName) : text::lossy_utf8(stem_of(file));
  if (!Recipe::is_edited(preset->recipe))
    return err("\xE2\x80\x9C" + preset->name + "\xE2\x80\x9D has no adjustments Quenlory can use.");
  return std::move(*preset);
}

}  // namespace quenlory::lightroom::presets
