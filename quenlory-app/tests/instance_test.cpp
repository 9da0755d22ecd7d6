/*
 * Checks the hand-over between launches of the app inside one process: the first call for a
 * catalog listens on a socket, later calls pass it their files, and the test polls for what
 * arrived. The smaller tests pin the socket name and the splitting of messages that this exchange
 * rests on.
 */
#include "app/instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

namespace quenlory {
namespace {

TEST(Instance, SocketNameHashesTheCatalogTextAsTyped) {
  EXPECT_EQ(instance::fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(instance::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(instance::socket_name("cat.sqlite").size(), std::string("quenlory-.sock").size() + 16);
  // Both spellings lead to the same file, yet the names differ: the path is hashed without being
  // normalised.
  EXPECT_NE(instance::socket_name("./x/cat.sqlite"), instance::socket_name("x/cat.sqlite"));
}

TEST(Instance, SplitsMessageLines) {
  using V = std::vector<std::string>;
  // A carriage return before the newline is dropped, and a final newline adds no empty line; a
  // blank line in the middle is kept.
  EXPECT_EQ(instance::split_message("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(instance::split_message("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(instance::split_message(""), V{});
  EXPECT_EQ(instance::split_message("only"), V{"only"});
}

TEST(Instance, SecondLaunchHandsItsFilesToTheFirst) {
  char tmpl[] = "/tmp/qinst-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  auto keep_existing = [](const std::string& line) -> std::optional<std::filesystem::path> {
    if (line.ends_with(".jpg")) return std::filesystem::path(line);
    return std::nullopt;
  };
  const std::filesystem::path catalog = root / "catalog.sqlite";
  ASSERT_EQ(instance::hand_over_or_listen(catalog, {}, keep_existing), instance::Launch::Listening);
  // Clears a raise left from start-up, so the loop below waits for the second launch.
  instance::take_raise();
  ASSERT_EQ(instance::hand_over_or_listen(catalog, {"/p/a.jpg", "/p/skip.txt", "/p/b.jpg"},
                                          keep_existing),
            instance::Launch::HandedOver);
  std::vector<std::filesystem::path> got;
  for (int i = 0; i < 1000 && !instance::take_raise(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  got = instance::take_paths();
  EXPECT_EQ(got, (std::vector<std::filesystem::path>{"/p/a.jpg", "/p/b.jpg"}));

  // A launch without files only raises the window.
  ASSERT_EQ(instance::hand_over_or_listen(catalog, {}, keep_existing),
            instance::Launch::HandedOver);
  bool raised = false;
  // The result is kept in a variable because a later take_raise() need not report the same raise
  // again.
  for (int i = 0; i < 1000 && !(raised = instance::take_raise()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(raised);
  EXPECT_TRUE(instance::take_paths().empty());
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace quenlory
