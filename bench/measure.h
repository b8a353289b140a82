// Small measuring helpers the benchmarks share.
#pragma once

#include <chrono>
#include <cstddef>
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

// Runs a program (found along PATH when its name has no "/") with its
// standard output going to /dev/null; its exit status, -1 when it did not
// exit.
int Spawn(const std::vector<std::string>& args);

// Copies a file by reading and writing pieces of `piece` bytes (at most
// 64 KB) into a new file, flushed to the disk when `flush`; the bytes copied.
std::size_t CopyByReadWrite(const std::string& from, const std::string& to, bool flush,
                            std::size_t piece = 65536);

}  // namespace tavo::bench
