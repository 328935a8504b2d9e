// Projects through the built server, with real files in a temporary directory: which files each
// document event and watched-file change publishes, in which order and with which versions, and
// where the import diagnostics and the project compile's error appear.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/file_url.hpp"
#include "editor_url_cases.hpp"
#include "lsp_test_client.hpp"
#include "temp_directory.hpp"

namespace korvel::testing {
namespace {

const std::string kUser = "model User {\n  id Integer @id\n}\n";

class ProjectPublication : public ::testing::Test {
 protected:
  virtual std::string url(std::string_view relative) { return *path_to_file_url(dir_ / relative); }

  Message did_open(std::string_view file, int version, const std::string& text) {
    return {
        {"method", "textDocument/didOpen"},
        {"params",
         {{"textDocument",
           {{"uri", url(file)}, {"languageId", "korvel"}, {"version", version}, {"text", text}}}}}};
  }
  Message did_change(std::string_view file, int version, const std::string& text) {
    return {{"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", url(file)}, {"version", version}}},
              {"contentChanges", {{{"text", text}}}}}}};
  }
  Message did_save(std::string_view file, const std::string& text) {
    return {{"method", "textDocument/didSave"},
            {"params", {{"textDocument", {{"uri", url(file)}}}, {"text", text}}}};
  }
  Message did_save(std::string_view file) {
    return {{"method", "textDocument/didSave"},
            {"params", {{"textDocument", {{"uri", url(file)}}}}}};
  }
  Message did_close(std::string_view file) {
    return {{"method", "textDocument/didClose"},
            {"params", {{"textDocument", {{"uri", url(file)}}}}}};
  }
  Message watched(const std::vector<std::pair<std::string, int>>& events) {
    Message changes = Message::array();
    for (const auto& [file, type] : events) changes.push_back({{"uri", url(file)}, {"type", type}});
    return {{"method", "workspace/didChangeWatchedFiles"}, {"params", {{"changes", changes}}}};
  }

  // One publication as a line: the file relative to the directory, "v" and the version or "-",
  // and the codes of its diagnostics; a project error adds its range.
  std::string summary(const Message& params) {
    const std::string base = *path_to_file_url(dir_.path()) + "/";
    std::string uri = params.at("uri").get<std::string>();
    std::string line = uri.starts_with(base) ? uri.substr(base.size()) : uri;
    line += params.contains("version") ? " v" + params["version"].dump() : " -";
    for (const Message& diagnostic : params.at("diagnostics")) {
      line += " " + diagnostic.at("code").get<std::string>();
      if (diagnostic.at("code") == "korvel.project") {
        const Message& start = diagnostic.at("range").at("start");
        const Message& end = diagnostic.at("range").at("end");
        line += "@" + start.at("line").dump() + ":" + start.at("character").dump() + "-" +
                end.at("character").dump();
      }
    }
    return line;
  }

  // One notification and the publications it must make, in order. Each step waits for its
  // publications before the next one is sent: handlers interleave at their publications, so two
  // events sent at once may mix their lists.
  struct Step {
    Message notification;
    std::vector<std::string> expected;
  };

  void run(const std::vector<Step>& steps) {
    LspTestClient client;
    ASSERT_TRUE(client.initialize().has_value());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      send(client, steps[i].notification);
      EXPECT_EQ(read_publications(client, steps[i].expected.size()), steps[i].expected)
          << "step " << i << ": " << steps[i].notification.at("method");
    }
    EXPECT_EQ(finish(client), std::vector<std::string>{}) << "after the last step";
  }

  void send(LspTestClient& client, Message message) {
    message["jsonrpc"] = "2.0";
    EXPECT_TRUE(client.send(message));
  }

  std::vector<std::string> finish(LspTestClient& client) {
    client.close_input();
    std::vector<std::string> lines;
    for (const Message& message : client.read_to_end(60s)) {
      if (message.value("method", "") == "textDocument/publishDiagnostics") {
        lines.push_back(summary(message.at("params")));
      }
    }
    EXPECT_EQ(client.wait_exit(60s), 0);
    return lines;
  }

  // Everything a test has published so far, read until `count` lines came.
  std::vector<std::string> read_publications(LspTestClient& client, std::size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      std::optional<Message> message = client.read_until([](const Message& m) {
        return m.value("method", "") == "textDocument/publishDiagnostics";
      });
      if (!message) break;
      lines.push_back(summary(message->at("params")));
    }
    return lines;
  }

  TempDirectory dir_;
};

