// The diagnostics that need a file's project: each import checked against the disk and against
// the declarations of the imported files, and the project compile's one error placed in the file
// it names, its notes as related information. Compiler positions (1-based lines, columns in
// characters) become protocol positions (0-based, UTF-16) here.
//
// Functions of their inputs and of the file system (canonical paths, and reading a file whose
// text the project does not hold); no state and no lock; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/editor_urls.hpp"
#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "korvel/schema_error.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

// The import diagnostics of the file at canonical path `path`: its imports in order (statements,
// then `config.imports` entries), and within one import its listed names in order.
std::vector<Diagnostic> import_diagnostics(const std::filesystem::path& path,
                                           const SchemaDocument& document, const Project& project);

// Where an import's `target` (its path, or one of its listed names) stands in the text: inside the
// first quoted occurrence of the path, or the name between the nearest `import` before that quote
// and the quote; else the target's first occurrence anywhere; else the start of the text.
Range import_statement_range(std::string_view text, std::string_view import_path,
                             std::string_view target);

// The file that an error or note names: the main schema without a file name, a relative name
// taken from the main schema's directory; canonical when the file system can give it.
std::filesystem::path resolve_error_file(const std::filesystem::path& main_schema,
                                         const std::optional<std::string>& file);

// The protocol position of a compiler line and column in the text. The line is kept past the
// end of the text; the character stops at the end of its line.
Position position_from_line_column(std::string_view text, std::uint64_t line, std::uint64_t column);

struct ProjectErrorDiagnostic {
  std::filesystem::path file;  // canonical when the file system could give it
  std::string uri;             // the file's name under `naming`
  Diagnostic diagnostic;
};

// The project compile's error as a "korvel.project" diagnostic of the file it names; none when
// that file has no URL. The notes' locations name their files under `naming` too.
std::optional<ProjectErrorDiagnostic> project_error_diagnostic(
    const std::filesystem::path& main_schema, const Project& project, const SchemaError& error,
    const FileNaming& naming);

std::optional<DiagnosticRelatedInformation> error_note_location(
    const std::filesystem::path& main_schema, const Project& project, const ErrorNote& note,
    const FileNaming& naming);

std::vector<DiagnosticRelatedInformation> error_note_related_information(
    const std::filesystem::path& main_schema, const Project& project,
    std::span<const ErrorNote> notes, const FileNaming& naming);

}  // namespace korvel
