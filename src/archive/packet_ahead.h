// Packing ahead: texts that will be added to a packet later, packed on worker
// threads while the caller goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavo::archive {

// At most this many threads pack ahead (one per core, one per text).
inline constexpr std::size_t kMaxAheadThreads = 64;
// Text and packed bytes kept ahead at most, by default.
inline constexpr std::size_t kDefaultAheadBytes = 64u << 20;

// The owner starts it and hands it to the archive that adds the texts
// (PacketArchive::SetPackAhead); the archive asks it only for packed forms.
class PackAhead {
 public:
  PackAhead();
  // Waits for the workers.
  ~PackAhead();
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // Worker threads, one per core up to one per text, pack the texts that
  // `text_of(i, text)` gives for i = 0 to count - 1 (false: no text for i),
  // taking them in that order, while the caller goes on; `text_of` is
  // called on those threads, so it must use nothing the caller changes.
  // Texts beyond `bound_bytes` are not packed ahead. Ends a run before.
  void Start(std::size_t count, std::function<bool(std::size_t i, std::string& text)> text_of,
             std::size_t bound_bytes = kDefaultAheadBytes);
  // The same for texts the caller holds: `texts[i]` stays where it is,
  // unchanged, until End, and the workers pack it from there without a
  // copy, once `ready(i)` (called on the worker that takes i, which may
  // wait in it) says it is there (false: no text for i). Packed finds a held
  // text by where it is, before any worker takes it: the caller then packs
  // it itself, and no worker does.
  void StartHeld(std::vector<const std::string*> texts, std::function<bool(std::size_t i)> ready,
                 std::size_t bound_bytes = kDefaultAheadBytes);
  // Waits for the workers and drops what they packed.
  void End();
  // Between Start (of at least one text) and End.
  bool Running() const { return state_ != nullptr; }

  // The text that `text_of` gave a worker for i (waiting while a worker is at
  // it). False when no worker has taken i yet, when `text_of` gave none, and
  // for a text beyond the bound: the caller then makes it itself.
  bool Text(std::size_t i, std::string& text);
  // The packed form of `text` and its check value when it was packed ahead
  // (waiting while a worker packs it): the bytes are the same, one text has
  // one packed form. A held text's packed form is handed over, not copied:
  // asked again, the caller packs it itself.
  bool Packed(const std::string& text, std::string& packed, std::uint16_t& crc);

 private:
  struct State;
  void Run(std::unique_ptr<State> ahead);
  std::unique_ptr<State> state_;
};

}  // namespace tavo::archive
