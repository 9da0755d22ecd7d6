// Model file transfers against a loopback server: resume, ignored ranges,
// short bodies, stalls, redirects, statuses, TLS, digests and a full disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "shell_helpers.h"
#include "ui/dialogs/models/downloads.h"
#include "ui/dialogs/models/model_fetch.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;
using test_shell::run;
using testing_server::Request;
using testing_server::Server;

// Gives each test a fresh folder with root, which the server serves, and models, where downloads
// land. The body is random, so a resume joined at the wrong offset changes the digest.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs apart. The full-disk test needs this, because it starts this
    // program again and the inner run sets up and deletes a folder of its own.
    dir = fs::temp_directory_path() / ("quenlory-fetch-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "models");
    run("head -c 200000 /dev/urandom > '" + (dir / "root" / "m.bin").string() + "'");
    // sha256sum prints the digest and then the file name, so the first 64 characters are the
    // digest. The expected value thus comes from a separate tool.
    digest = run("sha256sum '" + (dir / "root" / "m.bin").string() + "'").substr(0, 64);
    body = read_file(dir / "root" / "m.bin");
    file = ModelFile{"m.onnx", "r", "p", digest, "", body.size()};
  }
  void TearDown() override { fs::remove_all(dir); }

  Server& server() {
    // The server starts on first use, so tests that need no transfer run without one. Its request
    // log is what the tests count tries from.
    if (!srv) srv = std::make_unique<Server>(dir / "root", dir / "log.jsonl");
    return *srv;
  }
  fs::path models() const { return dir / "models"; }
  fs::path part() const { return models() / "m.onnx.part"; }
  fs::path final_path() const { return models() / "m.onnx"; }

  Result<void, std::string> fetch(const std::string& path, model_fetch::Limits limits = fast()) {
    model_fetch::HttpClient client(limits);
    std::atomic<bool> cancel{false};
    return model_fetch::fetch_file(client, models(), file, server().base() + path, cancel,
                                   [](uint64_t) {});
  }
  // Short limits let the failure cases go through all their tries quickly. Pauses between tries
  // are counted in pause_step, and idle is how long a transfer may go without data.
  static model_fetch::Limits fast() {
    model_fetch::Limits l;
    l.pause_step = std::chrono::milliseconds(1);
    l.idle = std::chrono::milliseconds(800);
    l.headers = std::chrono::milliseconds(3000);
    return l;
  }

  fs::path dir;
  std::string digest, body;
  ModelFile file;
  std::unique_ptr<Server> srv;
};

// Joins the Range headers in order of arrival, with "-" for a request that had none. A fresh try
// followed by one resume reads "-,bytes=5000-".
std::string ranges(const std::vector<Request>& rs) {
  std::string s;
  for (const Request& r : rs) s += (s.empty() ? "" : ",") + (r.range.empty() ? "-" : r.range);
  return s;
}

const std::string kGiveUp =
    "The model could not be downloaded. Check the internet connection and try again. (";

