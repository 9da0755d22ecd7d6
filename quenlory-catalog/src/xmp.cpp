// XMP sidecar reader and in-place writer: plain substring scanners over the
// text, never an XML tree, so other programs' bytes stay as they were.
#include "catalog/xmp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text_util.h"

namespace quenlory::xmp {

namespace {

// merge_xmp removes each of these in both attribute and element form before it writes new values.
// A property written there but missing here would pile up with every save.
constexpr std::string_view kManaged[] = {"xmp:Rating", "xmp:Label",      "xmpDM:pick",
                                         "dc:title",   "dc:description", "dc:creator",
                                         "dc:rights",  "dc:subject",     "lr:hierarchicalSubject"};

// merge_xmp declares the prefix if the text has no declaration for it yet.
struct Namespace {
  std::string_view prefix;
  std::string_view uri;
};
constexpr Namespace kNamespaces[] = {
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"lr", "http://ns.adobe.com/lightroom/1.0/"},
};

// Starting text when there is no sidecar or it is blank. merge_xmp opens the self-closing
// Description to put its elements inside.
constexpr std::string_view kNewBody =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";
// write_sidecar adds this header and the trailer together, and only to text without a packet
// marker.
constexpr std::string_view kHeader =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kTrailer = "\n<?xpacket end=\"w\"?>";

// Both messages leave merge_xmp before write_sidecar has touched the file.
constexpr std::string_view kUnknown =
    "The XMP file has an unknown structure, so it was left as it is.";
constexpr std::string_view kCutOff = "The XMP file is cut off, so it was left as it is.";

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The ">" that ends a start tag beginning at `from`, skipping quoted values.
size_t tag_close(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The search goes on after the inserted text, so turning "&" into "&amp;" does not match its own
// result again. The text to find must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Escapes the values itself, so callers pass plain text. Without values it returns nothing, which
// is how a cleared field disappears from the file. The leading line break and indent are what
// merge_xmp strips again on the next save.
std::string property_block(std::string_view name, std::string_view container,
                           const std::vector<std::string>& values) {
  if (values.empty()) return {};
  std::string out = "\n   <" + std::string(name) + ">\n    <rdf:" + std::string(container) + ">";
  for (const auto& v : values) {
    out += "\n     <rdf:li";
    if (container == "Alt") out += " xml:lang=\"x-default\"";
    out += ">" + escape(v) + "</rdf:li>";
  }
  out += "\n    </rdf:" + std::string(container) + ">\n   </" + std::string(name) + ">";
  return out;
}

// Turns an empty field into no values, so that property_block writes nothing for it.
std::vector<std::string> one(const std::string& v) {
  return v.empty() ? std::vector<std::string>{} : std::vector<std::string>{v};
}

// An absent property and an empty one both give an empty string.
std::string first_value(std::string_view text, std::string_view name) {
  auto v = property_values(text, name);
  return v && !v->empty() ? v->front() : std::string();
}

// A whole decimal number with an optional sign.
template <typename T>
std::optional<T> parse_number(std::string_view s) {
  // from_chars takes a minus sign but not a plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number has to use up the whole text: "3 stars" gives nothing, and neither does "1.5" when
  // an integer is wanted.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Ignores case for ASCII letters only.
bool contains_ci(const std::vector<std::string>& list, std::string_view s) {
  const auto low = text::ascii_lower(s);
  for (const auto& e : list) {
    if (text::ascii_lower(e) == low) return true;
  }
  return false;
}

// Keeps empty parts, so "a||b" gives "a", "" and "b"; text without a bar comes back as one part.
std::vector<std::string> split_bar(std::string_view s) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const auto at = s.find('|', from);
    parts.emplace_back(
        s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

// Replaces the extension instead of appending one, so a.jpg and a.cr2 share a.xmp.
std::filesystem::path sidecar_path(const std::filesystem::path& photo) {
  auto p = photo;
  return p.replace_extension("xmp");
}

// The match covers the white space before the name up to and including the closing quote, so
// erasing that range leaves no gap in the tag. The value comes back unescaped.
std::optional<AttributeMatch> find_attribute(std::string_view text, std::string_view name) {
  const std::string needle = std::string(name) + "=";
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    const size_t q = at + needle.size();
    // White space must come before the name, otherwise the tail of a longer name would match.
    // Either kind of quote is accepted, right after the equals sign.
    if (at == 0 || !ascii_space(text[at - 1]) || q >= text.size() ||
        (text[q] != '"' && text[q] != '\'')) {
      continue;
    }
    const size_t close = text.find(text[q], q + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return AttributeMatch{at - text::space_run_before(text, at), close + 1,
                          unescape(text.substr(q + 1, close - q - 1))};
  }
  return std::nullopt;
}

// Returns offsets into text: the "<", the position after the start tag, and the position after the
// closing tag. A start tag without its end, or an element without its closing tag, gives nothing.
std::optional<ElementMatch> find_element(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name);
  size_t at = text.find(open);
  while (at != std::string_view::npos) {
    const size_t next = at + open.size();
    // The name must end here, or a search for one property would stop at another whose name merely
    // begins the same way.
    if (next >= text.size() || ascii_space(text[next]) || text[next] == '/' || text[next] == '>') {
      break;
    }
    at = text.find(open, at + 1);
  }
  if (at == std::string_view::npos) return std::nullopt;
  const size_t gt = tag_close(text, at + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  // A self-closing element has no content, so the end of its start tag is also its end.
  if (text[gt - 1] == '/') return ElementMatch{at, gt + 1, gt + 1};
  const std::string closing = "</" + std::string(name) + ">";
  const size_t end = text.find(closing, gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return ElementMatch{at, gt + 1, end + closing.size()};
}

// Reads the three ways a property may be stored: as an attribute, as a list of rdf:li items, or as
// plain element text. The attribute wins. No result means that the property is absent, an empty
// element gives one empty string, and a list without filled items gives an empty vector.
std::optional<std::vector<std::string>> property_values(std::string_view text,
                                                        std::string_view name) {
  if (auto a = find_attribute(text, name)) return std::vector<std::string>{std::move(a->value)};
  auto e = find_element(text, name);
  if (!e) return std::nullopt;
  const std::string_view el = text.substr(e->start, e->end - e->start);
  std::vector<std::string> values;
  if (el.find("<rdf:li") != std::string_view::npos) {
    size_t pos = 0;
    while ((pos = el.find("<rdf:li", pos)) != std::string_view::npos) {
      const size_t gt = el.find('>', pos);
      if (gt == std::string_view::npos) break;
      // A self-closing item has no value and no closing tag, so searching for one would run into
      // the next item.
      if (el[gt - 1] == '/') {
        pos = gt + 1;
        continue;
      }
      const size_t close = el.find("</rdf:li>", gt + 1);
      if (close == std::string_view::npos) break;
      auto v = unescape(text::trim(el.substr(gt + 1, close - gt - 1)));
      if (!v.empty()) values.push_back(std::move(v));
      // 9 is the length of "</rdf:li>".
      pos = close + 9;
    }
  } else {
    // tag_end is an offset into text, so the start is subtracted to get an offset into el.
    const size_t inner = e->tag_end - e->start;
    const size_t last = el.rfind("</");
    // Fails for a self-closing element, which has no closing tag after its content start and so
    // counts as one empty value.
    if (last != std::string_view::npos && last >= inner) {
      values.push_back(unescape(text::trim(el.substr(inner, last - inner))));
    } else {
      values.emplace_back();
    }
  }
  return values;
}

// The ampersand goes first; later it would hit the ones just added and turn "&lt;" into
// "&amp;lt;". Double quotes are escaped because merge_xmp puts attribute values in them.
std::string escape(std::string_view s) {
  std::string out(s);
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

// Mirror of escape, so the ampersand goes last: "&amp;lt;" has to become the text "&lt;" and not
// "<".
std::string unescape(std::string_view s) {
  std::string out(s);
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&amp;", "&");
  return out;
}

// Turns sidecar text into fields. Absent or unreadable properties do not fail; the field concerned
// stays empty or at its default.
XmpSidecar parse_xmp(std::string_view text) {
  XmpSidecar s;
  // Read as a decimal, so "4.0" works and 3.5 rounds to 4. Values are held to 0 to 5, and a
  // negative one gives rating 0 plus the reject flag. NaN is kept out because converting it to an
  // integer is undefined.
  const double r = parse_number<double>(text::trim(first_value(text, "xmp:Rating"))).value_or(0.0);
  if (!std::isnan(r)) s.rating = static_cast<std::uint8_t>(std::clamp(std::round(r), 0.0, 5.0));
  if (r < 0) s.flag = "reject";
  // An explicit pick value overrides the flag taken from the rating: rating -1 with pick 0 ends as
  // "none".
  if (auto pick = parse_number<std::int32_t>(text::trim(first_value(text, "xmpDM:pick")))) {
    s.flag = *pick < 0 ? "reject" : *pick == 0 ? "none" : "pick";
  }
  const auto label = text::to_lower(first_value(text, "xmp:Label"));
  // Label text other than these five colours, compared in lower case, leaves the label unset.
  for (std::string_view colour : {"red", "yellow", "green", "blue", "purple"}) {
    if (label == colour) s.label = label;
  }
  s.title = first_value(text, "dc:title");
  s.caption = first_value(text, "dc:description");
  s.copyright = first_value(text, "dc:rights");
  // Several creators become one text joined by ", ", which merge_xmp writes back as a single item.
  if (auto creators = property_values(text, "dc:creator")) {
    for (const auto& c : *creators) {
      if (!s.creator.empty()) s.creator += ", ";
      s.creator += c;
    }
  }
  const auto subjects = property_values(text, "dc:subject").value_or(std::vector<std::string>{});
  const auto hier =
      property_values(text, "lr:hierarchicalSubject").value_or(std::vector<std::string>{});
  // levels holds every part of the entries with a bar, flat_hier the entries without one. Together
  // they tell whether a subject is just a level of some path or a keyword in its own right.
  std::vector<std::string> levels, flat_hier;
  for (const auto& h : hier) {
    const auto low = text::to_lower(h);
    if (low.find('|') != std::string::npos) {
      for (auto& part : split_bar(low)) levels.push_back(std::move(part));
    } else {
      flat_hier.push_back(low);
    }
  }
  // The first spelling wins; later ones that differ only in ASCII case are dropped.
  auto add = [&](const std::string& k) {
    if (!contains_ci(s.keywords, k)) s.keywords.push_back(k);
  };
  for (const auto& subject : subjects) {
    const auto low = text::to_lower(subject);
    const bool is_level = std::find(levels.begin(), levels.end(), low) != levels.end();
    const bool is_flat = std::find(flat_hier.begin(), flat_hier.end(), low) != flat_hier.end();
    // With subjects animal, dog and beach and the path "animal|dog", the keywords become beach and
    // "animal|dog". If dog is also listed on its own among the hierarchical entries, it is kept
    // too.
    if (is_level && !is_flat) continue;
    add(subject);
  }
  for (const auto& h : hier) {
    if (h.find('|') != std::string::npos) add(h);
  }
  return s;
}

namespace {

// On failure returns nothing and puts the errno value into error.
std::optional<std::string> read_all(const std::filesystem::path& p, int& error) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) {
    error = errno;
    return std::nullopt;
  }
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  const bool bad = std::ferror(f);
  // Taken before fclose, which may change errno. EIO steps in so that a failed read does not
  // report 0.
  error = bad ? (errno ? errno : EIO) : 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return s;
}

}  // namespace

// A missing, unreadable or non-UTF-8 sidecar gives no result and no reason. write_sidecar reports
// such problems instead, because it is about to replace the file.
std::optional<XmpSidecar> read_sidecar(const std::filesystem::path& photo) {
  int error = 0;
  const auto text = read_all(sidecar_path(photo), error);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return parse_xmp(*text);
}

// Removes all managed properties from the text, then writes the fields into the first
// rdf:Description. Everything else keeps its bytes, apart from leading byte order marks. Text
// without a usable Description returns an error.
Result<std::string, std::string> merge_xmp(std::optional<std::string_view> existing,
                                           const XmpSidecar& fields) {
  std::string_view base =
      existing && !text::trim(*existing).empty() ? *existing : std::string_view(kNewBody);
  while (base.starts_with("\xEF\xBB\xBF")) base.remove_prefix(3);
  std::string t(base);

  // Loops until nothing is found, since a property may occur several times or in both forms. A
  // leftover attribute would win over the new element when the file is read again.
  for (auto name : kManaged) {
    while (auto a = find_attribute(t, name)) t.erase(a->start, a->end - a->start);
    while (auto e = find_element(t, name)) {
      size_t start = e->start;
      // Takes the white space before the element along; otherwise each save would leave more blank
      // lines behind.
      while (start > 0 && (t[start - 1] == ' ' || t[start - 1] == '\t' || t[start - 1] == '\r' ||
                           t[start - 1] == '\n')) {
        --start;
      }
      t.erase(start, e->end - start);
    }
  }

  // Searched after the removals, because those shift the offsets.
  const size_t desc = t.find("<rdf:Description");
  if (desc == std::string::npos) return err(std::string(kUnknown));
  // 16 is the length of "<rdf:Description".
  size_t gt = tag_close(t, desc + 16);
  if (gt == std::string::npos) return err(std::string(kCutOff));
  // Opens a self-closing tag by replacing "/>" with ">" and a closing tag. The ">" now sits one
  // place earlier, so gt moves with it.
  if (t[gt - 1] == '/') {
    t.replace(gt - 1, 2, ">\n  </rdf:Description>");
    gt -= 1;
  }

  std::string attrs;
  for (const auto& ns : kNamespaces) {
    const std::string decl = "xmlns:" + std::string(ns.prefix) + "=";
    if (t.find(decl) == std::string::npos)
      attrs += "\n   " + decl + "\"" + std::string(ns.uri) + "\"";
  }
  // The rating is written even when it is 0, whereas an empty label is left out. A rejected photo
  // is marked through the pick value, not through a negative rating.
  attrs += "\n   xmp:Rating=\"" + std::to_string(std::min<int>(fields.rating, 5)) + "\"";
  if (!fields.label.empty())
    attrs += "\n   xmp:Label=\"" + escape(text::upper_first(fields.label)) + "\"";
  if (fields.flag == "pick") attrs += "\n   xmpDM:pick=\"1\"";
  if (fields.flag == "none") attrs += "\n   xmpDM:pick=\"0\"";
  if (fields.flag == "reject") attrs += "\n   xmpDM:pick=\"-1\"";

  // Flat list of every level without exact repeats: "animal|dog" and "animal|cat" give animal, dog
  // and cat. parse_xmp drops these levels again when it reads the hierarchical list.
  std::vector<std::string> subject;
  bool hierarchical = false;
  for (const auto& k : fields.keywords) {
    hierarchical = hierarchical || k.find('|') != std::string::npos;
    for (auto& part : split_bar(k)) {
      if (std::find(subject.begin(), subject.end(), part) == subject.end()) {
        subject.push_back(std::move(part));
      }
    }
  }
  std::string elements = property_block("dc:title", "Alt", one(fields.title)) +
                         property_block("dc:description", "Alt", one(fields.caption)) +
                         property_block("dc:creator", "Seq", one(fields.creator)) +
                         property_block("dc:rights", "Alt", one(fields.copyright)) +
                         property_block("dc:subject", "Bag", subject);
  // Writes the full list, flat keywords included. That is how parse_xmp can tell a flat keyword
  // from a level of the same name.
  if (hierarchical) elements += property_block("lr:hierarchicalSubject", "Bag", fields.keywords);

  // Attributes go before the ">" and elements right after it, ahead of whatever the Description
  // already held.
  return t.substr(0, gt) + attrs + ">" + elements + t.substr(gt + 1);
}

namespace {

std::string errno_text(const std::filesystem::path& p, int e) {
  return p.string() + ": " + std::strerror(e);
}

// Writes `data` to a fresh file beside `target` and renames it over it.
Result<void, std::string> replace_file(const std::filesystem::path& target, std::string_view data,
                                       std::optional<mode_t> mode) {
  // Shared by all calls in the process, so with the process id it keeps parallel writers from
  // picking the same temporary name.
  static std::atomic<unsigned> counter{0};
  const auto dir = target.parent_path();
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    tmp = dir / ("." + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                 std::to_string(counter++) + "-" + std::to_string(tick % 100000) + ".tmp");
    // O_EXCL refuses an existing file, so a taken name leads to another attempt; other errors end
    // the call at once.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return err(errno_text(target, errno));
  }
  if (fd < 0) return err(errno_text(target, EEXIST));
  // Takes the error number as an argument, so it is captured before close and unlink can change
  // errno.
  auto fail = [&](int e) -> Result<void, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err(errno_text(target, e));
  };
  // open applies the umask, so the old file's mode has to be set explicitly. Without a mode the
  // new file keeps what the umask allows.
  if (mode && ::fchmod(fd, *mode) != 0) return fail(errno);
  // write may accept only part of the data, so the loop continues from done and retries after a
  // signal.
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so the target name is not switched to data that has yet to reach
  // the disk.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return err(errno_text(target, errno));
  }
  // Both names are in one directory, so the rename swaps the file in a single step and readers see
  // either the old or the new content.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // Saved because unlink may overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return err(errno_text(target, e));
  }
  return {};
}

}  // namespace

