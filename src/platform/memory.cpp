#include "platform/memory.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace tavo::platform {

namespace {

constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();
// Where the host tells nothing: a full conventional memory.
constexpr std::int64_t kFallback = 655360;

std::atomic<std::int64_t> g_set_figure{-1};

// A "Name:  value kB" line of a /proc file, in bytes; kUnknown when missing.
std::int64_t ProcFigure(const char* path, const char* name) {
  std::ifstream in(path);
  const std::size_t length = std::strlen(name);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, name) != 0 || line.size() <= length || line[length] != ':') continue;
    long long kb = 0;
    if (std::sscanf(line.c_str() + length + 1, "%lld", &kb) != 1) return kUnknown;
    return static_cast<std::int64_t>(kb) * 1024;
  }
  return kUnknown;
}

// What the machine can still give: the kernel's estimate of available memory.
std::int64_t AvailableMemory() {
  const std::int64_t available = ProcFigure("/proc/meminfo", "MemAvailable");
  if (available != kUnknown) return available;
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return kUnknown;
  return static_cast<std::int64_t>(si.freeram + si.bufferram) * si.mem_unit;
}

// What the control group the process runs in still allows (containers).
std::int64_t GroupRoom() {
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  if (!std::getline(self, line) || line.rfind("0::", 0) != 0) return kUnknown;
  const std::string dir = "/sys/fs/cgroup" + line.substr(3);
  std::ifstream max_file(dir + "/memory.max"), current_file(dir + "/memory.current");
  std::string max_text;
  long long current = 0;
  if (!(max_file >> max_text) || max_text == "max" || !(current_file >> current)) return kUnknown;
  long long max = 0;
  std::istringstream(max_text) >> max;
  return std::max<std::int64_t>(0, max - current);
}

// What the process's own limits still allow.
std::int64_t LimitRoom(int resource, const char* used_name) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const std::int64_t used = ProcFigure("/proc/self/status", used_name);
  const auto cap = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(kUnknown)));
  return used == kUnknown ? cap : std::max<std::int64_t>(0, cap - used);
}

std::int64_t HostLargestBlock() {
  std::int64_t figure = AvailableMemory();
  figure = std::min(figure, GroupRoom());
  figure = std::min(figure, LimitRoom(RLIMIT_AS, "VmSize"));
  figure = std::min(figure, LimitRoom(RLIMIT_DATA, "VmData"));
  return figure == kUnknown ? kFallback : figure;
}

}  // namespace

std::int64_t LargestFreeBlock() {
  std::int64_t set = g_set_figure.load(std::memory_order_relaxed);
  return set >= 0 ? set : HostLargestBlock();
}

std::int64_t FreeMemory() { return LargestFreeBlock(); }

void SetLargestFreeBlock(std::int64_t bytes) {
  g_set_figure.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
}

}  // namespace tavo::platform
