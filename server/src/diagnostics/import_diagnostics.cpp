// Import diagnostics and the project-compile diagnostic.
#include "diagnostics/import_diagnostics.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "analysis/utf8_text.hpp"
#include "diagnostics/document_diagnostics.hpp"
#include "korvel/resolver.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInvalidImportPath = "korvel.invalidImportPath";
constexpr std::string_view kImportFileNotFound = "korvel.importFileNotFound";
constexpr std::string_view kImportSymbolNotFound = "korvel.importSymbolNotFound";
constexpr std::string_view kProject = "korvel.project";

// Saturates instead of wrapping: any value above 4294967295 becomes 4294967295.
std::uint32_t clamp_to_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The line of the text with that zero-based number, without its line feed and a carriage return
// before it; none past the end of the text.
std::optional<std::string_view> line_at(std::string_view text, std::uint32_t number) {
  // Skips `number` line feeds; running out first means the line is past the end. For "a\r\nb",
  // number 0 gives "a" and number 1 gives "b".
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < number; ++line) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return std::nullopt;
    start = feed + 1;
  }
  std::string_view line = text.substr(start);
  line = line.substr(0, std::min(line.size(), line.find('\n')));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The position of a byte offset (on a character boundary) of the text.
Position position_of_offset(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t line_start = before.rfind('\n');
  const std::size_t start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return Position{
      clamp_to_u32(static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'))),
      document::utf16_length(before.substr(start))};
}

// The text of a project file: the project's document, else the disk copy, else empty.
std::string file_text(const Project& project, const fs::path& path) {
  // The project's copy comes first, so unsaved edits are what positions are measured in; an
  // unreadable file gives empty text, whose lines all count as empty.
  if (const auto found = project.documents.find(path); found != project.documents.end()) {
    return found->second->text;
  }
  return read_schema_text(path).value_or(std::string());
}

// The end is one character on, except at the largest character, where the range stays empty.
Range one_character_range(const Position& position) {
  return Range{position, Position{position.line,
                                  position.character == std::numeric_limits<std::uint32_t>::max()
                                      ? position.character
                                      : position.character + 1}};
}

// Messages that quote an import's path or name are marked at that text on the error's line.
std::optional<std::string_view> quoted_import_name(std::string_view message) {
  // The name runs to the next backtick, or to the end without one: "Import file `a.kv` was not
  // found." gives "a.kv".
  for (const std::string_view prefix :
       {"Imported symbol `", "Imported schema `", "Import file `"}) {
    if (!message.starts_with(prefix)) continue;
    const std::string_view rest = message.substr(prefix.size());
    return rest.substr(0, std::min(rest.size(), rest.find('`')));
  }
  return std::nullopt;
}

}  // namespace

std::vector<Diagnostic> import_diagnostics(const fs::path& path, const SchemaDocument& document,
                                           const Project& project) {
  // A bad or missing path yields one diagnostic for the import and its names are not checked.
  std::vector<Diagnostic> diagnostics;
  for (const ImportReference& import : document.imports) {
    const auto at_path = [&] {
      // Passing the path as the target puts the range inside the path's quotes.
      return import_statement_range(document.text, import.path, import.path);
    };
    if (const std::optional<std::string_view> error = import_path_error(import.path)) {
      diagnostics.push_back(error_diagnostic(at_path(), kInvalidImportPath, *error));
      continue;
    }
    const std::optional<fs::path> resolved = resolve_import_path(path, import.path);
    if (!resolved) {
      diagnostics.push_back(error_diagnostic(at_path(), kImportFileNotFound,
                                             "Import file `" + import.path + "` was not found."));
      continue;
    }
    // A file the project could not read, or an import of a file outside this project, is left to
    // the compile.
    const auto imported = project.documents.find(*resolved);
    // Names are checked only against documents the project holds.
    if (imported == project.documents.end()) continue;
    for (const std::string& name : import.names) {
      const std::vector<IndexDeclaration>& declarations = imported->second->index.declarations;
      const bool declared = std::any_of(
          declarations.begin(), declarations.end(),
          [&](const auto& d) { return d.kind != DeclarationKind::Config && d.name == name; });
      if (declared) continue;
      // Each missing name is its own diagnostic, placed at the name near its import statement.
      diagnostics.push_back(error_diagnostic(
          import_statement_range(document.text, import.path, name), kImportSymbolNotFound,
          "Imported symbol `" + name + "` was not found in `" + import.path + "`."));
    }
  }
  return diagnostics;
}

