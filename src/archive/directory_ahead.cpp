#include "archive/directory_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

#include "archive/packet_archive.h"
#include "platform/host_drive.h"
#include "platform/processors.h"
#include "platform/workers.h"

namespace tavo::archive {

struct DirectoryAhead::State {
  struct Entry {
    enum State { kWaiting, kReading, kRead, kNone } state = kWaiting;
    std::string name;
    Directory directory;
  };
  std::vector<Entry> entries;
  std::size_t bound = 0;
  std::size_t used_bytes = 0;
  std::size_t given = 0;
  std::size_t left = 0;  // entries not yet read or given up
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable read;
  std::map<std::string, std::size_t> by_key;  // host path -> entry
  // Last, so that the workers end before what they use goes.
  platform::Workers workers;

  // Reads one packet's directory as the archive reads it when it opens the
  // packet: its first header, then every header up to the EndMarker.
  static bool ReadOne(const std::string& name, Directory& directory) {
    PacketArchive reader;
    reader.OpenPacket(name, platform::DosFile::Mode::kRead);
    if (reader.ArchiveStatus != 0 || !reader.PacketStamp(directory.stamp)) return false;
    directory.first_header_pos = reader.FirstHeaderPos();
    Item item;
    while (reader.ReadItemHeader(item.header, item.data_pos)) directory.items.push_back(item);
    if (reader.ArchiveStatus != 0) return false;
    directory.end_pos = reader.ReadPosition();
    // Changed while it was read: what was read may mix two states.
    platform::DosFile::Stamp after;
    return reader.PacketStamp(after) && after == directory.stamp;
  }

  void Work() {
    for (std::size_t i; !workers.Stopping() && (i = next.fetch_add(1)) < entries.size();) {
      std::string key;
      {
        std::lock_guard<std::mutex> lock(mutex);
        entries[i].state = Entry::kReading;
      }
      Directory directory;
      bool ok = false;
      try {
        key = platform::HostPath(platform::CutDosPath(entries[i].name));
        {
          std::lock_guard<std::mutex> lock(mutex);
          by_key.emplace(key, i);
        }
        ok = ReadOne(entries[i].name, directory);
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      const std::size_t bytes = directory.items.size() * sizeof(Item);
      std::lock_guard<std::mutex> lock(mutex);
      if (ok && used_bytes + bytes <= bound) {
        used_bytes += bytes;
        entries[i].directory = std::move(directory);
        entries[i].state = Entry::kRead;
      } else {
        entries[i].state = Entry::kNone;
      }
      --left;
      read.notify_all();
    }
  }
};

DirectoryAhead::DirectoryAhead() = default;
DirectoryAhead::~DirectoryAhead() { End(); }

void DirectoryAhead::Start(std::vector<std::string> names, std::size_t bound_bytes) {
  End();
  if (names.empty()) return;
  auto ahead = std::make_unique<State>();
  ahead->entries.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) ahead->entries[i].name = std::move(names[i]);
  ahead->bound = bound_bytes;
  ahead->left = ahead->entries.size();
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(
      {platform::ProcessorCount(), kMaxDirectoryThreads, ahead->entries.size()}));
  // As many as could start; none: every packet is read when it is opened.
  if (ahead->workers.Start(workers, [a = ahead.get()](unsigned) { a->Work(); }) == 0) return;
  state_ = std::move(ahead);
}

void DirectoryAhead::Wait() {
  if (!state_) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->read.wait(lock, [&] { return state_->left == 0; });
}

void DirectoryAhead::End() {
  if (!state_) return;
  state_->workers.Join();
  state_.reset();
}

const DirectoryAhead::Directory* DirectoryAhead::Find(const std::string& key,
                                                      const platform::DosFile::Stamp& stamp,
                                                      std::int32_t first_header_pos) {
  if (!state_) return nullptr;
  State& a = *state_;
  std::unique_lock<std::mutex> lock(a.mutex);
  auto it = a.by_key.find(key);
  if (it == a.by_key.end()) return nullptr;  // not taken yet: read it there
  State::Entry& e = a.entries[it->second];
  // Being read: it comes sooner than reading it again.
  a.read.wait(lock, [&] { return e.state != State::Entry::kReading; });
  if (e.state != State::Entry::kRead || !(e.directory.stamp == stamp) ||
      e.directory.first_header_pos != first_header_pos)
    return nullptr;
  ++a.given;
  return &e.directory;
}

std::size_t DirectoryAhead::Used() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->given;
}

}  // namespace tavo::archive
