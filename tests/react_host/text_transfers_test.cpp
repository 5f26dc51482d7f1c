// Long texts in pieces: where pieces are cut, how a text is gathered and
// handed out, and the limit.
#include "platform/react/text_transfers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::react::TextTransfers;

// Checks how long texts are split and reassembled. CutAt alone decides where a piece ends; Append
// and Take gather incoming pieces under an id chosen by the caller; Hold and Next hand a stored
// text out piece by piece under an id the object returns. Each test makes its own TextTransfers,
// with the limit that suits it.
TEST(TextTransfersTest, CutsEndOnWholeCharacters) {
  struct Case {
    char const* name;
    std::string text;
    // Counted in bytes. With "abc" and a two-byte character, a limit of 4 would split the
    // character, so the cut falls back to 3. When the first character alone is longer than the
    // limit, the cut goes past it instead, so a loop over the pieces still advances.
    std::size_t max;
    std::size_t cut;
  } const cases[] = {
      {"short text whole", "abc", 8, 3},
      {"ascii at the limit", "abcdef", 4, 4},
      {"before a two-byte character", "abc\xC3\xBC", 4, 3},
      {"after a two-byte character", "ab\xC3\xBC" "cd", 4, 4},
      {"inside a three-byte character", "a\xE2\x98\x83" "b", 3, 1},
      {"inside a four-byte character, last byte", "a\xF0\x9F\x98\x80" "b", 4, 1},
      {"four-byte character ends at the limit", "a\xF0\x9F\x98\x80" "b", 5, 5},
      {"one character longer than the limit", "\xF0\x9F\x98\x80" "b", 2, 4},
      {"a limit of nothing still moves on", "ab", 0, 1},
      {"stray continuation bytes", "\x80\x80\x80\x80\x80" "a", 2, 5},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(TextTransfers::CutAt(c.text, c.max), c.cut) << c.name;
  }
}

TEST(TextTransfersTest, GathersPiecesAndHandsTheWholeTextOverOnce) {
  TextTransfers transfers(100);
  EXPECT_TRUE(transfers.Append(7, "long ", 12));
  // Put between the two pieces of 7 to show that transfers under different ids do not mix.
  EXPECT_TRUE(transfers.Append(8, "other"));
  EXPECT_TRUE(transfers.Append(7, "text"));
  std::string text;
  EXPECT_EQ(transfers.Take(7, text), TextTransfers::Taken::Whole);
  EXPECT_EQ(text, "long text");
  EXPECT_EQ(transfers.Take(7, text), TextTransfers::Taken::Unknown);
  EXPECT_EQ(transfers.Take(8, text), TextTransfers::Taken::Whole);
  EXPECT_EQ(text, "other");
}

TEST(TextTransfersTest, ATransferOverTheLimitIsDroppedAndStaysRefused) {
  TextTransfers transfers(10);
  EXPECT_TRUE(transfers.Append(1, "123456"));
  // 6 + 5 = 11 bytes, one over the limit. The single byte after it would fit beside the first 6,
  // yet it is refused too.
  EXPECT_FALSE(transfers.Append(1, "12345"));
  EXPECT_FALSE(transfers.Append(1, "1"));
  std::string text = "untouched";
  EXPECT_EQ(transfers.Take(1, text), TextTransfers::Taken::Oversize);
  EXPECT_EQ(text, "untouched");

  // Dropping an id that has received nothing marks it as well: Take then answers Oversize, not
  // Unknown.
  transfers.Drop(2);
  EXPECT_FALSE(transfers.Append(2, "1"));
  EXPECT_EQ(transfers.Take(2, text), TextTransfers::Taken::Oversize);

  // Exactly the limit is allowed.
  EXPECT_TRUE(transfers.Append(3, "1234567890"));
  EXPECT_EQ(transfers.Take(3, text), TextTransfers::Taken::Whole);
}

TEST(TextTransfersTest, HeldTextComesOutInWholeCharacterPiecesUntilNoneIsLeft) {
  TextTransfers transfers(SIZE_MAX);
  // A four-byte character straddles the first piece's end.
  std::string text(TextTransfers::kPieceBytes - 1, 'x');
  text += "\xF0\x9F\x98\x80";
  // The second piece starts with the four-byte character and has room for kPieceBytes - 4 of
  // these, which leaves four for a third piece.
  text += std::string(TextTransfers::kPieceBytes, 'y');
  std::uint64_t id = transfers.Hold(text, 0);

  std::vector<std::string> pieces;
  bool more = true;
  while (more) {
    // The assertion also ends the loop if Next fails, since `more` would otherwise stay true.
    ASSERT_TRUE(transfers.Next(id, [&](std::string_view piece, bool left) {
      pieces.emplace_back(piece);
      more = left;
    }));
  }
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), TextTransfers::kPieceBytes - 1);
  EXPECT_EQ(pieces[1].substr(0, 4), "\xF0\x9F\x98\x80");
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], text);
  // Handed out whole, the text is forgotten.
  EXPECT_FALSE(transfers.Next(id, [](std::string_view, bool) {}));

  std::uint64_t other = transfers.Hold("abc", 1);
  EXPECT_NE(other, id);
  transfers.Clear();
  EXPECT_FALSE(transfers.Next(other, [](std::string_view, bool) {}));
}

}  // namespace
