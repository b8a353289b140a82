#include "platform/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

namespace tavo::platform {

namespace {

constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();
// Where the host tells nothing: a full conventional memory.
constexpr std::int64_t kFallback = 655360;

std::atomic<std::int64_t> g_set_figure{-1};

// The start of a small file (a /proc or /sys entry), "" when unreadable.
std::string ReadSmallFile(const char* path) {
  char buffer[8192];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::string(buffer, got);
}

// A "Name:  value kB" line of a /proc file, in bytes; kUnknown when missing.
std::int64_t ProcFigure(const char* path, const char* name) {
  const std::string text = ReadSmallFile(path);
  const std::string key = "\n" + std::string(name) + ":";
  const std::size_t at = ("\n" + text).find(key);
  if (at == std::string::npos) return kUnknown;
  long long kb = 0;
  if (std::sscanf(text.c_str() + at + key.size() - 1, "%lld", &kb) != 1) return kUnknown;
  return static_cast<std::int64_t>(kb) * 1024;
}

// What the machine can still give: the kernel's estimate of available memory.
std::int64_t AvailableMemory() {
  const std::int64_t available = ProcFigure("/proc/meminfo", "MemAvailable");
  if (available != kUnknown) return available;
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return kUnknown;
  return static_cast<std::int64_t>(si.freeram + si.bufferram) * si.mem_unit;
}

// The figure a small /sys file starts with; kUnknown when there is none
// ("max", unreadable).
std::int64_t FileFigure(const std::string& path) {
  long long value = 0;
  return std::sscanf(ReadSmallFile(path.c_str()).c_str(), "%lld", &value) == 1 ? value : kUnknown;
}

// What the control group the process runs in still allows (containers):
// memory.max of the unified hierarchy, or the memory controller's limit.
std::int64_t GroupRoom() {
  const std::string self = "\n" + ReadSmallFile("/proc/self/cgroup");
  const auto path_after = [&](const std::string& key) -> std::string {
    const std::size_t at = self.find(key);
    if (at == std::string::npos) return "-";
    const std::size_t from = at + key.size();
    return self.substr(from, self.find('\n', from) - from);
  };
  std::int64_t limit = kUnknown, used = kUnknown;
  if (const std::string v2 = path_after("\n0::"); v2 != "-") {
    limit = FileFigure("/sys/fs/cgroup" + v2 + "/memory.max");
    used = FileFigure("/sys/fs/cgroup" + v2 + "/memory.current");
  }
  if (limit == kUnknown) {
    if (const std::string v1 = path_after(":memory:"); v1 != "-") {
      limit = FileFigure("/sys/fs/cgroup/memory" + v1 + "/memory.limit_in_bytes");
      used = FileFigure("/sys/fs/cgroup/memory" + v1 + "/memory.usage_in_bytes");
    }
  }
  if (limit == kUnknown || used == kUnknown) return kUnknown;
  return std::max<std::int64_t>(0, limit - used);
}

// What the process's own limit still allows.
std::int64_t LimitRoom(const struct rlimit& limit, const char* used_name) {
  if (limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const std::int64_t used = ProcFigure("/proc/self/status", used_name);
  const auto cap =
      static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(kUnknown)));
  return used == kUnknown ? cap : std::max<std::int64_t>(0, cap - used);
}

// The process's limits on its address space and its data.
struct Limits {
  struct rlimit as {
    RLIM_INFINITY, RLIM_INFINITY
  };
  struct rlimit data {
    RLIM_INFINITY, RLIM_INFINITY
  };
};

Limits CurrentLimits() {
  Limits limits;
  if (::getrlimit(RLIMIT_AS, &limits.as) != 0) limits.as = {RLIM_INFINITY, RLIM_INFINITY};
  if (::getrlimit(RLIMIT_DATA, &limits.data) != 0) limits.data = {RLIM_INFINITY, RLIM_INFINITY};
  return limits;
}

std::int64_t HostLargestBlock(const Limits& limits) {
  std::int64_t figure = AvailableMemory();
  figure = std::min(figure, GroupRoom());
  figure = std::min(figure, LimitRoom(limits.as, "VmSize"));
  figure = std::min(figure, LimitRoom(limits.data, "VmData"));
  return figure == kUnknown ? kFallback : figure;
}

// The host's figure takes reading several /proc and /sys files, and the
// system asks for it before each buffer it takes (every item it unpacks,
// every rewrite, every string it keeps on the heap): a figure read less than
// kFigureLife ago is given again, as long as the process's limits are those
// it was read under (a changed limit is seen at once). Within that time the
// figure may lag behind the memory the host gives out, as any figure that the
// next instant can change does. The entry is written by one thread at a time
// (a sequence count, odd while written, lets readers tell a whole entry from
// one being written); threads that find it busy read the host themselves.
constexpr std::chrono::nanoseconds kFigureLife = std::chrono::milliseconds(50);

struct FigureCache {
  std::atomic<std::uint64_t> sequence{0};
  std::atomic<std::int64_t> read_at{0};  // steady clock, in nanoseconds; 0: never read
  std::atomic<std::uint64_t> as_limit{0};
  std::atomic<std::uint64_t> data_limit{0};
  std::atomic<std::int64_t> figure{0};
};
FigureCache g_cache;

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CachedFigure(const Limits& limits, std::int64_t now, std::int64_t& figure) {
  const std::uint64_t before = g_cache.sequence.load();
  if (before % 2 != 0) return false;
  const std::int64_t read_at = g_cache.read_at.load();
  const bool fits = read_at != 0 && now - read_at < kFigureLife.count() && now >= read_at &&
                    g_cache.as_limit.load() == limits.as.rlim_cur &&
                    g_cache.data_limit.load() == limits.data.rlim_cur;
  figure = g_cache.figure.load();
  return fits && g_cache.sequence.load() == before;
}

void KeepFigure(const Limits& limits, std::int64_t read_at, std::int64_t figure) {
  std::uint64_t even = g_cache.sequence.load();
  if (even % 2 != 0 || !g_cache.sequence.compare_exchange_strong(even, even + 1)) return;
  g_cache.read_at.store(read_at);
  g_cache.as_limit.store(limits.as.rlim_cur);
  g_cache.data_limit.store(limits.data.rlim_cur);
  g_cache.figure.store(figure);
  g_cache.sequence.store(even + 2);
}

}  // namespace

std::int64_t LargestFreeBlock() {
  std::int64_t set = g_set_figure.load(std::memory_order_relaxed);
  if (set >= 0) return set;
  const Limits limits = CurrentLimits();
  const std::int64_t now = SteadyNow();
  std::int64_t figure = 0;
  if (CachedFigure(limits, now, figure)) return figure;
  figure = HostLargestBlock(limits);
  KeepFigure(limits, now, figure);
  return figure;
}

std::int64_t FreeMemory() { return LargestFreeBlock(); }

void UseHeapForOneRun() {
#if defined(M_TOP_PAD) && defined(M_TRIM_THRESHOLD)
  mallopt(M_TOP_PAD, 4 << 20);
  // The heap's top is handed back only beyond this much free memory.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void SetLargestFreeBlock(std::int64_t bytes) {
  g_set_figure.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
}

}  // namespace tavo::platform
