// Batched rewrites: the changes of many adds and deletes held per packet and
// written in one rewrite of each packet. First the batch (its held packets,
// their locks and the commit), then the archive's side of it.
#include "archive/packet_batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <new>

#include "archive/packet_archive.h"
#include "platform/dos_file.h"
#include "platform/host_drive.h"
#include "platform/processors.h"
#include "platform/workers.h"

namespace tavo::archive {

std::size_t PacketBatch::Packet::Bytes() const {
  std::size_t total = 0;
  for (const Item& item : items) total += item.bytes.size();
  return total;
}

void PacketBatch::Packet::CutAt(int step) {
  if (step < 0) {
    // Not even the changes made before the first step stay.
    changed = false;
    steps.clear();
    return;
  }
  auto first = std::find_if(steps.begin(), steps.end(),
                            [step](const Before& before) { return before.step > step; });
  if (first == steps.end()) return;
  trailer = first->trailer;
  trailer_status = first->trailer_status;
  changed = first->changed;
  steps.erase(first, steps.end());
  std::erase_if(items, [step](const Item& item) { return item.step > step; });
}

void PacketBatch::NoteStep(Packet& packet) const {
  if (step_ <= 0 || packet.LastStep() == step_) return;
  packet.steps.push_back(Before{step_, packet.trailer, packet.trailer_status, packet.changed});
}

PacketBatch::Packet* PacketBatch::Find(const std::string& key) {
  auto it = held_.find(key);
  return it != held_.end() ? &it->second : nullptr;
}

PacketBatch::Packet* PacketBatch::Hold(const std::string& key, const std::string& name,
                                       Packet packet) {
  Packet* made = &held_.emplace(key, std::move(packet)).first->second;
  names_[name] = key;
  return made;
}

std::string PacketBatch::KeyOf(const std::string& name) const {
  auto it = names_.find(name);
  return it != names_.end() && held_.count(it->second) != 0 ? it->second : std::string();
}

void PacketBatch::NoteName(const std::string& name, const std::string& key) {
  if (held_.count(key) != 0) names_[name] = key;
}

void PacketBatch::KeepLock(const std::string& key, platform::FileLock lock) {
  locks_.emplace(key, std::move(lock));
}

bool PacketBatch::Holds(const std::string& name) const {
  return !KeyOf(platform::CutDosPath(name)).empty();
}

// The packets handed on, in the order they came, and the threads that write
// them.
struct PacketBatch::Writers {
  struct Result {
    std::uint16_t status = 0;
    std::string failed_packet;
    std::string failure_reason;
  };
  struct Job {
    Packet packet;
    platform::FileLock lock;  // let go once the packet is written
    std::size_t order = 0;
  };
  // A packet written under its work name (or failed there) whose step is
  // not shown yet: renamed (or its failure told) once it is, written again
  // without the steps cut away otherwise.
  struct Parked {
    Job job;
    Result result;
    PacketArchive::Staged staged;
    bool remove = false;  // nothing written yet: the packet goes
  };
  std::mutex mutex;
  std::condition_variable work;  // a job came, or the writers stop
  std::condition_variable done;  // a job was written
  std::deque<Job> queue;
  std::size_t busy = 0;  // jobs being written
  std::size_t sent = 0;
  // The failures not yet answered, by the order their packets came in.
  std::map<std::size_t, Result> failures;
  bool started = false;
  // Numbered steps (HoldBackUnshown): the last shown, the cut, and the
  // packets that wait for their step.
  bool hold_back = false;
  int shown = 0;
  int cut = std::numeric_limits<int>::max();
  std::vector<Parked> parked;
  std::deque<Parked> settled;  // to be renamed or written again
  // Last, so that the threads end before what they use goes.
  platform::Workers threads;

