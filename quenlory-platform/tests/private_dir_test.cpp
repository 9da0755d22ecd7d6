/*
 * Runs the private folder, exclusive creation and name reservation against real files. Each test
 * builds a TempEnv first, which points TMPDIR at a fresh folder and removes it at the end.
 */
#include "platform/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quenlory::platform {
namespace {

struct TempEnv {
  std::filesystem::path root;
  TempEnv() {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/qpd-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("TMPDIR", root.c_str(), 1);
    // With this variable set, private_dir could return the runtime folder and never reach TMPDIR.
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~TempEnv() {
    std::filesystem::remove_all(root);
    unsetenv("TMPDIR");
  }
};

TEST(PrivateDir, CreatesAClosedFolderAndRefusesOpenOrLinkedOnes) {
  TempEnv env;
  auto dir = private_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  struct stat st;
  ASSERT_EQ(lstat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The folder exists now, so mkdir gives EEXIST and the mode check has to refuse it.
  chmod(dir->c_str(), 0777);
  EXPECT_FALSE(private_dir().ok());
  // Frees the name for the link made below.
  std::filesystem::remove(*dir);

  std::filesystem::create_directory(env.root / "elsewhere");
  // The link's target is ours and 0700, so being a link is the only ground for refusal.
  chmod((env.root / "elsewhere").c_str(), 0700);
  std::filesystem::create_directory_symlink(env.root / "elsewhere", *dir);
  EXPECT_FALSE(private_dir().ok());
}

TEST(PrivateDir, ExclusiveCreateNeverReusesOrFollows) {
  TempEnv env;
  auto p = env.root / "f.pdf";
  auto fd = create_exclusive(p);
  ASSERT_TRUE(fd.ok()) << fd.error();
  close(*fd);
  EXPECT_FALSE(create_exclusive(p).ok());
  // The target does not exist; a create that followed the link would make it, which the last check
  // rules out.
  std::filesystem::create_symlink(env.root / "target", env.root / "link");
  EXPECT_FALSE(create_exclusive(env.root / "link").ok());
  EXPECT_FALSE(std::filesystem::exists(env.root / "target"));
}

}  // namespace
}  // namespace quenlory::platform

#include "platform/unique_path.h"

namespace quenlory::platform {
namespace {

TEST(UniquePath, TakesTheFirstFreeNameAndNeverAnExistingOne) {
  TempEnv env;
  std::filesystem::create_directory(env.root / "out");
  auto a = reserve_unique_path(env.root / "out", "a", "jpg");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->filename(), "a.jpg");
  auto b = reserve_unique_path(env.root / "out", "a", "jpg");
  EXPECT_EQ(b->filename(), "a-2.jpg");
  // A dangling link counts as a taken name, so n = 3 gives EEXIST and the next call returns
  // a-4.jpg.
  std::filesystem::create_symlink(env.root / "elsewhere", env.root / "out/a-3.jpg");
  EXPECT_EQ(reserve_unique_path(env.root / "out", "a", "jpg")->filename(), "a-4.jpg");
  EXPECT_FALSE(std::filesystem::exists(env.root / "elsewhere"));
  // A missing folder gives ENOENT, which ends the search at the first name.
  EXPECT_FALSE(reserve_unique_path(env.root / "missing", "a", "jpg").ok());
}

}  // namespace
}  // namespace quenlory::platform
