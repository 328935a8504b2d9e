// The cache of document diagnostics gives exactly the lists of a fresh computation: for the same
// document and flag, after a change of the flag, and for new documents that may take the address
// of one that is gone.
#include "diagnostics/document_diagnostics_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/document_diagnostics.hpp"
#include "diagnostics_fixture.hpp"

namespace korvel {
namespace {

std::vector<Diagnostic> fresh(const SchemaDocument& document, bool is_main) {
  return compute_document_diagnostics(document.text, document.index, is_main);
}

TEST(DocumentDiagnosticsCache, ListsEqualAFreshComputation) {
  const std::string texts[] = {
      "model A {\n  id Integer @id\n  b B\n}\n",
      "config {\n}\nconfig {\n}\nmodel A {\n  id Integer\n}\n",
      "model A {\n",
      "",
  };
  DocumentDiagnosticsCache cache;
  for (const std::string& text : texts) {
    const SharedDocument document = analyze_document(text);
    for (const bool is_main : {false, true, true, false}) {
      EXPECT_EQ(cache.diagnostics(document, is_main), fresh(*document, is_main))
          << text << (is_main ? " as main" : "");
    }
  }
}

TEST(DocumentDiagnosticsCache, ADocumentThatIsGoneIsNeverTakenForANewOne) {
  DocumentDiagnosticsCache cache;
  // Freed documents leave addresses that new ones often take; each new text must get its own
  // list.
  for (int i = 0; i < 2000; ++i) {
    const std::string text = i % 2 == 0 ? "model A {\n" : "model A {\n  id Integer @id\n}\n";
    const SharedDocument document = analyze_document(text);
    ASSERT_EQ(cache.diagnostics(document, false), fresh(*document, false)) << i;
  }
  // Entries of documents that are gone do not pile up.
  EXPECT_LT(cache.size(), 600u);
}

}  // namespace
}  // namespace korvel
