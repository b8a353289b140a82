#include "reader/collection_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "archive/byte_stream.h"
#include "archive/item_unpacker.h"
#include "archive/packet_archive.h"
#include "errors/status_text.h"
#include "platform/host_drive.h"
#include "platform/processors.h"
#include "platform/workers.h"
#include "reader/collection.h"
#include "support/strings.h"

namespace tavo::reader {

namespace {

// At most this many threads unpack side by side; more gain little against
// the one thread that hands the results on in order.
constexpr unsigned kMaxSearchThreads = 8;
// Items a thread takes at a time: neighbours in one packet, so that it reads
// on in the file it has open.
constexpr std::size_t kUnitItems = 4;

// The text looked for, upper-cased, and the test whether bytes hold it.
class Matcher {
 public:
  explicit Matcher(std::string_view text) : fold_(support::UpperCaseTable()) {
    for (char c : text) pattern_.push_back(fold_[static_cast<std::uint8_t>(c)]);
  }
  bool Empty() const { return pattern_.empty(); }
  std::size_t Size() const { return pattern_.size(); }

  bool In(const std::uint8_t* data, std::size_t n) const {
    const std::size_t m = pattern_.size();
    if (m == 0 || n < m) return false;
    const std::uint8_t first = pattern_[0];
    const std::size_t last = n - m;
    for (std::size_t i = 0; i <= last; ++i) {
      if (fold_[data[i]] != first) continue;
      std::size_t j = 1;
      while (j < m && fold_[data[i + j]] == pattern_[j]) ++j;
      if (j == m) return true;
    }
    return false;
  }
  bool In(std::string_view s) const {
    return In(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

 private:
  const std::array<std::uint8_t, 256>& fold_;
  std::vector<std::uint8_t> pattern_;
};

bool HeaderMatches(const Matcher& matcher, const archive::ItemHeader& h) {
  return matcher.In(h.Subject.Text()) || matcher.In(h.From.Text()) || matcher.In(h.Keywords.Text());
}

// Looks for the text in unpacked pieces as they come: the last Size() - 1
// bytes of one piece are kept to find a match that runs into the next.
class MatchSink : public archive::ByteSink {
 public:
  MatchSink(const Matcher& matcher, const std::atomic<bool>& stop)
      : matcher_(matcher), stop_(stop) {}
  void Reset() {
    found = false;
    carry_.clear();
  }
  int Write(const std::uint8_t* data, std::size_t count) override {
    // Once a stop is asked for, the unpacking ends.
    if (stop_.load(std::memory_order_relaxed)) return archive::kStatusCancelled;
    if (found || count == 0) return 0;
    const std::size_t keep = matcher_.Size() - 1;
    if (!carry_.empty()) {
      join_.assign(carry_.begin(), carry_.end());
      join_.insert(join_.end(), data, data + std::min(count, keep));
      found = matcher_.In(join_.data(), join_.size());
    }
    if (!found) found = matcher_.In(data, count);
    if (!found && keep > 0) {
      if (count >= keep) {
        carry_.assign(data + count - keep, data + count);
      } else {
        carry_.insert(carry_.end(), data, data + count);
        if (carry_.size() > keep) carry_.erase(carry_.begin(), carry_.end() - keep);
      }
    }
    return 0;
  }
  bool found = false;

 private:
  const Matcher& matcher_;
  const std::atomic<bool>& stop_;
  std::vector<std::uint8_t> carry_, join_;
};

// One item of the collection, as the directories gave it.
struct Item {
  std::size_t packet;  // index into the packets
  const archive::ItemNode* node;
  int number;
  bool header_hit;
  bool earlier_namesake;  // a later item of the packet bears its stored name
};

// What unpacking an item came to.
enum : std::uint8_t { kPending, kNoMatch, kMatch, kFailed, kSkipped };

std::string FileNameOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

SearchHit HitOf(const std::string& packet, const Item& item, bool in_text) {
  const archive::ItemHeader& h = item.node->Header;
  SearchHit hit{
      packet,        h.StoredName.Text(),  h.Subject.Text(),
      h.From.Text(), DateText(h.FileDate), static_cast<std::uint32_t>(std::max(h.UnpackedSize, 0)),
      *item.node};
  hit.number = item.number;
  hit.in_text = in_text;
  hit.earlier_namesake = item.earlier_namesake;
  return hit;
}

// Unpacks items and looks for the text in them: one per thread.
class TextWorker {
 public:
  TextWorker(const Matcher& matcher, const std::atomic<bool>& stop) : sink_(matcher, stop) {}
  // The outcome of one item and, when it failed, its status.
  std::uint8_t Search(const std::string& packet, std::size_t packet_index,
                      const archive::ItemNode& node, std::uint16_t& status) {
    if (!unpacker_.IsOpen() || open_ != packet_index) {
      open_ = packet_index;
      open_status_ = static_cast<std::uint16_t>(unpacker_.Open(platform::LiteralPath(packet)));
    }
    status = open_status_;
    if (status != 0) return kFailed;
    sink_.Reset();
    status = unpacker_.Unpack(node, sink_);
    if (status != 0) return kFailed;
    return sink_.found ? kMatch : kNoMatch;
  }

 private:
  archive::ItemUnpacker unpacker_;
  MatchSink sink_;
  std::size_t open_ = 0;
  std::uint16_t open_status_ = 0;
};

// The faults into the result, in collection order: by packet, then by item
// number (a directory that broke off comes after the items read before the break).
void TakeFaults(std::vector<std::pair<std::size_t, SearchFault>>& faults, SearchResult& result) {
  std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.number < b.second.number;
  });
  for (auto& f : faults) result.faults.push_back(std::move(f.second));
}

}  // namespace

std::string SearchFault::Text() const {
  std::string text = FileNameOf(packet) + ": ";
  if (number > 0) {
    text +=
        stored_name.empty() ? "header of item " + std::to_string(number) : "item " + stored_name;
    text += ": ";
  }
  return text + errors::StatusText(status);
}

SearchResult SearchCollection(const std::vector<std::string>& packets, std::string_view text,
                              SearchScope scope, const SearchProgress& progress) {
  SearchResult result;
  const Matcher matcher(text);
  if (matcher.Empty()) return result;

  // Every directory first: the items in collection order, the header hits
  // known at once.
  std::vector<archive::ItemList> lists(packets.size());
  std::vector<Item> items;
  std::vector<std::pair<std::size_t, SearchFault>> faults;  // with the packet's index
  {
    archive::PacketArchive archive;
    for (std::size_t p = 0; p < packets.size(); ++p) {
      archive.OpenPacket(platform::LiteralPath(packets[p]), platform::DosFile::Mode::kRead);
      if (archive.ArchiveStatus != 0) {
        faults.push_back({p, {packets[p], 0, "", archive.ArchiveStatus}});
        continue;
      }
      archive.ReadDirectory(lists[p], {});
      const std::uint16_t status = archive.ArchiveStatus;
      archive.ClosePacket();
      int number = 0;
      const std::vector<int> later = archive::LaterNamesakes(lists[p]);
      for (const archive::ItemNode& node : lists[p].Nodes) {
        const bool earlier = later[static_cast<std::size_t>(number)] != 0;
        items.push_back({p, &node, ++number, HeaderMatches(matcher, node.Header), earlier});
      }
      if (status == archive::kStatusNoFiles && number == 0) {
        faults.push_back({p, {packets[p], 0, "", status}});
      } else if (status != 0) {
        faults.push_back({p, {packets[p], number + 1, "", status}});
      }
    }
  }
  result.items = items.size();

  if (scope == SearchScope::kHeaders) {
    for (const Item& item : items) {
      if (item.header_hit) result.hits.push_back(HitOf(packets[item.packet], item, false));
    }
    result.searched = items.size();
    TakeFaults(faults, result);
    return result;
  }

  // The texts. Threads take units of neighbouring items and leave each
  // item's outcome in `state`; this thread hands the outcomes on in order.
  const std::size_t total = items.size();
  std::vector<std::atomic<std::uint8_t>> state(total);
  std::vector<std::uint16_t> status(total, 0);
  std::vector<std::pair<std::size_t, std::size_t>> units;  // first item, end
  for (std::size_t k = 0; k < total; ++k) {
    state[k].store(items[k].header_hit ? kSkipped : kPending, std::memory_order_relaxed);
    if (items[k].header_hit) continue;
    if (!units.empty() && units.back().second == k && k - units.back().first < kUnitItems &&
        items[units.back().first].packet == items[k].packet) {
      units.back().second = k + 1;
    } else {
      units.emplace_back(k, k + 1);
    }
  }
  std::atomic<std::size_t> next_unit{0};
  std::mutex mutex;
  std::condition_variable done;
  // The threads end before this function does, also when the progress
  // callback leaves it by an exception (the end of the program).
  platform::Workers pool;
  const std::atomic<bool>& stop = pool.stop_flag();
  auto work = [&](TextWorker& worker, bool notify) {
    for (;;) {
      const std::size_t u = next_unit.fetch_add(1, std::memory_order_relaxed);
      if (u >= units.size()) return;
      for (std::size_t k = units[u].first; k < units[u].second; ++k) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::uint8_t outcome = kFailed;
        try {
          outcome =
              worker.Search(packets[items[k].packet], items[k].packet, *items[k].node, status[k]);
        } catch (const std::bad_alloc&) {
          status[k] = archive::kStatusNoMemory;
        }
        state[k].store(outcome, std::memory_order_release);
        if (notify) {
          { std::lock_guard<std::mutex> lock(mutex); }
          done.notify_one();
        }
      }
    }
  };

  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>({platform::ProcessorCount(), kMaxSearchThreads, units.size()}));
  if (threads > 1) {
    // Fewer threads than asked for: those that started do the work.
    pool.Start(threads, [&](unsigned) {
      TextWorker worker(matcher, stop);
      work(worker, true);
    });
  }
  TextWorker inline_worker(matcher, stop);

  for (std::size_t k = 0; k < total; ++k) {
    if (state[k].load(std::memory_order_acquire) == kPending) {
      if (pool.started() == 0) {
        std::uint8_t outcome = kFailed;
        try {
          outcome = inline_worker.Search(packets[items[k].packet], items[k].packet, *items[k].node,
                                         status[k]);
        } catch (const std::bad_alloc&) {
          status[k] = archive::kStatusNoMemory;
        }
        state[k].store(outcome, std::memory_order_relaxed);
      } else {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return state[k].load(std::memory_order_acquire) != kPending; });
      }
    }
    const Item& item = items[k];
    switch (state[k].load(std::memory_order_acquire)) {
      case kSkipped: result.hits.push_back(HitOf(packets[item.packet], item, false)); break;
      case kMatch: result.hits.push_back(HitOf(packets[item.packet], item, true)); break;
      case kFailed:
        faults.push_back(
            {item.packet,
             {packets[item.packet], item.number, item.node->Header.StoredName.Text(), status[k]}});
        break;
      default: break;
    }
    result.searched = k + 1;
    if (progress && !progress(k + 1, total)) {
      result.stopped = k + 1 < total;
      break;
    }
  }
  TakeFaults(faults, result);
  return result;
}

std::vector<SearchHit> SearchHeaders(const std::vector<std::string>& packets,
                                     std::string_view text) {
  return SearchCollection(packets, text, SearchScope::kHeaders).hits;
}

std::vector<SearchHit> SearchTexts(const std::vector<std::string>& packets, std::string_view text,
                                   const std::function<bool(std::size_t, std::size_t)>& progress) {
  return SearchCollection(packets, text, SearchScope::kTexts, progress).hits;
}

}  // namespace tavo::reader
