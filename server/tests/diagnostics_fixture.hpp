// Documents with named range markers and the diagnostics they must produce.
//
// In a marked document, `«name:` opens a range and `»` closes the innermost open one; the
// markers are removed before the text is analysed. An expected diagnostic names its range; the
// empty name stands for the empty range at the start of the document.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/document_index.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "printers.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {
namespace testing {

struct MarkedDocument {
  std::string text;
  std::map<std::string, Range, std::less<>> ranges;
};

inline MarkedDocument parse_markers(std::string_view marked) {
  constexpr std::string_view kOpen = "\u00ab";   // «
  constexpr std::string_view kClose = "\u00bb";  // »
  MarkedDocument document;
  std::vector<std::pair<std::string, Position>> open;
  Position at;
  std::size_t i = 0;
  while (i < marked.size()) {
    if (marked.compare(i, kOpen.size(), kOpen) == 0) {
      const std::size_t colon = marked.find(':', i + kOpen.size());
      open.emplace_back(std::string(marked.substr(i + kOpen.size(), colon - i - kOpen.size())), at);
      i = colon + 1;
      continue;
    }
    if (marked.compare(i, kClose.size(), kClose) == 0 && !open.empty()) {
      document.ranges[open.back().first] = Range{open.back().second, at};
      open.pop_back();
      i += kClose.size();
      continue;
    }
    const auto byte = static_cast<unsigned char>(marked[i]);
    document.text.push_back(marked[i]);
    ++i;
    if (byte == '\n') {
      ++at.line;
      at.character = 0;
    } else if ((byte & 0xC0) != 0x80) {
      at.character += byte >= 0xF0 ? 2 : 1;
    }
  }
  return document;
}

// One expected diagnostic: its code, message and the name of its range.
struct Expected {
  std::string code;
  std::string message;
  std::string range;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
};

struct DiagnosticsCase {
  const char* name;
  std::string document;  // with range markers
  std::vector<Expected> expected;
  bool is_main = true;
};

inline std::vector<Diagnostic> expected_diagnostics(const MarkedDocument& document,
                                                    const std::vector<Expected>& expected) {
  std::vector<Diagnostic> list;
  for (const Expected& e : expected) {
    Range range;
    if (!e.range.empty()) {
      const auto found = document.ranges.find(e.range);
      EXPECT_TRUE(found != document.ranges.end()) << "no marker named " << e.range;
      if (found != document.ranges.end()) range = found->second;
    }
    list.push_back(Diagnostic{range, e.severity, e.code, "korvel", e.message});
  }
  return list;
}

inline void expect_diagnostics(const DiagnosticsCase& c) {
  const MarkedDocument document = parse_markers(c.document);
  const std::vector<Diagnostic> actual =
      compute_document_diagnostics(document.text, build_document_index(document.text), c.is_main);
  EXPECT_EQ(actual, expected_diagnostics(document, c.expected)) << c.name;
}

}  // namespace testing
}  // namespace korvel