// Reads the present sidecar, merges the fields into it and replaces the file. Only a file that
// does not exist counts as a fresh start; any other failure to look at or read it stops here, so
// foreign content is not overwritten by a new body.
Result<void, std::string> write_sidecar(const std::filesystem::path& photo,
                                        const XmpSidecar& fields) {
  const auto path = sidecar_path(photo);
  std::optional<std::string> existing;
  std::optional<mode_t> mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    int error = 0;
    existing = read_all(path, error);
    if (!existing) return err(errno_text(path, error));
    if (!text::is_valid_utf8(*existing))
      return err(path.string() + ": stream did not contain valid UTF-8");
    // Carried over to the replacement, which would otherwise get default permissions.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return err(errno_text(path, errno));
  }
  auto merged =
      merge_xmp(existing ? std::optional<std::string_view>(*existing) : std::nullopt, fields);
  if (!merged) return err(std::move(merged).error());
  std::string out = std::move(merged).value();
  // Text that already has a packet marker keeps its own wrapper. Trimming lets the header and
  // trailer, which bring their own line breaks, sit directly around the body.
  if (out.find("<?xpacket") == std::string::npos) {
    out = std::string(kHeader) + std::string(text::trim(out)) + std::string(kTrailer);
  }
  return replace_file(path, out, mode);
}

}  // namespace quenlory::xmp