  // Notes a job's end (with the mutex held).
  void Finished(std::size_t order, Result result) {
    if (result.status != 0) failures.emplace(order, std::move(result));
    --busy;
    done.notify_all();
  }
  // Writes one job with `writer` (the lock held) and notes its result.
  void Write(PacketArchive& writer, Job job) {
    bool stage = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (job.packet.LastStep() > cut) job.packet.CutAt(cut);
      stage = hold_back && job.packet.LastStep() > shown;
    }
    Result result;
    // A packet left without items goes in one step, when its step shows.
    const bool remove = stage && job.packet.changed && job.packet.items.empty();
    if (job.packet.changed && !remove) {
      writer.stage_commit_ = stage;
      writer.WriteHeld(job.packet);
      writer.stage_commit_ = false;
      result = Result{writer.ArchiveStatus, writer.FailedPacket, writer.FailureReason};
    }
    if (stage && job.packet.changed) {
      Parked p{std::move(job), std::move(result), writer.TakeStaged(), remove};
      std::lock_guard<std::mutex> guard(mutex);
      parked.push_back(std::move(p));
      --busy;
      Settle();  // shown or cut meanwhile
      return;
    }
    job.packet = Packet{};
    job.lock.Release();  // written (or dropped): other programs may change it again
    std::lock_guard<std::mutex> guard(mutex);
    Finished(job.order, std::move(result));
  }
  // The parked packets whose fate is known (their step shown, or cut away)
  // go to the writers (with the mutex held): renames take time (the old
  // packet's blocks are freed), and the caller that shows the steps does
  // not wait for them.
  void Settle() {
    bool any = false;
    for (auto it = parked.begin(); it != parked.end();) {
      const int last = it->job.packet.LastStep();
      if (last <= shown || last > cut) {
        settled.push_back(std::move(*it));
        it = parked.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    if (any) {
      work.notify_all();
      done.notify_all();  // a caller that drains takes them
    }
  }
  // A settled packet: renamed (or its failure told), or written again
  // without the steps cut away.
  void Conclude(PacketArchive& writer, Parked p) {
    bool cut_away = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      cut_away = p.job.packet.LastStep() > cut;
    }
    if (cut_away) {
      PacketArchive::DropStaged(p.staged);
      Write(writer, std::move(p.job));
      return;
    }
    if (p.remove) {
      writer.WriteHeld(p.job.packet);
      p.result = Result{writer.ArchiveStatus, writer.FailedPacket, writer.FailureReason};
    } else if (p.result.status == 0) {
      const int rc = PacketArchive::CommitStaged(p.staged);
      if (rc != 0) p.result = Result{static_cast<std::uint16_t>(rc), p.job.packet.name, ""};
    }
    p.job.packet = Packet{};
    p.job.lock.Release();
    std::lock_guard<std::mutex> guard(mutex);
    Finished(p.job.order, std::move(p.result));
  }
  void Show(int step) {
    std::lock_guard<std::mutex> guard(mutex);
    shown = std::max(shown, step);
    Settle();
  }
  void Cut(int step) {
    std::lock_guard<std::mutex> guard(mutex);
    cut = std::min(cut, step);
    shown = std::max(shown, cut);
    Settle();
  }
  // Takes the next settled packet, else the next job, and does it; false
  // when there is neither (and, unless `wait`, at once).
  bool TakeAndDo(PacketArchive& writer, bool wait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (wait) {
      work.wait(lock, [&] { return !settled.empty() || !queue.empty() || threads.Stopping(); });
    }
    ++busy;
    if (!settled.empty()) {
      Parked p = std::move(settled.front());
      settled.pop_front();
      lock.unlock();
      Conclude(writer, std::move(p));
    } else if (!queue.empty()) {
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      Write(writer, std::move(job));
    } else {
      --busy;
      return false;
    }
    return true;
  }
  void Run() {
    PacketArchive writer;
    while (TakeAndDo(writer, true)) {
    }
  }
  // The caller writes what no writer has taken yet, then waits for the rest
  // (and for the parked packets, until their steps are shown or cut).
  void Drain() {
    for (;;) {
      {
        PacketArchive writer;
        while (TakeAndDo(writer, false)) {
        }
      }
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] {
        return !queue.empty() || !settled.empty() || (busy == 0 && parked.empty());
      });
      if (queue.empty() && settled.empty()) return;
    }
  }
  void Stop() {
    CutAtShown();
    Drain();
    threads.Join();
  }
  // Holding back unshown steps: what was not shown is not written.
  void CutAtShown() {
    int step = 0;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (!hold_back) return;
      step = shown;
    }
    Cut(step);
  }
};

PacketBatch::PacketBatch(std::size_t bound_bytes)
    : bound_(bound_bytes), writers_(std::make_unique<Writers>()) {}

