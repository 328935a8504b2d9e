// Work that grows with the documents looks at its request's cancellation as it goes: with a
// cancelled token each stops by throwing RequestCancelled (the connection has answered the
// request already), with a live one it answers. The quick fixes' long comparisons are stopped
// through the built server in code_action_request_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "features/code_actions.hpp"
#include "features/navigation.hpp"
#include "features/outline.hpp"
#include "features/rename.hpp"
#include "features/semantic_tokens.hpp"
#include "lsp/cancellation.hpp"

namespace korvel {
namespace {

TEST(CancelledWork, StopsBeforeItsFirstUnit) {
  const SharedDocument document =
      analyze_document("model User {\n  id Integer @id\n}\nmodel Post {\n  owner Usr\n}\n");
  const DocumentIndex& index = document->index;
  const std::filesystem::path path = "/p/korvel/schema.korvel";
  Project project;
  project.documents.emplace(path, document);
  const IndexSymbol user{IndexSymbol::Type{"User"}};
  const RequestContext context{
      ContextIndex(std::shared_ptr<const DocumentIndex>(document, &document->index), {}), path,
      project};
  ContextDiagnostic unknown;
  unknown.code = "korvel.unknownType";
  unknown.message = "Unknown type `Usr`.";
  const std::vector<ContextDiagnostic> diagnostics = {unknown};
  const std::vector<Position> positions = {{1, 3}};

  const std::vector<std::pair<const char*, std::function<void(const CancelToken&)>>> works = {
      {"outline", [&](const CancelToken& c) { document_symbols(index, c); }},
      {"folding ranges", [&](const CancelToken& c) { folding_ranges(index, c); }},
      {"selection ranges", [&](const CancelToken& c) { selection_ranges(index, positions, c); }},
      {"semantic tokens", [&](const CancelToken& c) { semantic_tokens_full(index, c); }},
      {"references in a project",
       [&](const CancelToken& c) {
         references_in_project(user, project, path, true, FileNaming{}, c);
       }},
      {"rename in a project",
       [&](const CancelToken& c) {
         WorkspaceChanges changes;
         rename_edits_by_file(project, user, "Person", changes, FileNaming{}, c);
       }},
      {"quick fixes",
       [&](const CancelToken& c) {
         quick_fixes(context, "file:///p/korvel/schema.korvel", diagnostics, c);
       }},
  };
  const CancelToken cancelled = CancelToken::with_flag(std::make_shared<std::atomic<bool>>(true));
  for (const auto& [name, work] : works) {
    EXPECT_THROW(work(cancelled), RequestCancelled) << name;
    EXPECT_NO_THROW(work(CancelToken())) << name;
  }
}

}  // namespace
}  // namespace korvel
