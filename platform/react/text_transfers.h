// Long texts between the page and the native side, in pieces.
//
// A script message is copied whole at every step of its way: the page's
// serialiser, the channel between the processes, the receiving side's
// decoder and script value. For a text of many megabytes every one of those
// copies is a fresh run of pages, each first touched at a cost, and they all
// exist at once. Sent in pieces of kPieceBytes, each step reuses the memory
// of the piece before, and only the whole text itself is ever held.
//
// Into the native side: the page's glue sends each piece of a long argument
// as a "part" message numbered by its transfer (waiting for each answer, so
// no more than one piece is on its way), then the call naming the transfers
// in place of the texts. Append() gathers them; Take() hands the whole text
// over once. A transfer that grows over kMaxBytes is dropped there and then:
// its call is refused without anything more being kept.
//
// Out of it: an answer longer than a piece goes with its first piece and the
// number under which Hold() keeps the rest; the glue asks for each next piece
// ("more") until none is left. Pieces end on whole UTF-8 characters.
//
// The page channel's own, used on its thread (the UI thread) only. Clear()
// forgets everything when the page goes.
//
// Implemented in text_transfers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace platform::react {

class TextTransfers {
 public:
  // Large enough that the messages' own cost is small next to the copying
  // (a few hundred microseconds a piece), small enough that a piece's copies
  // come from memory the allocator has just been given back.
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  explicit TextTransfers(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Adds a piece to transfer `id`; `expected` is a hint of the whole text's
  // size, taken with the first piece. False when the transfer has gone over
  // the limit (its text is dropped, and later pieces with it).
  bool Append(std::uint64_t id, std::string_view piece, std::size_t expected = 0);

  // Drops transfer `id` as over the limit.
  void Drop(std::uint64_t id);

  enum class Taken { Whole, Oversize, Unknown };
  // Moves the whole text of transfer `id` into `text` and forgets the
  // transfer.
  Taken Take(std::uint64_t id, std::string& text);

  // Keeps `text` from `from` on for the page to fetch; the number to fetch
  // it by.
  std::uint64_t Hold(std::string text, std::size_t from);
  // Hands the next piece of held text `id` to `send`, with whether more is
  // left; the piece is valid during the call only. False for an unknown
  // number.
  bool Next(std::uint64_t id, std::function<void(std::string_view piece, bool more)> const& send);

  void Clear();

  // The longest start of `text`, at most `max` bytes (and at least one
  // character), that ends on a whole UTF-8 character.
  static std::size_t CutAt(std::string_view text, std::size_t max);

 private:
  struct Incoming {
    std::string text;
    bool oversize = false;
  };
  struct Held {
    std::string text;
    std::size_t at = 0;
  };
  std::size_t const max_bytes_;
  std::map<std::uint64_t, Incoming> incoming_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t next_held_ = 1;
};

}  // namespace platform::react