PacketBatch::~PacketBatch() { writers_->Stop(); }

void PacketBatch::HoldBackUnshown() {
  std::lock_guard<std::mutex> guard(writers_->mutex);
  writers_->hold_back = true;
  writers_->shown = -1;
}

void PacketBatch::ShowStep(int step) { writers_->Show(step); }

void PacketBatch::CutAt(int step) { writers_->Cut(step); }

void PacketBatch::End(PacketArchive& archive) {
  writers_->CutAtShown();
  CommitAll(archive);
  archive.SetBatch(nullptr);
  names_.clear();
  locks_.clear();
}

void PacketBatch::CommitAll(PacketArchive& archive) {
  std::vector<std::string> keys;
  for (const auto& [key, held] : held_) keys.push_back(key);
  CommitKeys(archive, keys);
}

namespace {
// The keys the archive holds the packets `names` under, as it cuts a name
// when it opens the packet.
std::vector<std::string> KeysOf(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const std::string& name : names)
    keys.push_back(platform::HostPath(platform::CutDosPath(name)));
  return keys;
}
}  // namespace

void PacketBatch::SendPackets(PacketArchive& archive, const std::vector<std::string>& names) {
  if (archive.batch_ != this) return;
  SendKeys(archive, KeysOf(names));
}

void PacketBatch::SendKeys(PacketArchive& archive, const std::vector<std::string>& keys) {
  // A commit cut short (the program's error trap jumped out of it) goes first.
  if (archive.rewrite_) archive.AbandonRewrite();
  archive.ClosePacket();
  std::vector<Writers::Job> jobs;
  int cut = 0;
  {
    std::lock_guard<std::mutex> guard(writers_->mutex);
    cut = writers_->cut;
  }
  for (const std::string& key : keys) {
    auto lock = locks_.find(key);
    if (auto it = held_.find(key); it != held_.end()) {
      held_bytes_ -= std::min(held_bytes_, it->second.Bytes());
      it->second.CutAt(cut);
      if (it->second.changed) {
        Writers::Job job;
        job.packet = std::move(it->second);
        if (lock != locks_.end()) job.lock = std::move(lock->second);
        jobs.push_back(std::move(job));
      }
      held_.erase(it);
    }
    // A packet with nothing to write (read for writing, left unchanged) is
    // let go at once; the others when their writer has written them.
    if (lock != locks_.end()) locks_.erase(lock);
  }
  // Forgets the names of packets no longer held.
  std::erase_if(names_, [&](const auto& entry) { return held_.count(entry.second) == 0; });
  if (jobs.empty()) return;
  Writers& w = *writers_;
  if (!w.started) {
    // The packets are independent files: they are written side by side, each
    // by an archive of its own, so that their flushes to the disk overlap.
    // The caller writes beside them when it waits, and alone when no thread
    // starts.
    w.started = true;
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(kMaxCommitThreads, platform::ProcessorCount()));
    w.threads.Start(
        threads > 1 ? threads - 1 : 0, [&w](unsigned) { w.Run(); },
        [&w] {
          std::lock_guard<std::mutex> guard(w.mutex);
          w.work.notify_all();
        });
  }
  {
    std::lock_guard<std::mutex> guard(w.mutex);
    for (Writers::Job& job : jobs) {
      job.order = w.sent++;
      w.queue.push_back(std::move(job));
    }
  }
  w.work.notify_all();
  // Without writers of its own, the caller writes them now.
  if (w.threads.started() == 0) w.Drain();
}

std::uint16_t PacketBatch::TakeFailure(PacketArchive& archive) {
  Writers& w = *writers_;
  std::lock_guard<std::mutex> guard(w.mutex);
  if (w.failures.empty()) return 0;
  // The first failure is the one reported, with the packet it concerned.
  const Writers::Result& r = w.failures.begin()->second;
  archive.SetStatus(r.status);
  archive.FailedPacket = r.failed_packet;
  archive.FailureReason = r.failure_reason;
  w.failures.clear();
  return archive.ArchiveStatus;
}

void PacketBatch::WaitForWriters() { writers_->Drain(); }

