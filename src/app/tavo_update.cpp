// tavo-update: the update installer, run with its release appended behind it.
#include <cstdio>

int main() {
  std::fprintf(stderr, "tavo-update: the installer is not built yet\n");
  return 1;
}