Range import_statement_range(std::string_view text, std::string_view import_path,
                             std::string_view target) {
  std::optional<std::size_t> offset;
  // Only the first occurrence of the quoted path in the whole text is used, so every import of
  // that path is marked there.
  const std::string quoted = "\"" + std::string(import_path) + "\"";
  if (const std::size_t quote = text.find(quoted); quote != std::string_view::npos) {
    if (target == import_path) {
      // One past the opening quote, the range starts at the path's first character.
      offset = quote + 1;
    } else {
      // The name is searched only between the last `import` before the quote and the quote itself;
      // without an `import`, from the start of the text.
      const std::size_t keyword = text.substr(0, quote).rfind("import");
      const std::size_t from = keyword == std::string_view::npos ? 0 : keyword;
      const std::size_t name = text.substr(0, quote).find(target, from);
      if (name != std::string_view::npos) offset = name;
    }
  }
  if (!offset) {
    // Without the quoted path or the name before it, the target's first occurrence anywhere is
    // used; not found at all gives a default Range.
    const std::size_t anywhere = text.find(target);
    if (anywhere == std::string_view::npos) return Range{};
    offset = anywhere;
  }
  const Position start = position_of_offset(text, *offset);
  // The end is summed in 64 bits and then clamped, so a long line cannot wrap it.
  const std::uint64_t end = std::uint64_t{start.character} + document::utf16_length(target);
  return Range{start, Position{start.line, clamp_to_u32(end)}};
}

fs::path resolve_error_file(const fs::path& main_schema, const std::optional<std::string>& file) {
  if (!file) return main_schema;
  fs::path path(*file);
  if (!path.is_absolute()) {
    fs::path directory = main_schema.parent_path();
    // With a main schema that has no directory, a relative name is taken from ".": main "a.kv" and
    // file "b.kv" give "./b.kv".
    path = (directory.empty() ? fs::path(".") : directory) / path;
  }
  std::optional<fs::path> canonical = try_canonicalize(path);
  // A path that cannot be canonicalized is returned as joined.
  return canonical ? std::move(*canonical) : path;
}

Position position_from_line_column(std::string_view text, std::uint64_t line,
                                   std::uint64_t column) {
  // Compiler lines are 1-based; 0 is taken as the first line too.
  const std::uint32_t protocol_line = clamp_to_u32(line == 0 ? 0 : line - 1);
  const std::string_view content = line_at(text, protocol_line).value_or(std::string_view());
  std::uint64_t characters = column == 0 ? 0 : column - 1;
  std::uint64_t units = 0;
  // Walks column minus one code points, adding each one's UTF-16 units, and stops at the line's
  // end; in a line of "é", a code point above U+FFFF and "x", column 3 gives 1 + 2 = 3 units.
  for (std::size_t offset = 0; offset < content.size() && characters > 0; --characters) {
    const document::DecodedChar decoded = document::decode_utf8(content, offset);
    units += document::utf16_units(decoded.code_point);
    offset += decoded.length;
  }
  return Position{protocol_line, clamp_to_u32(units)};
}

std::optional<ProjectErrorDiagnostic> project_error_diagnostic(const fs::path& main_schema,
                                                               const Project& project,
                                                               const SchemaError& error,
                                                               const FileNaming& naming) {
  fs::path path = resolve_error_file(main_schema, error.file);
  std::optional<std::string> uri = naming.url_of(path);
  // A file with no URL under the naming gets no diagnostic at all.
  if (!uri) return std::nullopt;
  const std::string text = file_text(project, path);
  const Position position = position_from_line_column(text, error.line, error.column);
  Range range = one_character_range(position);
  // When the message quotes an import's path or name and that text stands on the error's line, the
  // range covers its first occurrence there instead of the single character at the compiler's
  // column.
  if (const std::optional<std::string_view> name = quoted_import_name(error.message)) {
    if (const std::optional<std::string_view> line = line_at(text, position.line)) {
      if (const std::size_t found = line->find(*name); found != std::string_view::npos) {
        const std::uint32_t start = document::utf16_length(line->substr(0, found));
        range = Range{Position{position.line, start},
                      Position{position.line,
                               clamp_to_u32(std::uint64_t{start} + document::utf16_length(*name))}};
      }
    }
  }
  Diagnostic diagnostic = error_diagnostic(range, kProject, error.message);
  diagnostic.related_information =
      error_note_related_information(main_schema, project, error.notes, naming);
  return ProjectErrorDiagnostic{std::move(path), std::move(*uri), std::move(diagnostic)};
}

std::optional<DiagnosticRelatedInformation> error_note_location(const fs::path& main_schema,
                                                                const Project& project,
                                                                const ErrorNote& note,
                                                                const FileNaming& naming) {
  const fs::path path = resolve_error_file(main_schema, note.file);
  std::optional<std::string> uri = naming.url_of(path);
  // A note in a file with no URL is dropped, not moved elsewhere.
  if (!uri) return std::nullopt;
  const Position position =
      position_from_line_column(file_text(project, path), note.line, note.column);
  return DiagnosticRelatedInformation{Location{std::move(*uri), one_character_range(position)},
                                      note.message};
}

std::vector<DiagnosticRelatedInformation> error_note_related_information(
    const fs::path& main_schema, const Project& project, std::span<const ErrorNote> notes,
    const FileNaming& naming) {
  std::vector<DiagnosticRelatedInformation> related;
  // Notes keep their order; those without a location are skipped.
  for (const ErrorNote& note : notes) {
    if (std::optional<DiagnosticRelatedInformation> location =
            error_note_location(main_schema, project, note, naming)) {
      related.push_back(std::move(*location));
    }
  }
  return related;
}

}  // namespace korvel
