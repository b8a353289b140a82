// Batched rewrites across packets: the changes of many adds and deletes held
// per packet and written in one rewrite of each packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/item_header.h"
#include "platform/file_lock.h"

namespace tavo::archive {

// Held packed bytes above which a batch commits every packet it holds.
inline constexpr std::size_t kDefaultBatchBytes = 64u << 20;
// How many held packets are written at the same time.
inline constexpr std::size_t kMaxCommitThreads = 8;

class PacketArchive;

// While the owner has handed it to an archive (PacketArchive::SetBatch),
// AddFiles, AddFileList, DeleteItems, DeleteItem and WriteTrailer do not
// rewrite the packet: its changed directory is held here, with the new items'
// packed bytes, and the packet on disk stays as it was. Reads of a packet with
// held changes (ReadDirectory and its sorted form, ReadTrailer) answer as the
// changed packet would. A packet's held changes reach the disk in one rewrite
// (the same bytes as one rewrite per change would have left) when it is
// committed, when the held bytes pass the bound (every held packet is then
// committed), and at End. Each commit is a rewrite like any other: at every
// instant the packet is whole under its name, as it was or as it becomes; a
// packet left without items is removed.
//
// The commits are written by writer threads (up to kMaxCommitThreads, the
// caller's among them when it waits): a packet handed on with SendPackets is
// written as soon as a writer is free, while the caller goes on; each writer
// takes the next packet when it has written one. A packet's lock goes with
// it to its writer and is let go once it is written.
class PacketBatch {
 public:
  explicit PacketBatch(std::size_t bound_bytes = kDefaultBatchBytes);
  // Writes what was handed on and not yet written.
  ~PacketBatch();
  PacketBatch(const PacketBatch&) = delete;
  PacketBatch& operator=(const PacketBatch&) = delete;

  // Hands the changes held for the packets `names` on to the writers and
  // returns at once: from here the batch no longer holds them. A failure is
  // answered by a later TakeFailure or End.
  void SendPackets(PacketArchive& archive, const std::vector<std::string>& names);
  // Without waiting: 0 when no packet handed on has failed so far, else the
  // first failure's status, also set in `archive` with the packet and the
  // reason (answered once; the others are dropped, as in a commit).
  std::uint16_t TakeFailure(PacketArchive& archive);
  // Commits every held packet, waits for every packet handed on, and takes
  // the batch back from `archive`. Its status: 0, or the first failure
  // (every other packet is still committed).
  void End(PacketArchive& archive);
  // True when changes are held for the packet that `name` (as given to the
  // archive before) named.
  bool Holds(const std::string& name) const;

  // Numbered steps, for a caller that makes its changes ahead of showing
  // them (the installer's items): the changes made while step n is set
  // (n > 0) belong to it, and may be taken back while it is not yet shown.
  // Steps only add items. Set by the thread that makes the changes.
  void SetStep(int step) { step_ = step; }
  // From here, a packet changed by step n is written and flushed under its
  // work name as soon as it is handed on, and takes its own name only once
  // step n is shown (ShowStep); changes made outside the steps count as step
  // 0. Call before the first change.
  void HoldBackUnshown();
  // Steps up to `step` are shown: their packets take their names. Any thread.
  void ShowStep(int step);
  // The changes stop at `step`: those of later steps are dropped, from held
  // packets and from packets already written under their work names (which
  // are written again without them); below 0, every change is dropped.
  // Steps up to `step` count as shown. Any thread; End cuts at the last step
  // shown.
  void CutAt(int step);

 private:
  friend class PacketArchive;

  // One item of a packet whose changes are held.
  struct Item {
    ItemHeader header;
    std::int32_t data_pos = -1;  // an item of the packet on disk: its packed data there
    std::string bytes;           // a new item: its header and packed bytes
    int step = 0;                // the numbered step that added it (0: none)
  };
  // A packet's trailer state before the changes of a numbered step.
  struct Before {
    int step = 0;
    PacketTrailer trailer;
    std::uint16_t trailer_status = 0;
    bool changed = false;
  };
  struct Packet {
    std::string name;  // the packet's name when its changes began
    bool new_packet = false;
    std::vector<Item> items;
    PacketTrailer trailer;
    std::uint16_t trailer_status = 0;  // what ReadTrailer answers for it
    bool changed = false;
    // Before each numbered step that changed it, in order.
    std::vector<Before> steps;
    std::size_t Bytes() const;
    // The last numbered step that changed it (0: none).
    int LastStep() const { return steps.empty() ? 0 : steps.back().step; }
    // Takes back the changes of steps after `step`.
    void CutAt(int step);
  };

  // The held packet under the host path `key`, if any.
  Packet* Find(const std::string& key);
  // Holds `packet` under `key`, opened as `name`; may throw std::bad_alloc.
  Packet* Hold(const std::string& key, const std::string& name, Packet packet);
  // The key of the held packet opened as `name`; empty when none is held.
  std::string KeyOf(const std::string& name) const;
  // Notes that `name` opens the packet under `key`, when it is held.
  void NoteName(const std::string& name, const std::string& key);
  // The lock of a packet opened for writing, held from that first read until
  // its commit.
  bool Locked(const std::string& key) const { return locks_.count(key) != 0; }
  void KeepLock(const std::string& key, platform::FileLock lock);
  // A held packet's bytes went from `old_bytes` to `new_bytes`.
  void Resized(std::size_t old_bytes, std::size_t new_bytes) {
    held_bytes_ = held_bytes_ - old_bytes + new_bytes;
  }
  bool OverBound() const { return held_bytes_ > bound_; }
  // Rewrites the packets under `keys` with their held changes, side by side;
  // their entries and locks go. Waits for them and for every packet handed
  // on before, and sets the status.
  void CommitKeys(PacketArchive& archive, const std::vector<std::string>& keys);
  void CommitAll(PacketArchive& archive);
  // Hands the packets under `keys` on to the writers, with their locks.
  void SendKeys(PacketArchive& archive, const std::vector<std::string>& keys);
  // Waits until every packet handed on is written.
  void WaitForWriters();

  // Called by the archive before a change of a held packet: notes its
  // trailer state before the step being made.
  void NoteStep(Packet& packet) const;

  std::size_t bound_;
  std::size_t held_bytes_ = 0;
  int step_ = 0;
  // Held packets by host path.
  std::map<std::string, Packet> held_;
  // The keys of held packets by the names they were opened under.
  std::map<std::string, std::string> names_;
  // The locks of the packets opened for writing, by key.
  std::map<std::string, platform::FileLock> locks_;
  // The packets handed on and their writers; last, so that the writers end
  // before what they use goes.
  struct Writers;
  std::unique_ptr<Writers> writers_;
};

}  // namespace tavo::archive