void PacketBatch::CommitKeys(PacketArchive& archive, const std::vector<std::string>& keys) {
  SendKeys(archive, keys);
  WaitForWriters();
  archive.SetStatus(0);
  TakeFailure(archive);
}

// The archive's side of a batch: its changes go to the held packets.

void PacketArchive::SetBatch(PacketBatch* batch) {
  batch_ = batch;
  if (batch_ != nullptr && (file_.IsOpen() || new_packet_)) open_key_ = platform::HostPath(name_);
}

PacketBatch::Packet* PacketArchive::HeldOpen(bool create) {
  if (batch_ == nullptr || open_key_.empty()) return nullptr;
  if (PacketBatch::Packet* held = batch_->Find(open_key_)) return held;
  if (!create) return nullptr;
  PacketBatch::Packet held;
  held.name = name_;
  held.new_packet = new_packet_;
  if (new_packet_) {
    held.trailer = DefaultTrailer();
  } else {
    if (!file_.IsOpen()) {
      SetStatus(103);  // file not open
      return nullptr;
    }
    if (!ReadItems(held.items)) return nullptr;
    // The trailer the packet keeps unless a change gives it another.
    ReadTrailer(held.trailer);
    held.trailer_status = ArchiveStatus;
    SetStatus(0);
  }
  try {
    return batch_->Hold(open_key_, name_, std::move(held));
  } catch (const std::bad_alloc&) {
    SetStatus(kStatusNoMemory);
    return nullptr;
  }
}

PacketBatch::Packet* PacketArchive::HeldForChange() {
  PacketBatch::Packet* held = HeldOpen(true);
  if (held == nullptr) {
    // The open failed and its status stands; the change is dropped whole.
    ClosePacket();
    next_trailer_.reset();
  }
  return held;
}

void PacketArchive::SettleHeldTrailer(PacketBatch::Packet& held, std::size_t old_count) {
  // As a rewrite commits it: the trailer given for the change, else the
  // packet's own with its count moved by the items added and removed.
  if (next_trailer_) {
    held.trailer = next_trailer_->first;
    held.trailer.ItemCount =
        next_trailer_->second.value_or(static_cast<std::uint16_t>(held.items.size()));
  } else {
    held.trailer.ItemCount =
        static_cast<std::uint16_t>(held.trailer.ItemCount + held.items.size() - old_count);
  }
  held.trailer.Banner.Assign(kTrailerBanner);
  held.trailer_status = 0;
  held.changed = true;
  next_trailer_.reset();
}

void PacketArchive::AddFilesHeld(const NamedFileList& files) {
  PacketBatch::Packet* held = HeldForChange();
  if (held == nullptr) return;
  std::vector<const ItemHeader*> headers;
  for (const PacketBatch::Item& item : held->items) headers.push_back(&item.header);
  // The new order: an item that stays by its place (from 0), a new item by
  // its place among the new ones (from -1 down). The held items are moved
  // into it only once the merge has succeeded.
  std::vector<std::ptrdiff_t> order;
  std::vector<PacketBatch::Item> added;
  std::vector<PacketBatch::Item> merged;
  try {
    order.reserve(held->items.size() + files.size());
    MergeFiles(
        files, headers, [&](std::size_t i) { order.push_back(static_cast<std::ptrdiff_t>(i)); },
        [&](const NamedFile& file, ItemHeader& header) {
          PacketBatch::Item item;
          PackFileBytes(file, header, item.bytes);
          if (ArchiveStatus != 0) return;
          item.header = header;
          added.push_back(std::move(item));
          order.push_back(-static_cast<std::ptrdiff_t>(added.size()));
        });
  } catch (const std::bad_alloc&) {
    SetStatus(kStatusNoMemory);
  }
  ClosePacket();
  if (ArchiveStatus != 0) {
    // The packet's held state stays as it was, as a failed rewrite leaves it.
    next_trailer_.reset();
    return;
  }
  const std::size_t old_count = held->items.size();
  const std::size_t old_bytes = held->Bytes();
  // Every item staying where it was and the new ones behind them (as a
  // release of new numbers goes in): the new ones are appended in place.
  std::size_t kept = 0;
  while (kept < order.size() && order[kept] == static_cast<std::ptrdiff_t>(kept)) ++kept;
  const bool appended = kept == old_count;
  // Room first: once the items move, nothing may fail.
  try {
    batch_->NoteStep(*held);
    // (Grown by half at least: packets gain one item at a time.)
    const std::size_t need = old_count + added.size();
    if (appended && held->items.capacity() < need)
      held->items.reserve(std::max(need, old_count + old_count / 2));
    else if (!appended)
      merged.reserve(order.size());
  } catch (const std::bad_alloc&) {
    SetStatus(kStatusNoMemory);
    next_trailer_.reset();
    return;
  }
  for (PacketBatch::Item& item : added) item.step = batch_->step_;
  if (appended) {
    for (PacketBatch::Item& item : added) held->items.push_back(std::move(item));
  } else {
    for (const std::ptrdiff_t at : order) {
      merged.push_back(at >= 0 ? std::move(held->items[static_cast<std::size_t>(at)])
                               : std::move(added[static_cast<std::size_t>(-at - 1)]));
    }
    held->items = std::move(merged);
  }
  SettleHeldTrailer(*held, old_count);
  batch_->Resized(old_bytes, held->Bytes());
  if (batch_->OverBound()) batch_->CommitAll(*this);
}

