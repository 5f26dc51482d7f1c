#include "platform/react/text_transfers.h"

#include <algorithm>

namespace platform::react {

bool TextTransfers::Append(std::uint64_t id, std::string_view piece, std::size_t expected) {
  auto [found, added] = incoming_.try_emplace(id);
  Incoming& transfer = found->second;
  if (transfer.oversize) return false;
  if (piece.size() > max_bytes_ - transfer.text.size()) {
    transfer.oversize = true;
    std::string().swap(transfer.text);
    return false;
  }
  // One allocation of the whole size, not a doubling per piece: each
  // doubling would copy the text so far into fresh pages.
  if (added) transfer.text.reserve(std::min(std::max(expected, piece.size()), max_bytes_));
  transfer.text.append(piece);
  return true;
}

void TextTransfers::Drop(std::uint64_t id) {
  Incoming& transfer = incoming_[id];
  transfer.oversize = true;
  std::string().swap(transfer.text);
}

TextTransfers::Taken TextTransfers::Take(std::uint64_t id, std::string& text) {
  auto found = incoming_.find(id);
  if (found == incoming_.end()) return Taken::Unknown;
  bool oversize = found->second.oversize;
  if (!oversize) text = std::move(found->second.text);
  incoming_.erase(found);
  return oversize ? Taken::Oversize : Taken::Whole;
}

std::uint64_t TextTransfers::Hold(std::string text, std::size_t from) {
  std::uint64_t id = next_held_++;
  held_.emplace(id, Held{std::move(text), from});
  return id;
}

bool TextTransfers::Next(std::uint64_t id, std::function<void(std::string_view piece, bool more)> const& send) {
  auto found = held_.find(id);
  if (found == held_.end()) return false;
  Held& held = found->second;
  std::string_view rest = std::string_view(held.text).substr(held.at);
  std::size_t cut = CutAt(rest, kPieceBytes);
  held.at += cut;
  bool more = held.at < held.text.size();
  send(rest.substr(0, cut), more);
  if (!more) held_.erase(found);
  return true;
}

void TextTransfers::Clear() {
  incoming_.clear();
  held_.clear();
}

std::size_t TextTransfers::CutAt(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t cut = max;
  // A UTF-8 character is at most four bytes: back up over at most three
  // continuation bytes to the start of the character the cut would split.
  while (cut > 0 && max - cut < 3 && continuation(cut)) --cut;
  if (cut == 0 || continuation(cut)) {
    // Not text that starts with a whole character, or a limit smaller than
    // one: move on to the next character start instead.
    cut = max == 0 ? 1 : max;
    while (cut < text.size() && continuation(cut)) ++cut;
  }
  return cut;
}

}  // namespace platform::react
