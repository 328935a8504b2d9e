// The parameters of the editor's document notifications (open, change, save, close, watched-file
// changes) with their
// JSON reading. A document URL must read as an absolute URL and a version must fit a signed
// 32-bit integer; anything else does not fit the method.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/json.hpp"
#include "protocol/lsp_types.hpp"

namespace korvel {

struct TextDocumentItem {
  std::string uri;
  std::string language_id;
  std::int32_t version = 0;
  std::string text;
};

struct TextDocumentIdentifier {
  std::string uri;
};

struct VersionedTextDocumentIdentifier {
  std::string uri;
  std::int32_t version = 0;
};

// With full-text synchronisation only `text` matters; a range, when sent, is still read.
struct TextDocumentContentChangeEvent {
  std::optional<Range> range;
  std::optional<std::uint32_t> range_length;
  std::string text;
};

struct DidOpenTextDocumentParams {
  TextDocumentItem text_document;
};

struct DidChangeTextDocumentParams {
  VersionedTextDocumentIdentifier text_document;
  std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct DidSaveTextDocumentParams {
  TextDocumentIdentifier text_document;
  std::optional<std::string> text;  // present when the editor includes it
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier text_document;
};

// One change of a watched file; the type (1 created, 2 changed, 3 deleted) is read but the
// server handles every kind alike.
struct FileEvent {
  std::string uri;
  std::int32_t type = 0;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> changes;
};

void from_json(const Json& json, TextDocumentItem& item);
void from_json(const Json& json, TextDocumentIdentifier& identifier);
void from_json(const Json& json, VersionedTextDocumentIdentifier& identifier);
void from_json(const Json& json, TextDocumentContentChangeEvent& change);
void from_json(const Json& json, DidOpenTextDocumentParams& params);
void from_json(const Json& json, DidChangeTextDocumentParams& params);
// The same readings, with the document texts moved out of the message instead of copied: a
// change carries the whole text of the document.
void take_from_json(Json&& json, DidOpenTextDocumentParams& params);
void take_from_json(Json&& json, DidChangeTextDocumentParams& params);
void from_json(const Json& json, DidSaveTextDocumentParams& params);
void from_json(const Json& json, DidCloseTextDocumentParams& params);
void from_json(const Json& json, FileEvent& event);
void from_json(const Json& json, DidChangeWatchedFilesParams& params);

}  // namespace korvel