TEST_F(Fetch, TransfersAsATable) {
  // Four requests mean the first try and three retries. A damaged file is dropped, so each new try
  // starts without a range. A body cut at 5000 bytes is kept, and later tries ask from 5000 and
  // gain nothing. A part that is already complete is checked by digest first: a good one is used
  // with no request, which is why its address may answer 500, and a bad one is fetched again from
  // the start. The chain of three redirects plus the file also makes four requests, but in a
  // single try.
  struct Case {
    const char* name;
    std::string path;
    std::string part_before;  // empty: none
    bool wrong_digest;
    bool ok;
    std::string message;  // the text inside the parentheses, or a part of it
    bool part_after;
    int requests;  // -1: not checked
    std::string ranges;
  } cases[] = {
      {"whole file", "/range/m.bin", "", false, true, "", false, 1, "-"},
      {"resumed", "/range/m.bin", body.substr(0, 70000), false, true, "", false, 1, "bytes=70000-"},
      {"range ignored", "/norange/m.bin", body.substr(0, 70000), false, true, "", false, 1,
       "bytes=70000-"},
      {"part too long", "/range/m.bin", body + "xx", false, true, "", false, 1, "-"},
      {"part of the size", "/status/500", body, false, true, "", false, 0, ""},
      {"part of the size but damaged", "/range/m.bin", std::string(body.size(), 'z'), false, true,
       "", false, 1, "-"},
      {"wrong digest", "/range/m.bin", "", true, false, "The file arrived damaged.", false, 4,
       "-,-,-,-"},
      {"404", "/status/404", "", false, false, "The server answered 404.", false, 4, ""},
      {"cut short", "/short/5000/m.bin", "", false, false, "The connection was interrupted.", true,
       4, "-,bytes=5000-,bytes=5000-,bytes=5000-"},
      {"redirect chain", "/redirect/3/range/m.bin", "", false, true, "", false, 4, ""},
      {"redirect loop", "/loop", "", false, false, "redirect", false, -1, ""},
      {"redirect to file", "/tofile", "", false, false, "file", false, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with an empty models folder and no request log, so leftovers and counts from
    // the row before cannot leak in.
    fs::remove_all(models());
    fs::create_directories(models());
    fs::remove(dir / "log.jsonl");
    if (!c.part_before.empty()) std::ofstream(part(), std::ios::binary) << c.part_before;
    // Two digits can never equal a 64-digit digest, so a correct body is treated as damaged.
    file.sha256 = c.wrong_digest ? std::string_view("00") : std::string_view(digest);
    auto r = fetch(c.path);
    ASSERT_EQ(bool(r), c.ok) << (r ? "" : r.error());
    if (c.ok) {
      EXPECT_EQ(read_file(final_path()), body);
    } else {
      EXPECT_EQ(r.error().rfind(kGiveUp, 0), 0u) << r.error();
      EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
      EXPECT_FALSE(fs::exists(final_path()));
    }
    EXPECT_EQ(fs::exists(part()), c.part_after);
    const auto seen = server().requests();
    // The redirect loop is left uncounted, because the number of requests depends on how many hops
    // are followed before giving up.
    if (c.requests >= 0) {
      EXPECT_EQ(int(seen.size()), c.requests);
    }
    if (!c.ranges.empty()) {
      EXPECT_EQ(ranges(seen), c.ranges);
    }
  }
}

TEST_F(Fetch, SelfSignedServerIsRefused) {
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' 2>/dev/null");
  ASSERT_TRUE(fs::exists(cert));
  Server tls(dir / "root", dir / "tls.jsonl", cert, key);
  ASSERT_GT(tls.port(), 0);
  model_fetch::HttpClient client(fast());
  std::atomic<bool> cancel{false};
  auto r = model_fetch::fetch_file(client, models(), file, tls.base("https") + "/range/m.bin",
                                   cancel, [](uint64_t) {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(final_path()));
  EXPECT_TRUE(tls.requests().empty());  // no request got through the handshake
}

TEST_F(Fetch, RetriesPauseLongerEachTime) {
  model_fetch::Limits l = fast();
  // At 10 ms a step the pauses are 150, 300 and 450 ms, long enough to tell apart in the server's
  // log. Only lower bounds are checked, with 5 ms of slack, since a busy machine can stretch a
  // pause but not shorten it.
  l.pause_step = std::chrono::milliseconds(10);
  auto r = fetch("/flaky/3/503/m.bin", l);
  ASSERT_TRUE(r) << r.error();
  const auto seen = server().requests();
  ASSERT_EQ(seen.size(), 4u);
  // Pauses of 15, 30 and 45 steps.
  for (int k = 1; k <= 3; ++k) EXPECT_GE(seen[k].t - seen[k - 1].t, 0.15 * k - 0.005) << k;
}

TEST_F(Fetch, AStallEndsAtTheIdleLimitAndResumes) {
  model_fetch::Limits l = fast();
  l.idle = std::chrono::milliseconds(500);
  auto r = fetch("/stall/65536/m.bin", l);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kGiveUp + "The connection was interrupted.)");
  const auto seen = server().requests();
  ASSERT_EQ(seen.size(), 4u);
  // The 65536 bytes that came before the stall are kept, so the second try asks only for the rest.
  // The part also outlives the last failed try.
  EXPECT_EQ(seen[1].range, "bytes=65536-");
  EXPECT_TRUE(fs::exists(part()));
}

TEST_F(Fetch, CancelReachesAStalledTransfer) {
  model_fetch::HttpClient client;  // the real idle limit
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> got{0};
  // The flag is raised only after progress has been reported, so the cancel arrives during the
  // transfer and not before it.
  std::thread canceller([&] {
    while (got.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = model_fetch::fetch_file(client, models(), file, server().base() + "/stall/1000/m.bin",
                                   cancel, [&](uint64_t b) { got = b; });
  // Join before the first ASSERT. A failed ASSERT returns from the test, and destroying a thread
  // that can still be joined ends the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), model_fetch::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Fetch, CancelSeenAfterTheDigestKeepsTheFileAway) {
  std::ofstream(part(), std::ios::binary) << body;
  // The part is complete and its digest is right, so the flag alone can keep the file from its
  // final name. The part is deleted as well.
  std::atomic<bool> cancel{true};
  auto r = model_fetch::finish(part(), final_path(), digest, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, model_fetch::Fail::Kind::Cancelled);
  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(final_path()));
  EXPECT_EQ(*model_fetch::sha256_file(dir / "root" / "m.bin"), digest);
}

// No part means starting at 0, and 5 bytes of an expected 10 resume at 5. With only 4 expected the
// part is too long, so it is deleted and the transfer starts over.
TEST_F(Fetch, ResumeOffsets) {
  EXPECT_EQ(model_fetch::resume_from(part(), 10), 0u);
  std::ofstream(part()) << "12345";
  EXPECT_EQ(model_fetch::resume_from(part(), 10), 5u);
  EXPECT_EQ(model_fetch::resume_from(part(), 4), 0u);
  EXPECT_FALSE(fs::exists(part()));
}

TEST_F(Fetch, ModelsFolderThatCannotBeMade) {
  // A regular file stands where the parent folder should be, so the folder cannot be made whatever
  // the user's rights are. The error's prefix shows that the fetch stops there.
  std::ofstream(dir / "plain") << "x";
  model_fetch::HttpClient client(fast());
  std::atomic<bool> cancel{false};
  auto r = model_fetch::fetch_file(client, dir / "plain" / "models", file, "http://127.0.0.1:9/",
                                   cancel, [](uint64_t) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("The models folder could not be made: ", 0), 0u) << r.error();
}

// The inner half runs in a user and mount namespace over a small tmpfs.
TEST_F(Fetch, FullDiskStopsAtOnceAndKeepsThePart) {
  // The test runs itself a second time, and this variable tells the inner run from the outer one.
  // The inner run makes the fetch and its checks, then returns before it could start another copy.
  if (const char* inner = std::getenv("QUENLORY_FULL_DISK_DIR")) {
    model_fetch::HttpClient client(fast());
    std::atomic<bool> cancel{false};
    auto r = model_fetch::fetch_file(client, inner, file,
                                     std::string(std::getenv("QUENLORY_FULL_DISK_URL")), cancel,
                                     [](uint64_t) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), model_fetch::kDiskFull);
    EXPECT_TRUE(fs::exists(fs::path(inner) / "m.onnx.part"));
    EXPECT_FALSE(fs::exists(fs::path(inner) / "m.onnx"));
    return;
  }
  // Some systems and containers forbid these namespaces. Trying one first turns that into a skip
  // instead of a failure.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "user and mount namespaces are refused here";
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Mapping the user to root inside the namespace allows the mount. The 64k tmpfs is smaller than
  // the 200000-byte body, so the write must fail. exec replaces the shell with this program,
  // passed as $0, so the exit status is that of the inner test.
  const std::string cmd =
      "QUENLORY_FULL_DISK_DIR='" + small.string() + "' QUENLORY_FULL_DISK_URL='" + server().base() +
      "/range/m.bin' unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs " + small.string() +
      " && exec \"$0\" --gtest_filter=" + "Fetch.FullDiskStopsAtOnceAndKeepsThePart' '" + self +
      "' >" + (dir / "inner.txt").string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "inner.txt");
  // The outer run owns the server, so it does the counting. One request shows that a full disk is
  // not retried.
  EXPECT_EQ(server().requests().size(), 1u);
}

// Features through the manager with a tiny catalogue served from loopback.
class Manager : public Fetch {
 protected:
  void SetUp() override {
    Fetch::SetUp();
    run("head -c 300 /dev/urandom > '" + (dir / "root" / "a.bin").string() + "'");
    a_digest = run("sha256sum '" + (dir / "root" / "a.bin").string() + "'").substr(0, 64);
    files[0] = ModelFile{"a.onnx", "range", "a.bin", a_digest, "", 300};
    files[1] = ModelFile{"m.onnx", "range", "m.bin", digest, "", body.size()};
    stall[0] = ModelFile{"s.onnx", "x", "x", digest, "", body.size()};
    features[0] = ModelInfo{"pair", "Pair", "Two files", "MIT", files};
    features[1] = ModelInfo{"stall", "Stall", "Never ends", "MIT", stall};
  }
  void TearDown() override {
    // Waits up to 5 seconds for the worker to stop, so the folder is not deleted while it still
    // writes there.
    for (int i = 0; i < 500 && mgr && mgr->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Fetch::TearDown();
  }
  Downloads& manager() {
    if (!mgr) {
      DownloadConfig c;
      // The stall address is filled in after the catalogue is set. That works because the features
      // refer to the fixture's arrays and do not copy them.
      c.catalogue = features;
      // Stalled file addresses: "{host}/x/resolve/main/x" answers 404 unless given its own.
      stall[0].url = stall_url = server().base() + "/stall/1000/m.bin";
      c.host = server().base();
      c.limits = fast();
      mgr.emplace(c);
    }
    return *mgr;
  }
  // Waits until nothing is queued or downloading.
  void settle() {
    // Gives up after about 10 seconds, so a worker that hangs leads to a failed check and not to
    // an endless test.
    for (int i = 0; i < 1000 && manager().running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ModelState state(int i) { return manager().state(models(), features[i]); }

  std::string a_digest, stall_url;
  ModelFile files[2], stall[1];
  ModelInfo features[2];
  std::optional<Downloads> mgr;
};

TEST_F(Manager, QueuesOnceFetchesAndReadsReady) {
  // "{host}/range/resolve/main/a.bin" is served from root/resolve/main/a.bin.
  fs::create_directories(dir / "root" / "resolve" / "main");
  fs::copy(dir / "root" / "a.bin", dir / "root" / "resolve" / "main" / "a.bin");
  fs::copy(dir / "root" / "m.bin", dir / "root" / "resolve" / "main" / "m.bin");
  EXPECT_EQ(state(0).kind, ModelState::Kind::Missing);
  // The repeated id and the unknown one must add nothing: the two requests counted below are one
  // for each file of the pair.
  manager().download(models(), {"pair", "pair", "unknown"});
  settle();
  EXPECT_EQ(state(0).kind, ModelState::Kind::Ready) << state(0).message;
  EXPECT_EQ(server().requests().size(), 2u);
  // A ready feature queues nothing and starts no worker.
  manager().download(models(), {"pair"});
  EXPECT_FALSE(manager().running());
  // Remove deletes the files; a failure is kept until the next download.
  manager().remove(models(), "pair");
  EXPECT_EQ(state(0).kind, ModelState::Kind::Missing);
  // With the served copies gone the server answers 404, which gives a lasting failure whose
  // message can be read from the state.
  fs::remove_all(dir / "root" / "resolve");
  manager().download(models(), {"pair"});
  settle();
  const ModelState failed = state(0);
  EXPECT_EQ(failed.kind, ModelState::Kind::Failed);
  EXPECT_EQ(failed.message, kGiveUp + "The server answered 404.)");
}

TEST_F(Manager, RemoveStopsAStalledDownload) {
  manager().download(models(), {"stall"});
  for (int i = 0; i < 500 && !fs::exists(models() / "s.onnx.part"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The part file can exist before any progress is counted, so a second wait is needed before the
  // fraction is read. The server stalls after 1000 of 200000 bytes, which makes it 0.005.
  for (int i = 0; i < 500 && state(1).fraction == 0.0f; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const ModelState busy = state(1);
  EXPECT_EQ(busy.kind, ModelState::Kind::Downloading);
  EXPECT_NEAR(busy.fraction, 1000.0f / float(body.size()), 1e-4);
  manager().remove(models(), "stall");
  const auto start = std::chrono::steady_clock::now();
  settle();
  // Four tries that each run to the 800 ms idle limit take about 3.2 seconds, so ending within 3
  // points to the removal and not to the retries running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A download stopped by removal goes back to the plain starting state and is not reported as
  // failed.
  EXPECT_EQ(state(1), ModelState{});
  EXPECT_FALSE(fs::exists(models() / "s.onnx.part"));
}

}  // namespace
}  // namespace quenlory
