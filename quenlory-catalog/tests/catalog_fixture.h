// A test with a fresh catalog file in its temporary folder.
#pragma once

#include "catalog/catalog.h"
#include "test_util.h"

namespace quenlory::test {

class CatalogTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    file = dir / "catalog.sqlite";
    auto c = Catalog::open(file);
    ASSERT_TRUE(c) << c.error().text();
    cat.emplace(std::move(c).value());
  }
  std::string q(const std::string& sql) { return sqlite(file, sql); }

  std::filesystem::path file;
  std::optional<Catalog> cat;
};

}  // namespace quenlory::test
