// The server's tables as the document road leaves them: the stored document and version, the
// dropped disk copy, and the open documents that stand in for files in project loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "analysis/file_url.hpp"
#include "editor_url_cases.hpp"
#include "lsp/connection.hpp"
#include "printers.hpp"
#include "server/schema_server.hpp"
#include "temp_directory.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// A server whose connection never serves (so it needs no descriptors): its publications are
// dropped, since the connection is never initialized.
class ServerState : public ::testing::Test {
 protected:
  std::string url_of(const fs::path& path) { return *path_to_file_url(path); }

  Connection connection_{-1, -1};
  SchemaServer server_ = new_schema_server(connection_.client());
  TempDirectory dir_;
};

TEST_F(ServerState, StoresTheDocumentAndDropsItsDiskCopy) {
  const fs::path file = dir_.write("my models/a.korvel", "model OnDisk {}\n");
  server_.workspace().write(
      [&](Workspace& workspace) { ASSERT_NE(load_cached_document(workspace, file), nullptr); });
  const std::string url = url_of(file);
  EXPECT_EQ(server_.find_open_document(url), std::nullopt);

  server_.on_document_change(url, "model Open {}\n", 3);
  const std::optional<OpenDocument> open = server_.find_open_document(url);
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->version, 3);
  EXPECT_EQ(open->document->text, "model Open {}\n");
  server_.workspace().read(
      [](const Workspace& workspace) { EXPECT_TRUE(workspace.document_cache.empty()); });

  // Every event builds a new document; a holder of the old one keeps it unchanged.
  server_.handle_did_change({{url, 4}, {{std::nullopt, std::nullopt, "model Second {}\n"}}});
  EXPECT_EQ(open->document->text, "model Open {}\n");
  EXPECT_EQ(server_.find_open_document(url)->document->text, "model Second {}\n");

  server_.handle_did_close({{url}});
  EXPECT_EQ(server_.find_open_document(url), std::nullopt);
}

TEST_F(ServerState, OverlaysOpenFilesByCanonicalPath) {
  const fs::path a = dir_.write("a.korvel", "");
  const fs::path b = dir_.write("sub/b.korvel", "");
  fs::create_directory_symlink(dir_ / "sub", dir_ / "link");

  server_.on_document_change(url_of(a), "model A {}\n", 1);
  server_.on_document_change(url_of(dir_ / "link/b.korvel"), "model B {}\n", 1);
  server_.on_document_change(url_of(dir_ / "missing.korvel"), "", 1);  // no canonical path
  server_.on_document_change("untitled:Untitled-1", "", 1);            // no file path

  const DocumentOverlays overlays = server_.open_document_overlays();
  ASSERT_EQ(overlays.size(), 2u);
  EXPECT_EQ(overlays.at(a)->text, "model A {}\n");
  EXPECT_EQ(overlays.at(b)->text, "model B {}\n");
}

// Of two URLs of one file, answers name the file by the one opened last, and projects read that
// one's text; a URL that stays open keeps its place, and closing one gives the name back.
TEST_F(ServerState, AFileOpenUnderTwoUrlsIsNamedByTheOneOpenedLast) {
  const fs::path file = dir_.write("real/b.korvel", "");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  const std::string real = url_of(file);
  const std::string linked = url_of(dir_ / "link/b.korvel");
  struct Step {
    const char* what;
    std::function<void()> event;
    std::string named;
    std::string text;  // in projects
  };
  const Step steps[] = {
      {"open by the link", [&] { server_.on_document_change(linked, "model L {}\n", 1); }, linked,
       "model L {}\n"},
      {"open by the path", [&] { server_.on_document_change(real, "model R {}\n", 1); }, real,
       "model R {}\n"},
      {"type by the link", [&] { server_.on_document_change(linked, "model T {}\n", 2); }, real,
       "model R {}\n"},
      {"close the path", [&] { server_.handle_did_close({{real}}); }, linked, "model T {}\n"},
      {"close the link", [&] { server_.handle_did_close({{linked}}); }, real, "(disk)"},
  };
  for (const Step& step : steps) {
    step.event();
    EXPECT_EQ(server_.editor_urls()->url_of(file), step.named) << step.what;
    const DocumentOverlays overlays = server_.open_document_overlays();
    const auto found = overlays.find(file);
    EXPECT_EQ(found == overlays.end() ? "(disk)" : found->second->text, step.text) << step.what;
  }
}

// A file the editor opened before it existed: its text stands in for the file as soon as the
// file is there, and the editor's URL (here with lower-case escapes) names it from the next event.
TEST_F(ServerState, AFileCreatedAfterItWasOpened) {
  const fs::path file = dir_ / "\xC3\x9C.korvel";  // U+00DC in UTF-8
  const std::string url = testing::with_lower_case_escapes(url_of(file));
  ASSERT_NE(url, url_of(file));
  server_.on_document_change(url, "model A {}\n", 1);
  EXPECT_TRUE(server_.open_document_overlays().empty());

  dir_.write("\xC3\x9C.korvel", "");
  EXPECT_EQ(server_.open_document_overlays().at(file)->text, "model A {}\n");
  EXPECT_EQ(server_.editor_urls()->url_of(file), url_of(file));
  server_.on_document_change(url, "model B {}\n", 2);
  EXPECT_EQ(server_.editor_urls()->url_of(file), url);
  EXPECT_EQ(server_.open_document_overlays().at(file)->text, "model B {}\n");
}

}  // namespace
}  // namespace korvel
