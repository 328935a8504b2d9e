// The checker's name table: the first position given to a name stays, lookups find exactly the
// names inserted, and a table that was never sized, or outgrows its size, still finds them all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/checker/rules.hpp"

namespace korvel::checker {
namespace {

TEST(NameTable, KeepsTheFirstPositionOfEachName) {
  NameTable table;
  EXPECT_EQ(table.find("User"), NameTable::kNone);  // never sized
  EXPECT_EQ(table.insert("User", 0), 0u);
  EXPECT_EQ(table.insert("Post", 1), 1u);
  EXPECT_EQ(table.insert("User", 2), 0u);  // a repeat answers with the first position
  EXPECT_EQ(table.find("User"), 0u);
  EXPECT_EQ(table.find("Post"), 1u);
  // Texts that share a prefix, or differ in length only, are different names.
  EXPECT_EQ(table.find("Use"), NameTable::kNone);
  EXPECT_EQ(table.find("Users"), NameTable::kNone);
  EXPECT_EQ(table.find(""), NameTable::kNone);
}

TEST(NameTable, GrowsPastItsSize) {
  for (std::size_t sized_for : {0, 3, 1000}) {
    NameTable table;
    table.reserve(sized_for);
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back("Model" + std::to_string(i));
    names.push_back("");
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(table.insert(names[i], static_cast<std::uint32_t>(i)), i) << sized_for;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(table.find(names[i]), i) << names[i] << " " << sized_for;
      EXPECT_EQ(table.find(names[i] + "x"), NameTable::kNone) << sized_for;
    }
  }
}

}  // namespace
}  // namespace korvel::checker
