// The readers that move the document texts out of an open or change message read the same
// parameters as the copying readers, and refuse the same messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lsp/method_table.hpp"
#include "protocol/document_events.hpp"

namespace korvel {
namespace {

// What a reading gave, as one comparable text: the error, or every member read.
template <class Params>
std::string describe(const Params& params);

// Joins uri, language id, version and text with "|", so two readings match only if every member
// matches.
template <>
std::string describe(const DidOpenTextDocumentParams& params) {
  const TextDocumentItem& item = params.text_document;
  return item.uri + "|" + item.language_id + "|" + std::to_string(item.version) + "|" + item.text;
}

template <>
std::string describe(const DidChangeTextDocumentParams& params) {
  // Each change adds its text, "@" and its range's start line when there is a range, and "#" and
  // its length when range_length is set. So a dropped range or length shows as a difference.
  std::string out = params.text_document.uri + "|" + std::to_string(params.text_document.version);
  for (const TextDocumentContentChangeEvent& change : params.content_changes) {
    out += "|" + change.text;
    if (change.range) out += "@" + std::to_string(change.range->start.line);
    if (change.range_length) out += "#" + std::to_string(*change.range_length);
  }
  return out;
}

template <class Params>
std::string copied(const Json& json) {
  // A ProtocolError becomes "error " plus its message, so the two readers must also refuse the
  // same messages with the same words. Other exceptions escape and fail the test.
  try {
    return describe(read_params<Params>(std::optional<Json>(json)));
  } catch (const ProtocolError& e) {
    return "error " + e.error().message;
  }
}

template <class Params>
std::string taken(const Json& json) {
  try {
    // The same conversion as copied, with take_params in place of read_params.
    return describe(take_params<Params>(std::optional<Json>(json)));
  } catch (const ProtocolError& e) {
    return "error " + e.error().message;
  }
}

TEST(DocumentEventParams, TakingReadsWhatCopyingReads) {
  // A 100000-byte text, so that a text lost or cut short while being moved shows in the
  // comparison.
  const std::string large(100000, 'x');
  // Cases: a full message, an empty text, a missing text, a numeric text, a bad URL, textDocument
  // as a string, and params as an array.
  const std::vector<Json> opens = {
      {{"textDocument",
        {{"uri", "file:///a.korvel"}, {"languageId", "korvel"}, {"version", 3}, {"text", large}}}},
      {{"textDocument",
        {{"uri", "file:///a.korvel"}, {"languageId", "korvel"}, {"version", 3}, {"text", ""}}}},
      {{"textDocument", {{"uri", "file:///a.korvel"}, {"languageId", "korvel"}, {"version", 3}}}},
      {{"textDocument",
        {{"uri", "file:///a.korvel"}, {"languageId", "korvel"}, {"version", 3}, {"text", 7}}}},
      {{"textDocument",
        {{"uri", "not a url"}, {"languageId", "korvel"}, {"version", 3}, {"text", large}}}},
      {{"textDocument", "file:///a.korvel"}},
      Json::array({1, 2}),
  };
  for (const Json& json : opens) {
    EXPECT_EQ(taken<DidOpenTextDocumentParams>(json), copied<DidOpenTextDocumentParams>(json))
        << json.dump().substr(0, 200);
  }

  const Json document = {{"uri", "file:///a.korvel"}, {"version", 4}};
  const Json range = {{"start", {{"line", 1}, {"character", 0}}},
                      {"end", {{"line", 2}, {"character", 0}}}};
  // Cases: one full change; a full change then a ranged one with rangeLength; an empty list; a
  // null text; a number among the changes; a range given as a string; the list without its outer
  // array; a document without version; a message without textDocument.
  const std::vector<Json> changes = {
      {{"textDocument", document}, {"contentChanges", {{{"text", large}}}}},
      {{"textDocument", document},
       {"contentChanges",
        {{{"text", "first"}}, {{"range", range}, {"rangeLength", 5}, {"text", large}}}}},
      {{"textDocument", document}, {"contentChanges", Json::array()}},
      {{"textDocument", document}, {"contentChanges", {{{"text", large}}, {{"text", nullptr}}}}},
      {{"textDocument", document}, {"contentChanges", {{{"text", large}}, 5}}},
      {{"textDocument", document}, {"contentChanges", {{{"text", large}, {"range", "all"}}}}},
      {{"textDocument", document}, {"contentChanges", {{"text", large}}}},
      {{"textDocument", {{"uri", "file:///a.korvel"}}}, {"contentChanges", {{{"text", large}}}}},
      {{"contentChanges", {{{"text", large}}}}},
  };
  for (const Json& json : changes) {
    EXPECT_EQ(taken<DidChangeTextDocumentParams>(json), copied<DidChangeTextDocumentParams>(json))
        << json.dump().substr(0, 200);
  }

  // With no params at all, take_params throws ProtocolError, like a malformed message.
  EXPECT_THROW(take_params<DidChangeTextDocumentParams>(std::nullopt), ProtocolError);
}

}  // namespace
}  // namespace korvel