// A main schema outside a directory named `korvel` is main only in the project publication.
TEST_F(ProjectPublication, OpenPublishesTheFileThenItsProject) {
  dir_.write("app/models/user.korvel", kUser + "enum Role {\n  Admin\n}\n");
  const std::string main =
      "import { User, Post } from \"./models/user.korvel\"\nimport { A } from \"gone.korvel\"\n"
      "config {\n}\nconfig {\n}\n";
  dir_.write("app/schema.korvel", main);
  run({{did_open("app/schema.korvel", 3, main),
        {"app/schema.korvel v3", "app/models/user.korvel -",
         "app/schema.korvel v3 korvel.duplicateConfig korvel.missingDatabase "
         "korvel.missingDatabaseUrl korvel.importSymbolNotFound korvel.importFileNotFound"}}});
}

TEST_F(ProjectPublication, ASaveAddsTheCompileErrorAndAChangeRemovesIt) {
  // a.korvel and b.korvel both declare User: only the project compile sees it, and places it in
  // b.korvel, which completes later; b.korvel has CRLF line ends.
  const std::string main = "config {\n  imports = [\"a.korvel\", \"b.korvel\"]\n}\n";
  dir_.write("korvel/schema.korvel", main);
  dir_.write("korvel/a.korvel", kUser);
  dir_.write("korvel/b.korvel",
             "enum Role {\r\n  Admin\r\n}\r\nmodel User {\r\n  id Integer @id\r\n}\r\n");
  const std::string config = " korvel.missingDatabase korvel.missingDatabaseUrl";
  run({
      {did_open("korvel/schema.korvel", 1, main),
       {"korvel/schema.korvel v1" + config, "korvel/a.korvel -", "korvel/b.korvel -",
        "korvel/schema.korvel v1" + config}},
      // A save with text publishes each file of the project three times.
      {did_save("korvel/schema.korvel", main),
       {"korvel/schema.korvel v1" + config, "korvel/a.korvel -", "korvel/b.korvel -",
        "korvel/schema.korvel v1" + config, "korvel/a.korvel -",
        "korvel/b.korvel - korvel.project@3:0-1", "korvel/schema.korvel v1" + config}},
      // A change of any file of the project republishes without the compile.
      {did_change("korvel/schema.korvel", 2, main),
       {"korvel/schema.korvel v2" + config, "korvel/a.korvel -", "korvel/b.korvel -",
        "korvel/schema.korvel v2" + config}},
  });
}

TEST_F(ProjectPublication, AFileThatLeavesTheProjectIsClearedOnce) {
  const std::string both = "import { A } from \"a.korvel\"\nimport { B } from \"b.korvel\"\n";
  const std::string only_a = "import { A } from \"a.korvel\"\n";
  dir_.write("schema.korvel", both);
  dir_.write("a.korvel", "model A {\n  id Integer @id\n}\n");
  dir_.write("b.korvel", "model B {\n  id Integer @id\n}\n");
  const std::string main = " korvel.missingConfig";
  run({
      {did_open("schema.korvel", 1, both),
       {"schema.korvel v1", "a.korvel -", "b.korvel -", "schema.korvel v1" + main}},
      {did_change("schema.korvel", 2, only_a),
       {"schema.korvel v2", "a.korvel -", "b.korvel -", "schema.korvel v2" + main}},
      {did_change("schema.korvel", 3, only_a),
       {"schema.korvel v3", "a.korvel -", "schema.korvel v3" + main}},
  });
}

TEST_F(ProjectPublication, AnOpenFileThatLeavesTheProjectKeepsItsOwnList) {
  const std::string both = "import { A } from \"a.korvel\"\nimport { B } from \"b.korvel\"\n";
  const std::string b = "import { Gone } from \"gone.korvel\"\nmodel B {\n  id Integer @id\n}\n";
  dir_.write("schema.korvel", both);
  dir_.write("a.korvel", "model A {\n  id Integer @id\n}\n");
  dir_.write("b.korvel", b);
  run({
      {did_open("b.korvel", 4, b),
       {"b.korvel v4", "a.korvel -", "b.korvel v4 korvel.importFileNotFound",
        "schema.korvel - korvel.missingConfig"}},
      // The open b.korvel left the project: it gets its own list once more. The compile then
      // reads the disk, where the main file still imports b.korvel: its error lands there again,
      // and is not repeated beside the import diagnostic of the same message.
      {did_save("schema.korvel", "import { A } from \"a.korvel\"\n"),
       {"schema.korvel v0", "a.korvel -", "b.korvel v4 korvel.importFileNotFound",
        "schema.korvel v0 korvel.missingConfig", "a.korvel -",
        "b.korvel v4 korvel.importFileNotFound", "schema.korvel v0 korvel.missingConfig"}},
      // The compile error put b.korvel in the stored set: the next change publishes it once more,
      // and then it is gone from the project.
      {did_change("schema.korvel", 5, "import { A } from \"a.korvel\"\n"),
       {"schema.korvel v5", "a.korvel -", "b.korvel v4 korvel.importFileNotFound",
        "schema.korvel v5 korvel.missingConfig"}},
      {did_change("schema.korvel", 6, "import { A } from \"a.korvel\"\n"),
       {"schema.korvel v6", "a.korvel -", "schema.korvel v6 korvel.missingConfig"}},
  });
}

