// A catalog filled by Catalog::import_files from pictures that ImageMagick
// writes (and exiftool tags) in the test's folder.
#pragma once

#include <algorithm>

#include "catalog/catalog.h"
#include "catalog_fixture.h"

namespace quenlory::test {

class LibraryTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    photos = dir / "photos";
    std::filesystem::create_directories(photos);
  }

  // A small picture "WxH" of one colour.
  std::filesystem::path picture(const std::string& name, const std::string& size = "64x48",
                                const std::string& color = "red") {
    const auto p = photos / name;
    std::filesystem::create_directories(p.parent_path());
    run("convert -size " + size + " xc:" + color + " " + sh_quote(p.string()));
    return p;
  }

  // Imports the files and gives their ids in the given order.
  std::vector<std::int64_t> import(const std::vector<std::filesystem::path>& files) {
    auto r = cat->import_files(files);
    EXPECT_TRUE(r) << r.error().text();
    return r ? r->added : std::vector<std::int64_t>{};
  }

  // Ids of a library query as "1 2 3", ascending.
  std::string ids_of(const PhotoQuery& query) {
    auto r = cat->query_photos(query);
    EXPECT_TRUE(r) << r.error().text();
    std::vector<std::int64_t> ids;
    if (r) {
      for (const auto& p : *r) ids.push_back(p.id);
    }
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (auto id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  }
  std::string ids_in(LibraryScope scope, std::string text = {}) {
    PhotoQuery query;
    query.scope = std::move(scope);
    query.text = std::move(text);
    query.expand_stacks = true;
    return ids_of(query);
  }

  std::filesystem::path photos;
};

}  // namespace quenlory::test
