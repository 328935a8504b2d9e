// Random changes of a text for the tests that build what a changed text gets from what the text
// before got, and compare it with what the changed text gets from scratch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace korvel::testing {

// Up to `max_removed` bytes at a random place replaced by up to two pieces.
struct RandomChange {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::string inserted;

  void apply(std::string& text) const { text.replace(at, removed, inserted); }
  // For a failure's trace, with the text it was made to.
  std::string describe(const std::string& text) const {
    return "change at " + std::to_string(at) + " of " + std::to_string(removed) + " bytes by \"" +
           inserted + "\" in:\n" + text;
  }
};

inline RandomChange random_change(std::mt19937& random, const std::string& text,
                                  const std::vector<std::string>& pieces, std::size_t max_removed) {
  RandomChange change;
  change.at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
  change.removed = std::min<std::size_t>(
      text.size() - change.at, std::uniform_int_distribution<std::size_t>(0, max_removed)(random));
  const int count = std::uniform_int_distribution<int>(0, 2)(random);
  for (int k = 0; k < count; ++k) {
    change.inserted +=
        pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  }
  return change;
}

}  // namespace korvel::testing
