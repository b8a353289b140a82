// Small measuring helpers the benchmarks share.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tavo::bench {

// A steady-clock span in seconds.
double Seconds(std::chrono::steady_clock::duration d);
// The middle value (the upper one of an even count); `v` must not be empty.
double Median(std::vector<double> v);
// The first `figures` load averages of /proc/loadavg (1, 5 and 15 minutes),
// separated by spaces.
std::string LoadAverage(int figures);

}  // namespace tavo::bench
