// Saving the metadata editor's texts to the selection: IPTC fields as
// changed, keywords merged per photo.
#include "ui/screens/library/photo_meta.h"

#include <algorithm>

#include "catalog/marks.h"
#include "ui/app/app.h"

namespace quenlory::photo_meta {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& k) {
  return std::find(list.begin(), list.end(), k) != list.end();
}

// The separator is the comma that the keyword field asks the user for, so the text can be parsed
// back into a list. An empty list gives an empty text.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& k : list) out += (out.empty() ? "" : ", ") + k;
  return out;
}

}  // namespace

// Applies the edit as a difference, so keywords that other photos have of their own survive. With
// own {a, b, x}, start {a, b} and edited {b, c}: a was removed by the user and is dropped, b and x
// stay, c is added, giving {b, x, c}.
std::vector<std::string> merge_keywords(const std::vector<std::string>& own,
                                        const std::vector<std::string>& start,
                                        const std::vector<std::string>& edited) {
  std::vector<std::string> out;
  for (const std::string& k : own)
    if (!(holds(start, k) && !holds(edited, k))) out.push_back(k);
  for (const std::string& k : edited)
    if (!holds(out, k)) out.push_back(k);
  return out;
}

MetaTexts start_texts(const Photo& photo) {
  return {photo.title, photo.caption, photo.creator, photo.copyright, joined(photo.keywords)};
}

void save_meta(QuenloryApp& app, const MetaTexts& start, const MetaTexts& edited) {
  if (!app.catalog) return;
  const std::vector<int64_t> targets = app.selection();
  // Copies of the listed photos in the selection, so each one's old values stay at hand while the
  // catalog is written.
  std::vector<Photo> acted;
  for (const Photo& p : app.photos)
    if (std::find(targets.begin(), targets.end(), p.id) != targets.end()) acted.push_back(p);
  const auto start_kw = iptc::parse_keywords(start.keywords);
  const auto edited_kw = iptc::parse_keywords(edited.keywords);
  // The parsed lists are compared, not the texts, so an edit that parses to the same keywords
  // writes nothing.
  if (start_kw != edited_kw)
    for (const Photo& p : acted)
      (void)app.catalog->set_keywords({p.id}, merge_keywords(p.keywords, start_kw, edited_kw));
  const bool t = start.title != edited.title, c = start.caption != edited.caption,
             cr = start.creator != edited.creator, co = start.copyright != edited.copyright;
  if (t || c || cr || co)
    for (const Photo& p : acted) {
      // A field the user left alone keeps each photo's own value; a changed one is given to all of
      // them.
      IptcFields f{t ? edited.title : p.title, c ? edited.caption : p.caption,
                   cr ? edited.creator : p.creator, co ? edited.copyright : p.copyright};
      (void)app.catalog->set_iptc({p.id}, f);
    }
  app.refresh_query();
}

}  // namespace quenlory::photo_meta
