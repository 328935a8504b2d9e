// A hash of declaration and field names for the lookup tables of the checker and the diagnostic
// pass, which look names up tens of thousands of times per keystroke on a large schema. Names
// are short: reading them eight bytes at a time with one multiply per word costs a fraction of
// the standard library's byte hash, and the tables are only searched, never walked in order,
// so the choice of hash changes no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvel {

// Not noexcept on purpose: the standard tables then keep each entry's hash beside it, so a
// search compares stored hashes instead of hashing every entry of a bucket again.
struct NameHash {
  std::size_t operator()(std::string_view name) const {
    const char* const data = name.data();
    const std::size_t size = name.size();
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ size;
    // Loads that may overlap cover every byte; the size, mixed in first, tells apart the texts
    // that overlapping loads alone would confuse.
    if (size > 8) {
      std::size_t offset = 0;
      for (; size - offset > 8; offset += 8) hash = mix(hash ^ load<std::uint64_t>(data + offset));
      hash = mix(hash ^ load<std::uint64_t>(data + size - 8));
    } else if (size >= 4) {
      const std::uint64_t high = load<std::uint32_t>(data);
      hash = mix(hash ^ ((high << 32) | load<std::uint32_t>(data + size - 4)));
    } else if (size > 0) {
      const auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i]));
      };
      hash = mix(hash ^ ((byte(0) << 16) | (byte(size / 2) << 8) | byte(size - 1)));
    }
    // Spreads the high bits into the low ones, which tables with a power-of-two size use.
    hash ^= hash >> 29;
    hash *= 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
  }

 private:
  template <class Word>
  static Word load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
  static std::uint64_t mix(std::uint64_t value) {
    value *= 0xbf58476d1ce4e5b9ULL;
    return value ^ (value >> 31);
  }
};

// The hashes of the names of a run of items, to be added to or looked up in a name table in
// item order: each is made `Ahead` items before its turn and the table's slot for it loaded
// (`table.prefetch(hash)`), so that the table's random reads overlap instead of waiting for
// memory one by one, and the name is hashed once.
template <class Table, class NameOf, std::size_t Ahead = 8>
class AheadHashes {
 public:
  // `name_of(i)` is the name of item `i` of `count` (any name for an item without one).
  AheadHashes(const Table& table, std::size_t count, NameOf name_of)
      : table_(table), count_(count), name_of_(name_of) {
    for (std::size_t i = 0; i < Ahead && i < count; ++i) ask(i);
  }

  // The hash of the name of item `i`; called for i = 0, 1, 2, ... in turn.
  std::size_t at(std::size_t i) {
    const std::size_t hash = hashes_[i % Ahead];
    if (i + Ahead < count_) ask(i + Ahead);
    return hash;
  }

 private:
  void ask(std::size_t i) {
    const std::size_t hash = NameHash()(name_of_(i));
    table_.prefetch(hash);
    hashes_[i % Ahead] = hash;
  }

  const Table& table_;
  std::size_t count_;
  NameOf name_of_;
  std::size_t hashes_[Ahead] = {};
};

}  // namespace korvel
