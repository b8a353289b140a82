#include "archive/packet_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/lzhuf.h"
#include "platform/processors.h"
#include "platform/status_codes.h"
#include "platform/workers.h"

namespace tavo::archive {

struct PackAhead::State {
  struct Entry {
    enum State { kWaiting, kUnpacking, kPacking, kPacked, kNone } state = kWaiting;
    std::string text;
    const std::string* held = nullptr;  // the caller's own text, packed from there
    std::string packed;
    std::uint16_t crc = 0;
    const std::string& Text() const { return held != nullptr ? *held : text; }
  };
  std::function<bool(std::size_t, std::string&)> text_of;
  std::function<bool(std::size_t)> ready;  // for held texts
  std::vector<Entry> entries;
  std::size_t bound = 0;
  std::size_t used = 0;  // text and packed bytes kept
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable packed;
  std::unordered_multimap<std::size_t, std::size_t> by_hash;     // hash of a text -> entry
  std::unordered_map<const std::string*, std::size_t> by_place;  // a held text -> entry
  // Last, so that the workers end before what they use goes.
  platform::Workers workers;

  // `alone`: the only worker, which may spread a large text's search over
  // the cores; beside others, each packs on its own thread.
  void Work(bool alone) {
    Lzhuf codec;
    codec.SetThreadedSearch(alone);
    for (std::size_t i; !workers.Stopping() && (i = next.fetch_add(1)) < entries.size();) {
      Entry& entry = entries[i];
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (entry.state != Entry::kWaiting) continue;  // the caller packs it
        entry.state = Entry::kUnpacking;
      }
      const bool held = entry.held != nullptr;
      std::string text;
      bool ok = false;
      try {
        ok = held ? ready(i) : text_of(i, text);
      } catch (...) {
        ok = false;
      }
      const std::size_t hash = ok && !held ? std::hash<std::string_view>{}(text) : 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // A held text is the caller's: only its packed form is kept here.
        const std::size_t takes = held ? entry.held->size() : 2 * text.size();
        if (!ok || used + takes > bound) {
          entry.state = Entry::kNone;
          packed.notify_all();
          continue;
        }
        used += takes;
        if (!held) {
          by_hash.emplace(hash, i);
          entry.text = std::move(text);
        }
        entry.state = Entry::kPacking;
      }
      // The entry's text stays as it is until End: the caller only reads it.
      MemorySource source(entry.Text());
      MemorySink sink;
      LzhufResult result;
      int rc = 0;
      try {
        rc = codec.LzhufEncode(source, sink, result);
      } catch (const std::bad_alloc&) {
        rc = platform::kStatusNoMemory;
      }
      std::string packed_bytes = rc == 0 ? sink.str() : std::string();
      std::lock_guard<std::mutex> lock(mutex);
      if (rc == 0) {
        entry.packed = std::move(packed_bytes);
        entry.crc = result.crc16;
        entry.state = Entry::kPacked;
      } else {
        entry.state = Entry::kNone;
      }
      packed.notify_all();
    }
  }
};

PackAhead::PackAhead() = default;
PackAhead::~PackAhead() { End(); }

void PackAhead::Start(std::size_t count, std::function<bool(std::size_t, std::string&)> text_of,
                      std::size_t bound_bytes) {
  End();
  if (count == 0) return;
  auto ahead = std::make_unique<State>();
  ahead->text_of = std::move(text_of);
  ahead->entries.resize(count);
  ahead->bound = bound_bytes;
  Run(std::move(ahead));
}

void PackAhead::StartHeld(std::vector<const std::string*> texts,
                          std::function<bool(std::size_t)> ready, std::size_t bound_bytes) {
  End();
  if (texts.empty()) return;
  auto ahead = std::make_unique<State>();
  ahead->ready = std::move(ready);
  ahead->entries.resize(texts.size());
  ahead->by_place.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ahead->entries[i].held = texts[i];
    ahead->by_place.emplace(texts[i], i);
  }
  ahead->bound = bound_bytes;
  Run(std::move(ahead));
}

void PackAhead::Run(std::unique_ptr<State> ahead) {
  // One worker per core: every text's stream is packed on its own.
  const unsigned workers = static_cast<unsigned>(
      std::min<std::size_t>({platform::ProcessorCount(), kMaxAheadThreads, ahead->entries.size()}));
  // As many workers as could start; none: everything is packed when added.
  ahead->workers.Start(workers,
                       [a = ahead.get(), alone = workers == 1](unsigned) { a->Work(alone); });
  state_ = std::move(ahead);
}

void PackAhead::End() {
  if (!state_) return;
  state_->workers.Join();
  state_.reset();
}

bool PackAhead::Text(std::size_t i, std::string& text) {
  if (!state_ || i >= state_->entries.size()) return false;
  State& a = *state_;
  std::unique_lock<std::mutex> lock(a.mutex);
  State::Entry& e = a.entries[i];
  // Being taken out: its text comes sooner than taking it out again.
  a.packed.wait(lock, [&] { return e.state != State::Entry::kUnpacking; });
  if (e.state != State::Entry::kPacking && e.state != State::Entry::kPacked) return false;
  text = e.Text();
  return true;
}

bool PackAhead::Packed(const std::string& text, std::string& packed, std::uint16_t& crc) {
  if (!state_) return false;
  State& a = *state_;
  if (const auto place = a.by_place.find(&text); place != a.by_place.end()) {
    State::Entry& e = a.entries[place->second];
    std::unique_lock<std::mutex> lock(a.mutex);
    // Not taken yet: the caller packs it sooner than a worker would.
    if (e.state == State::Entry::kWaiting) {
      e.state = State::Entry::kNone;
      return false;
    }
    a.packed.wait(lock, [&] {
      return e.state != State::Entry::kUnpacking && e.state != State::Entry::kPacking;
    });
    if (e.state != State::Entry::kPacked) return false;
    packed = std::move(e.packed);
    crc = e.crc;
    e.state = State::Entry::kNone;
    return true;
  }
  const std::size_t hash = std::hash<std::string_view>{}(text);
  std::unique_lock<std::mutex> lock(a.mutex);
  auto [from, to] = a.by_hash.equal_range(hash);
  for (auto it = from; it != to; ++it) {
    State::Entry& e = a.entries[it->second];
    if (e.Text() != text) continue;
    // Being packed: its packed form comes sooner than packing it again.
    a.packed.wait(lock, [&] { return e.state != State::Entry::kPacking; });
    if (e.state != State::Entry::kPacked) return false;
    packed = e.packed;
    crc = e.crc;
    return true;
  }
  return false;
}

}  // namespace tavo::archive
