#include "measure.h"

#include <algorithm>
#include <fstream>

namespace tavo::bench {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string LoadAverage(int figures) {
  std::ifstream in("/proc/loadavg");
  std::string all, one;
  for (int i = 0; i < figures && in >> one; ++i) all += (i > 0 ? " " : "") + one;
  return all;
}

}  // namespace tavo::bench
