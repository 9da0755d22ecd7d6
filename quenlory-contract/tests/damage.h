// Small deterministic damage to a text (changed, dropped and added bytes, and
// numbers pushed to the edges of the float ranges) for reader robustness tests.
#pragma once

#include <cstdint>
#include <string>

namespace quenlory::testing_damage {

class Damage {
 public:
  explicit Damage(std::uint32_t seed) : seed_(seed) {}

  // One to three changes to `text`.
  std::string operator()(std::string t) {
    static constexpr char kBytes[] = "0123456789-+.eE\"\\[]{},:ntfu \x01\xff";
    for (int k = 1 + next() % 3; k > 0; --k) {
      std::size_t at = next() % t.size();
      switch (next() % 4) {
        case 0:
          t[at] = kBytes[next() % (sizeof kBytes - 1)];
          break;
        case 1:
          t.erase(at, 1 + next() % 8);
          break;
        case 2:
          t.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]);
          break;
        default: {
          // An exponent after the next number's last digit.
          auto digit = [](char c) { return c >= '0' && c <= '9'; };
          while (at < t.size() && !(at > 0 && digit(t[at - 1]) && !digit(t[at]) && t[at] != '.'))
            ++at;
          const char* tokens[] = {"e39", "e-50", "e400", "e38", "e-300"};
          t.insert(at, tokens[next() % 5]);
        }
      }
      if (t.empty()) t = "{";
    }
    return t;
  }

 private:
  std::uint32_t next() { return seed_ = seed_ * 1664525u + 1013904223u; }
  std::uint32_t seed_;
};

}  // namespace quenlory::testing_damage
