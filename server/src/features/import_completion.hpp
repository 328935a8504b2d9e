// Completion on an `import` line: where the cursor stands (between the braces of the name list,
// or in the path after `from`), the items for the names an imported file declares, and the items
// for the files and directories next to a typed path.
//
// The classification reads the raw line only, so it works on any text being typed. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/document_index.hpp"
#include "analysis/schema_document.hpp"
#include "protocol/completion.hpp"

namespace korvel {

struct ImportCompletionContext {
  // Between the braces of the name list.
  struct Symbols {
    // The path of a complete `from "..."` after the closing brace, without quotes.
    std::optional<std::string> path;
    bool operator==(const Symbols&) const = default;
  };
  // In the path after `from`.
  struct Path {
    std::string typed;  // the path typed before the cursor
    Range range;        // what a chosen item replaces, on the cursor's line
    bool quoted = false;
    bool operator==(const Path&) const = default;
  };

  std::variant<Symbols, Path> kind;

  bool operator==(const ImportCompletionContext&) const = default;
};

// None when the cursor is in neither place, or the line is no `import` line.
std::optional<ImportCompletionContext> import_completion_context(std::string_view text,
                                                                 Position position);

// The named enums and models of the imported file's index, its own first.
std::vector<CompletionItem> declared_type_completion_items(const DocumentIndex& index);

// A file or directory offered for the path: it replaces the context's range, with quotes added
// when the path was typed without an opening one.
CompletionItem import_path_completion_item(const ImportPathCandidate& candidate, const Range& range,
                                           bool quoted);

}  // namespace korvel
