// The words a field or model may not be named with, and the built-in scalar types: lookups the
// checker makes for every name of a schema.
#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "korvel/checker.hpp"

namespace korvel {

namespace {

// In text order, so that the list is easy to read and to extend.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "Self",     "abstract", "as",     "async",   "await",    "become", "box",    "break", "const",
    "continue", "crate",    "do",     "dyn",     "else",     "enum",   "extern", "false", "final",
    "fn",       "for",      "gen",    "if",      "impl",     "in",     "let",    "loop",  "macro",
    "match",    "mod",      "move",   "mut",     "override", "priv",   "pub",    "ref",   "return",
    "self",     "static",   "struct", "super",   "trait",    "true",   "try",    "type",  "typeof",
    "unsafe",   "unsized",  "use",    "virtual", "where",    "while",  "yield",
};

}  // namespace

static_assert(std::is_sorted(kReservedWords.begin(), kReservedWords.end()));

namespace {

// A word of up to eight bytes as one number, its first byte lowest, with its length beside it:
// every field name of a schema is looked up, and comparing two numbers is much cheaper than
// comparing two texts.
struct PackedWord {
  std::uint64_t bytes;
  std::size_t size;
  constexpr auto operator<=>(const PackedWord&) const = default;
};

constexpr PackedWord pack(std::string_view word) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  return {bytes, word.size()};
}

constexpr std::size_t kLongestReservedWord = 8;

static_assert(std::all_of(kReservedWords.begin(), kReservedWords.end(), [](std::string_view word) {
  return word.size() <= kLongestReservedWord;
}));

// The reserved words, each at the slot that its packed bytes give under one multiplier that
// sends no two words to the same slot: a lookup reads one slot instead of searching the list,
// which every field name of a schema pays for.
constexpr std::size_t kSlotBits = 8;

constexpr std::size_t slot_of(std::uint64_t bytes, std::uint64_t multiplier) {
  return static_cast<std::size_t>((bytes * multiplier) >> (64 - kSlotBits));
}

constexpr bool spreads_words(std::uint64_t multiplier) {
  std::array<bool, std::size_t{1} << kSlotBits> taken{};
  for (std::string_view word : kReservedWords) {
    const std::size_t slot = slot_of(pack(word).bytes, multiplier);
    if (taken[slot]) return false;
    taken[slot] = true;
  }
  return true;
}

constexpr std::uint64_t kMultiplier = [] {
  // Odd multipliers from a fixed sequence; the first that spreads the words is taken.
  std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
  while (!spreads_words(multiplier)) multiplier += 0x632BE59BD9B4E01AULL;
  return multiplier;
}();

constexpr std::array<PackedWord, std::size_t{1} << kSlotBits> kReservedSlots = [] {
  std::array<PackedWord, std::size_t{1} << kSlotBits> slots{};
  for (std::string_view word : kReservedWords) {
    slots[slot_of(pack(word).bytes, kMultiplier)] = pack(word);
  }
  return slots;
}();

// pack() of a name of one to eight bytes with at most three loads instead of a loop: loads
// that overlap put the same byte at the same place, so or-ing them gives the packed bytes.
PackedWord pack_short(std::string_view name) {
  if constexpr (std::endian::native != std::endian::little) return pack(name);
  const char* const data = name.data();
  const std::size_t size = name.size();
  std::uint64_t bytes;
  if (size >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, data, sizeof low);
    std::memcpy(&high, data + size - 4, sizeof high);
    bytes = low | (static_cast<std::uint64_t>(high) << (8 * (size - 4)));
  } else {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    };
    bytes = byte(0) | byte(size / 2) | byte(size - 1);
  }
  return {bytes, size};
}

}  // namespace

bool is_reserved_keyword(std::string_view name) {
  // An empty name would match a free slot, whose size is 0 too.
  if (name.empty() || name.size() > kLongestReservedWord) return false;
  const PackedWord packed = pack_short(name);
  return kReservedSlots[slot_of(packed.bytes, kMultiplier)] == packed;
}

bool is_builtin_scalar(std::string_view name) {
  // Compared by length first: most names have a length no scalar type has.
  switch (name.size()) {
    case 4:
      return name == "Date" || name == "Json";
    case 5:
      return name == "Float";
    case 6:
      return name == "String";
    case 7:
      return name == "Integer" || name == "Boolean";
    case 8:
      return name == "DateTime";
    default:
      return false;
  }
}

}  // namespace korvel