TEST_F(ProjectPublication, OpenFilesAreTakenFromTheEditorButTheCompileFromDisk) {
  const std::string main = "import { User } from \"user.korvel\"\n";
  dir_.write("schema.korvel", main);
  dir_.write("user.korvel", kUser);
  // The editor renames User without saving: the import diagnostics see the open text, the
  // compile of a save without text sees the disk, where User still is.
  const std::string renamed = "model Person {\n  id Integer @id\n}\n";
  const std::string expected_main =
      "schema.korvel - korvel.missingConfig korvel.importSymbolNotFound";
  run({
      {did_open("user.korvel", 1, renamed), {"user.korvel v1", expected_main, "user.korvel v1"}},
      {did_save("schema.korvel"), {expected_main, "user.korvel v1"}},
  });
}

TEST_F(ProjectPublication, MissingAndUnreadableImportsCyclesAndDiamonds) {
  // The main file imports two files that share a third one, a directory and a missing file;
  // c.korvel imports the main file back.
  const std::string main =
      "import { A } from \"a.korvel\"\nimport { B } from \"b.korvel\"\n"
      "import { Y } from \"dir.korvel\"\nimport { X } from \"missing.korvel\"\n"
      "enum M {\n  V\n}\n";
  dir_.write("schema.korvel", main);
  dir_.write("a.korvel", "import { C } from \"c.korvel\"\nmodel A {\n  id Integer @id\n  c C\n}\n");
  dir_.write("b.korvel", "import { C } from \"c.korvel\"\nmodel B {\n  id Integer @id\n  c C\n}\n");
  dir_.write("c.korvel", "import { M } from \"schema.korvel\"\nenum C {\n  V\n}\n");
  dir_.make_directory("dir.korvel");
  // The compile stops at the directory, before the missing file.
  run({{did_save("schema.korvel"),
        {"a.korvel -", "b.korvel -", "c.korvel -",
         "schema.korvel - korvel.missingConfig korvel.importFileNotFound "
         "korvel.project@2:19-29"}}});
}

TEST_F(ProjectPublication, TheCompileErrorIsNotRepeatedBesideTheSameImportDiagnostic) {
  const std::string main = "import { X } from \"missing.korvel\"\n";
  dir_.write("schema.korvel", main);
  run({{did_save("schema.korvel"),
        {"schema.korvel - korvel.missingConfig korvel.importFileNotFound"}}});
}

TEST_F(ProjectPublication, WatchedFilesRefreshTheirProjectsOncePerBatch) {
  dir_.write("app/schema.korvel", "import { A } from \"lib/a.korvel\"\n");
  dir_.write("app/lib/a.korvel", "model A {\n  id Integer @id\n  b B\n}\n");
  dir_.write("app/lib/unrelated.korvel", "");
  dir_.write("other/x.korvel", "");  // no schema.korvel above it
  // Files never opened; every kind of change alike.
  run({{watched({{"app/lib/a.korvel", 2},
                 {"app/lib/unrelated.korvel", 1},
                 {"app/lib/deleted.korvel", 3},
                 {"other/x.korvel", 2}}),
        {"app/lib/a.korvel - korvel.unknownType korvel.project@2:2-3",
         "app/schema.korvel - korvel.missingConfig"}}});
}

TEST_F(ProjectPublication, NestedProjectsAndAFileOfTwoProjects) {
  const std::string outer = "import { L } from \"inner/lib.korvel\"\n";
  const std::string inner = "import { L } from \"lib.korvel\"\n";
  const std::string lib = "model L {\n  id Integer @id\n}\n";
  dir_.write("schema.korvel", outer);
  dir_.write("inner/schema.korvel", inner);
  dir_.write("inner/lib.korvel", lib);
  const std::string main = " korvel.missingConfig";
  // The first open places lib.korvel in the nearest project; once both projects are known, the
  // deeper one holds it.
  run({
      {did_open("inner/lib.korvel", 1, lib),
       {"inner/lib.korvel v1", "inner/lib.korvel v1", "inner/schema.korvel -" + main}},
      {did_open("schema.korvel", 1, outer),
       {"schema.korvel v1", "inner/lib.korvel v1", "schema.korvel v1" + main}},
      {did_change("inner/lib.korvel", 2, lib),
       {"inner/lib.korvel v2", "inner/lib.korvel v2", "inner/schema.korvel -" + main}},
      {did_close("inner/lib.korvel"), {"inner/lib.korvel -"}},
  });
}

