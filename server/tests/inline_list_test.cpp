// The list that keeps its first element in place: its contents through growth, copies, moves and
// assignments between the in-place and the heap form, and that every element it makes is
// destroyed exactly once.
#include "analysis/inline_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

// An element that counts the live elements in a counter of the test, and holds a string long
// enough to live on the heap, so a lost or doubled element shows in the count or as a bad read.
struct Tracked {
  int* live;
  std::string text;

  Tracked(int* counter, std::string value) : live(counter), text(std::move(value)) { ++*live; }
  Tracked(const Tracked& other) : live(other.live), text(other.text) { ++*live; }
  Tracked(Tracked&& other) noexcept : live(other.live), text(std::move(other.text)) { ++*live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --*live; }

  bool operator==(const Tracked& other) const { return text == other.text; }
};

std::string value(int i) {
  return "element number " + std::to_string(i) + " with a text too long for a short string";
}

InlineList<Tracked> make_list(int* live, int count) {
  InlineList<Tracked> list;
  for (int i = 0; i < count; ++i) list.push_back(Tracked(live, value(i)));
  return list;
}

std::vector<std::string> texts(const InlineList<Tracked>& list) {
  std::vector<std::string> out;
  for (const Tracked& item : list) out.push_back(item.text);
  return out;
}

std::vector<std::string> expected_texts(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(value(i));
  return out;
}

TEST(InlineList, GrowsFromInPlaceToHeapKeepingOrder) {
  int live = 0;
  {
    InlineList<Tracked> list;
    EXPECT_TRUE(list.empty());
    for (int count = 1; count <= 5; ++count) {
      list.push_back(Tracked(&live, value(count - 1)));
      EXPECT_EQ(texts(list), expected_texts(count)) << count;
      EXPECT_EQ(live, count);
      EXPECT_GE(list.capacity(), list.size());
    }
    EXPECT_EQ(list.front().text, value(0));
    EXPECT_EQ(list.back().text, value(4));
    EXPECT_EQ(list.at(2).text, value(2));
    EXPECT_THROW((void)list.at(5), std::out_of_range);
  }
  EXPECT_EQ(live, 0);

  // Room reserved for one element needs no heap block; an exact reservation is kept.
  InlineList<int> one;
  one.reserve(1);
  EXPECT_EQ(one.capacity(), 1u);
  one.reserve(3);
  EXPECT_EQ(one.capacity(), 3u);
}

// Copies, moves and assignments between every pair of forms: empty, one element in place, and
// three on the heap.
TEST(InlineList, CopiesMovesAndAssignmentsKeepContentsAndElementCounts) {
  const int sizes[] = {0, 1, 3};
  for (const int from : sizes) {
    for (const int to : sizes) {
      const std::string what = std::to_string(from) + " -> " + std::to_string(to);
      int live = 0;
      {
        const InlineList<Tracked> source = make_list(&live, from);

        InlineList<Tracked> copied(source);
        EXPECT_EQ(texts(copied), expected_texts(from)) << what;

        InlineList<Tracked> moved(std::move(copied));
        EXPECT_EQ(texts(moved), expected_texts(from)) << what;
        EXPECT_TRUE(copied.empty()) << what;

        InlineList<Tracked> copy_assigned = make_list(&live, to);
        copy_assigned = source;
        EXPECT_EQ(texts(copy_assigned), expected_texts(from)) << what;

        InlineList<Tracked> move_assigned = make_list(&live, to);
        move_assigned = std::move(moved);
        EXPECT_EQ(texts(move_assigned), expected_texts(from)) << what;
        EXPECT_TRUE(moved.empty()) << what;

        // Self-assignment keeps the list.
        InlineList<Tracked>& alias = move_assigned;
        move_assigned = alias;
        move_assigned = std::move(alias);
        EXPECT_EQ(texts(move_assigned), expected_texts(from)) << what;

        // A moved-from list can be filled again.
        moved.push_back(Tracked(&live, value(7)));
        EXPECT_EQ(texts(moved), std::vector<std::string>{value(7)}) << what;

        // The source, the two assigned lists and the refilled one.
        EXPECT_EQ(live, 3 * from + 1) << what;
      }
      EXPECT_EQ(live, 0) << what;
    }
  }
}

TEST(InlineList, ComparesElementByElement) {
  const InlineList<int> empty;
  const InlineList<int> one{1};
  const InlineList<int> three{1, 2, 3};
  EXPECT_EQ(empty, InlineList<int>{});
  EXPECT_EQ(one, InlineList<int>{1});
  EXPECT_EQ(three, (InlineList<int>{1, 2, 3}));
  EXPECT_NE(one, empty);
  EXPECT_NE(one, InlineList<int>{2});
  EXPECT_NE(three, (InlineList<int>{1, 2, 4}));
  EXPECT_NE(three, (InlineList<int>{1, 2}));
}

}  // namespace
}  // namespace korvel
