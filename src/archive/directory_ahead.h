// Reading ahead: the directories of packets that will be changed later, read
// on worker threads while the caller goes on (while a window opens, say).
//
// Only reads: nothing is locked, written or kept open. A directory read ahead
// stands for the file it was read from as that file stood then, so the
// archive (PacketArchive::SetDirectoryAhead) takes it for a packet it opens
// later only when the open file has the same stamp (the same file, size,
// modification and status change times; platform::DosFile::Stamp) and the
// same first header; otherwise it reads the packet itself, as it would
// without this. A packet whose walk fails or that changes during it is not
// kept: the archive meets its failure itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/item_header.h"
#include "platform/dos_file.h"

namespace tavo::archive {

// At most this many threads read ahead.
inline constexpr std::size_t kMaxDirectoryThreads = 4;
// Directory bytes kept at most, by default.
inline constexpr std::size_t kDefaultDirectoryBytes = 64u << 20;

class DirectoryAhead {
 public:
  // One item as the walk over the packet's headers found it.
  struct Item {
    ItemHeader header;
    std::int32_t data_pos = 0;  // its packed data
  };
  struct Directory {
    platform::DosFile::Stamp stamp;
    std::int32_t first_header_pos = 0;
    std::int32_t end_pos = 0;  // the EndMarker
    std::vector<Item> items;
  };

  DirectoryAhead();
  // Waits for the workers.
  ~DirectoryAhead();
  DirectoryAhead(const DirectoryAhead&) = delete;
  DirectoryAhead& operator=(const DirectoryAhead&) = delete;

  // Worker threads read the directories of the packets `names` (as the
  // archive will be asked to open them), in that order, while the caller
  // goes on; directories beyond `bound_bytes` are not kept. Ends a run
  // before.
  void Start(std::vector<std::string> names, std::size_t bound_bytes = kDefaultDirectoryBytes);
  // Waits until every packet has been read (or given up).
  void Wait();
  // Waits for the workers and drops what they read.
  void End();

  // The directory read ahead for the packet under the host path `key`,
  // when it was read from a file that had `stamp` and `first_header_pos`
  // (waiting while a worker reads it); nullptr otherwise. It stays valid
  // until End.
  const Directory* Find(const std::string& key, const platform::DosFile::Stamp& stamp,
                        std::int32_t first_header_pos);
  // How many directories Find has given.
  std::size_t Used() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavo::archive