// An imported file outside its main schema's directory tree is found through a project loaded
// before, not through its ancestors.
TEST_F(ProjectPublication, AFileOutsideTheMainDirectoryOnceItsProjectIsKnown) {
  const std::string main = "import { X } from \"../shared/x.korvel\"\n";
  const std::string x = "model X {\n  id Integer @id\n}\n";
  dir_.write("app/schema.korvel", main);
  dir_.write("shared/x.korvel", x);
  run({
      {did_open("shared/x.korvel", 1, x), {"shared/x.korvel v1"}},
      {did_open("app/schema.korvel", 1, main),
       {"app/schema.korvel v1", "app/schema.korvel v1 korvel.missingConfig", "shared/x.korvel v1"}},
      {did_change("shared/x.korvel", 2, x),
       {"shared/x.korvel v2", "app/schema.korvel v1 korvel.missingConfig", "shared/x.korvel v2"}},
  });
}

TEST_F(ProjectPublication, WatchedFileNotificationsThatDoNotFitAreDropped) {
  dir_.write("schema.korvel", "");
  Message not_a_list = watched({});
  not_a_list["params"]["changes"] = "schema.korvel";
  Message no_type = watched({{"schema.korvel", 2}});
  no_type["params"]["changes"][0].erase("type");
  run({{not_a_list, {}},
       {no_type, {}},
       {watched({{"schema.korvel", 2}}), {"schema.korvel - korvel.missingConfig"}}});
}

TEST_F(ProjectPublication, AMainSchemaDeletedWhileOpen) {
  const std::string main = "import { User } from \"user.korvel\"\n";
  dir_.write("schema.korvel", main);
  dir_.write("user.korvel", kUser);
  LspTestClient client;
  ASSERT_TRUE(client.initialize().has_value());
  send(client, did_open("schema.korvel", 1, main));
  EXPECT_EQ(read_publications(client, 3).size(), 3u);
  std::filesystem::remove(dir_ / "schema.korvel");
  // Its own list still comes; the project steps find nothing to load.
  send(client, did_change("schema.korvel", 2, main));
  send(client, did_save("schema.korvel"));
  send(client, watched({{"schema.korvel", 3}, {"user.korvel", 2}}));
  EXPECT_EQ(finish(client), std::vector<std::string>{"schema.korvel v2"});
}

// The editor opens the project's files by other URLs than their file URLs (EditorUrlCase): every
// list for an open file goes to the URL the editor opened it with, files that are not open keep
// their file URLs, and a URL that received diagnostics and is no longer the file's name gets
// its clearing list.
class ProjectThroughEditorUrls : public ProjectPublication,
                                 public ::testing::WithParamInterface<EditorUrlCase> {
 protected:
  ProjectThroughEditorUrls() { GetParam().prepare(dir_); }
  std::string url(std::string_view relative) override {
    return GetParam().editor_url(dir_, relative);
  }
};

