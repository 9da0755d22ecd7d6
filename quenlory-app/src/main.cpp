// Program entry of quenlory-solvane.
#include <cstdio>

int main() {
  std::fputs("Quenlory Vesmire 1.0.0\n", stdout);
  return 0;
}
