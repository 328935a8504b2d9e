/*
 * Checks the text that `format_schema_error` gives for an error and its notes, and that
 * `schema_error_from_message` copies its span. The expected strings set the layout: with a file,
 * the message is followed by a line " --> file:line:column"; without one, the message ends with "
 * at line:column". Each note added by `with_note` adds a line "  = text" and its own location
 * line, in the order the notes were added.
 */
#include "korvel/schema_error.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The names are string literals, which outlive the spans.
Span at(std::string_view file, std::uint32_t line, std::uint32_t column) {
  return Span{file, line, column};
}

TEST(SchemaErrorText, FileLocationAndNotes) {
  struct Case {
    const char* name;
    SchemaError error;
    const char* expected;
  };
  SchemaError without_file = new_schema_error("boom", at("x", 3, 4));
  // Clearing the file selects the " at line:column" form; the last case reuses this error to show
  // that a note still prints its own file.
  without_file.file.reset();
  const Case cases[] = {
      {"with file", new_schema_error("Duplicate model `User`", at("schema.korvel", 7, 1)),
       "Duplicate model `User`\n --> schema.korvel:7:1"},
      {"without file", without_file, "boom at 3:4"},
      {"two notes",
       with_note(
           with_note(new_schema_error("m", at("a.korvel", 10, 2)), "first", at("b.korvel", 1, 1)),
           "second", at("c.korvel", 2, 5)),
       "m\n --> a.korvel:10:2\n  = first\n --> b.korvel:1:1\n  = second\n --> c.korvel:2:5"},
      {"note printed with its file when the error has none",
       with_note(without_file, "first declaration is here", at("schema.korvel", 1, 7)),
       "boom at 3:4\n  = first declaration is here\n --> schema.korvel:1:7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_schema_error(c.error), c.expected) << c.name;
  }
}

// A new error starts with no notes, and the span's file becomes an engaged optional.
TEST(SchemaErrorText, ConstructorsCopySpan) {
  SchemaError error = schema_error_from_message("taken", at("f.korvel", 2, 9));
  EXPECT_EQ(error.message, "taken");
  EXPECT_EQ(error.file, std::optional<std::string>("f.korvel"));
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 9u);
  EXPECT_TRUE(error.notes.empty());
}

}  // namespace
}  // namespace korvel