TEST_P(ProjectThroughEditorUrls, OpenFilesArePublishedUnderTheEditorsUrls) {
  const EditorUrlCase& names = GetParam();
  const std::string opened = names.editor_directory + "/korvel/";
  // As the publications name them: `e` opened by the editor, `d` the file URL.
  const std::string e = names.editor_shown + "/korvel/";
  const std::string d = names.shown + "/korvel/";
  // a.korvel and b.korvel both declare User: the project compile's error lands in b.korvel.
  const std::string main = "config {\n  imports = [\"a.korvel\", \"b.korvel\"]\n}\n";
  const std::string b = "enum Role {\n  Admin\n}\nmodel User {\n  id Integer @id\n}\n";
  dir_.write(names.directory + "/korvel/schema.korvel", main);
  dir_.write(names.directory + "/korvel/a.korvel", kUser);
  dir_.write(names.directory + "/korvel/b.korvel", b);
  const std::string unsaved = "import { Gone } from \"a.korvel\"\n" + main;
  const std::string config = " korvel.missingDatabase korvel.missingDatabaseUrl";
  run({
      {did_open(opened + "b.korvel", 1, b),
       {e + "b.korvel v1", d + "a.korvel -", d + "schema.korvel -" + config, e + "b.korvel v1"}},
      // The main schema's import error goes to the editor's URL; its file URL, which had a list
      // from the project, is cleared.
      {did_open(opened + "schema.korvel", 1, unsaved),
       {e + "schema.korvel v1" + config, d + "a.korvel -", d + "schema.korvel -", e + "b.korvel v1",
        e + "schema.korvel v1" + config + " korvel.importSymbolNotFound"}},
      // The compile's error is placed in b.korvel, open by the editor's URL.
      {did_save(opened + "schema.korvel", main),
       {e + "schema.korvel v1" + config, d + "a.korvel -", e + "b.korvel v1",
        e + "schema.korvel v1" + config, d + "a.korvel -", e + "b.korvel v1 korvel.project@3:0-1",
        e + "schema.korvel v1" + config}},
      {did_close(opened + "b.korvel"), {e + "b.korvel -"}},
      // Closed, b.korvel is named by its file URL again; the editor's URL, which received the
      // compile's error, is cleared once more and then left alone.
      {did_change(opened + "schema.korvel", 2, main),
       {e + "schema.korvel v2" + config, d + "a.korvel -", d + "b.korvel -", e + "b.korvel -",
        e + "schema.korvel v2" + config}},
      {did_change(opened + "schema.korvel", 3, main),
       {e + "schema.korvel v3" + config, d + "a.korvel -", d + "b.korvel -",
        e + "schema.korvel v3" + config}},
  });
}

INSTANTIATE_TEST_SUITE_P(Editors, ProjectThroughEditorUrls, ::testing::ValuesIn(kEditorUrlCases),
                         [](const ::testing::TestParamInfo<EditorUrlCase>& info) {
                           return std::string(info.param.name);
                         });

// A file open by two URLs at once (through a link and by its own path) gets each project list
// under both, each with the text and version of its own URL, so that neither keeps a stale list;
// once one is closed, the next publication clears it.
TEST_F(ProjectPublication, AFileOpenUnderTwoUrlsIsPublishedUnderBoth) {
  const std::string main = "import { User } from \"user.korvel\"\n";
  dir_.write("real/schema.korvel", main);
  dir_.write("real/user.korvel", kUser);
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "zlink");
  const std::string missing = " korvel.missingConfig korvel.importSymbolNotFound";
  run({
      {did_open("zlink/schema.korvel", 1, main),
       {"zlink/schema.korvel v1", "real/user.korvel -",
        "zlink/schema.korvel v1 korvel.missingConfig"}},
      {did_open("real/schema.korvel", 2, "import { Gone } from \"user.korvel\"\n"),
       {"real/schema.korvel v2", "real/schema.korvel v2" + missing, "real/user.korvel -",
        "zlink/schema.korvel v1 korvel.missingConfig"}},
      {did_close("real/schema.korvel"), {"real/schema.korvel -"}},
      {did_change("zlink/schema.korvel", 3, main),
       {"zlink/schema.korvel v3", "real/schema.korvel -", "real/user.korvel -",
        "zlink/schema.korvel v3 korvel.missingConfig"}},
  });
}

// The example project that the README shows its readers (server/tests/example): a main schema
// that imports its enum, with a config block and two related models, gets no diagnostic when
// opened nor when saved (which adds the project compile), and the README shows both files as
// they are.
TEST_F(ProjectPublication, TheExampleProjectOfTheReadmeGetsNoDiagnostic) {
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::filesystem::path source = KORVEL_SOURCE_DIR;
  const std::string readme = read(source / "README.md");
  for (const char* file : {"korvel/schema.korvel", "korvel/roles.korvel"}) {
    const std::string text = read(source / "server/tests/example" / file);
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_NE(readme.find("\n" + text + "```"), std::string::npos)
        << "README.md does not show " << file << " as it is:\n"
        << text;
    dir_.write(file, text);
  }
  const std::string main = read(dir_ / "korvel/schema.korvel");
  run({{did_open("korvel/schema.korvel", 1, main),
        {"korvel/schema.korvel v1", "korvel/roles.korvel -", "korvel/schema.korvel v1"}},
       {did_save("korvel/schema.korvel", main),
        {"korvel/schema.korvel v1", "korvel/roles.korvel -", "korvel/schema.korvel v1",
         "korvel/roles.korvel -", "korvel/schema.korvel v1"}}});
}

}  // namespace
}  // namespace korvel::testing
