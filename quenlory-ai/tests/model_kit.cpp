// Temporary folders, program runs and tiny model files for the AI tests.
#include "model_kit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "codecs/still.h"

#include "codecs/decode.h"

// Supplies the AI tests with scratch folders, generated pictures, tiny models and single model
// runs. Models and ImageMagick pictures come from child processes started by run_program, which
// write a file that is then used or decoded. Failures there come back as false or as an empty
// LinearImage, so a test has to check the result or the picture's size before relying on it.
extern char** environ;

namespace quenlory::ai::test {

namespace fs = std::filesystem;

// The process id and a random number keep apart test programs running at once and several folders
// within one program.
TempDir::TempDir() {
  std::random_device rd;
  path = fs::temp_directory_path() /
         ("quenlory-ai-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(path);
}

TempDir::~TempDir() {
  // With an error code remove_all does not throw on a file system error, which in a destructor
  // would end the program.
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Gives the exit code, or -1 if the program cannot be started or waited for, or is ended by a
// signal. posix_spawn does not search PATH, so the first word must be a path to the program.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_model(const std::string& kind, const fs::path& out,
                const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(QUENLORY_SOURCE_DIR) + "/quenlory-ai/tests/tiny_models.py",
      kind, out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv) == 0;
}

// Splits at white space only and uses no shell: quotes are passed on as they are, and an argument
// cannot contain a space.
LinearImage magick_picture(const fs::path& dir, const std::string& args, const std::string& name) {
  std::vector<std::string> argv;
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  return magick_picture(dir, std::move(argv), name);
}

// The extension in name decides which format convert writes.
LinearImage magick_picture(const fs::path& dir, std::vector<std::string> args,
                           const std::string& name) {
  std::vector<std::string> argv = {"/usr/bin/convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back((dir / name).string());
  if (run_program(argv) != 0) return {};
  auto picture = still::decode_still(dir / name);
  return picture ? std::move(*picture) : LinearImage{};
}

// Unlike magick_picture this goes through the shell, so args may use quotes, but characters
// special to the shell must be escaped.
LinearImage magick(const fs::path& dir, const std::string& name, const std::string& args) {
  const fs::path out = dir / (name + ".png");
  if (run_program({"/bin/sh", "-c", "convert " + args + " '" + out.string() + "'"}) != 0) return {};
  auto decoded = decode_photo(out);
  return decoded ? std::move(decoded.value()) : LinearImage{};
}

// The folder need not exist: tests pass a missing one to get a runtime without models.
AiRuntime runtime_for(const fs::path& dir) {
  ensure_runtime();
  return AiRuntime::make(dir);
}

// The same seed gives the same values on each call.
std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

LinearImage flat_image(uint32_t w, uint32_t h, float r, float g, float b) {
  LinearImage img;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  // Sets the fourth value of each pixel to 1, since paint writes only the first three.
  img.pixels.assign(size_t(w) * h * 4, 1.0f);
  paint(img, 0, 0, w, h, r, g, b);
  return img;
}

// The ends are exclusive and must lie within the picture, as nothing is clipped.
void paint(LinearImage& img, size_t x0, size_t y0, size_t x1, size_t y1, float r, float g,
           float b) {
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = x0; x < x1; ++x) {
      float* p = &img.pixels[(y * img.width + x) * 4];
      p[0] = r, p[1] = g, p[2] = b;
    }
}

}  // namespace quenlory::ai::test

#include "ai/sessions.h"

namespace quenlory::ai::test {

// Opens a new session for each call and turns errors from opening and from running into plain
// text.
Result<std::vector<float>, std::string> run_cpu(const std::filesystem::path& model,
                                                const std::string& input,
                                                const std::vector<int64_t>& shape,
                                                const std::vector<float>& values) {
  ensure_runtime();
  auto s = sessions::open_session(model, 1, false);
  if (!s) return err(s.error().fmt());
  auto shared = std::make_shared<sessions::Guarded>();
  shared->session = std::move(s.value());
  auto out = sessions::run_named_input(shared, input, shape, values);
  if (!out) return err(out.error().fmt());
  return std::move(out->values);
}

}  // namespace quenlory::ai::test