void PacketArchive::DeleteItemsHeld(const MaskList& masks) {
  PacketBatch::Packet* held = HeldForChange();
  if (held == nullptr) return;
  ClosePacket();
  const std::size_t old_count = held->items.size();
  const std::size_t old_bytes = held->Bytes();
  std::erase_if(held->items, [&](const PacketBatch::Item& item) {
    return MatchAnyMask(item.header.StoredName.Text(), masks);
  });
  SettleHeldTrailer(*held, old_count);
  batch_->Resized(old_bytes, held->Bytes());
}

void PacketArchive::DeleteItemHeld(const ItemNode& node) {
  PacketBatch::Packet* held = HeldForChange();
  if (held == nullptr) return;
  ClosePacket();
  // The one item by its place, key and stored name, as the packet holds it.
  auto found =
      std::find_if(held->items.begin(), held->items.end(), [&](const PacketBatch::Item& item) {
        return item.data_pos == node.DataPos && item.header.Key == node.Header.Key &&
               item.header.StoredName.Text() == node.Header.StoredName.Text();
      });
  if (found == held->items.end()) {
    SetStatus(kStatusNoFiles);  // the packet changed since its directory was read
    next_trailer_.reset();
    return;
  }
  const std::size_t old_count = held->items.size();
  batch_->Resized(found->bytes.size(), 0);
  held->items.erase(found);
  SettleHeldTrailer(*held, old_count);
}

void PacketArchive::WriteHeld(const PacketBatch::Packet& held) {
  SetStatus(0);
  name_ = held.name;
  new_packet_ = held.new_packet;
  if (held.items.empty()) {
    // Nothing stays: the packet goes in one step, as DeleteItems removes a
    // packet it empties.
    SetStatus(held.new_packet ? 0
                              : static_cast<std::uint16_t>(platform::DeleteFile(
                                    platform::LiteralPath(RewriteTarget(held.name)))));
    return;
  }
  BeginRewrite();
  if (ArchiveStatus != 0) return;
  // The items that stay are copied from where they were read; the packet
  // must still hold exactly those items there.
  std::map<std::int32_t, ItemHeader> on_disk;
  if (!held.new_packet) {
    std::vector<PacketBatch::Item> items;
    if (!ReadFirstHeaderPos() || !ReadItems(items, held.items.size())) {
      std::uint16_t code = ArchiveStatus;
      AbandonRewrite();
      SetStatus(code);
      return;
    }
    for (const PacketBatch::Item& item : items) on_disk.emplace(item.data_pos, item.header);
  }
  for (const PacketBatch::Item& item : held.items) {
    if (item.data_pos >= 0) {
      auto found = on_disk.find(item.data_pos);
      if (found == on_disk.end() || !(found->second == item.header)) {
        SetStatus(kStatusBadFormat);  // the packet changed under the batch
        break;
      }
      KeepItem(item.header, item.data_pos);
    } else {
      AppendOutput(item.bytes);
    }
    if (ArchiveStatus != 0) break;
  }
  next_trailer_.emplace(held.trailer, held.trailer.ItemCount);
  FinishRewrite();
}

}  // namespace tavo::archive
