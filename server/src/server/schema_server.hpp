// The server object: the one SchemaServer that every handler receives. It owns the client
// handle of the connection and three tables, each behind its own read/write lock: the documents
// open in the editor, the workspace (cached disk files and known projects), and which files
// received diagnostics from which project. Beside them, under locks of their own, it keeps which
// files the open documents name (for the URLs of answers and publications) and the last parse of
// each open document.
//
// Its handlers are called by the connection, one at a time between suspension points
// (method_table.hpp); the client handle is safe from any thread. A lock is held only for one
// short section, never across a suspension point and never together with another of the three.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/editor_urls.hpp"
#include "analysis/schema_document.hpp"
#include "analysis/workspace.hpp"
#include "diagnostics/document_diagnostics_cache.hpp"
#include "korvel/schema_error.hpp"
#include "lsp/client_handle.hpp"
#include "protocol/document_events.hpp"
#include "protocol/lifecycle.hpp"

namespace korvel {

// A value behind a read/write lock, reached only through a function run under the lock.
template <class T>
class Locked {
 public:
  template <class Fn>
  decltype(auto) read(Fn&& fn) const {
    std::shared_lock lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(value_));
  }

  template <class Fn>
  decltype(auto) write(Fn&& fn) {
    std::unique_lock lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

// A document open in the editor and the version of the event that stored it.
struct OpenDocument {
  SharedDocument document;
  std::int32_t version = 0;
};

// Document URL (its text as the editor sent it) to the open document.
using OpenDocumentTable = std::unordered_map<std::string, OpenDocument>;
// A main schema's canonical path to the URLs that received diagnostics from its project.
using PublishedFiles = PathMap<std::unordered_set<std::string>>;

// Fixed for the server's life. The program always runs with the defaults; tests shorten the
// bound so that they need not wait for it.
struct SchemaServerOptions {
  // How long formatting waits for the editor's settings before it goes on with the defaults: an
  // editor that never answers must not hold a request slot for ever.
  std::chrono::milliseconds settings_timeout = std::chrono::seconds(10);
};

class SchemaServer {
 public:
  explicit SchemaServer(ClientHandle client, SchemaServerOptions options = {});

  const ClientHandle& client() const { return client_; }
  const SchemaServerOptions& options() const { return options_; }

  // What the editor announced at `initialize`; nothing before it.
  ClientCapabilities client_capabilities() const {
    return client_capabilities_.read([](const ClientCapabilities& announced) { return announced; });
  }

  Locked<OpenDocumentTable>& open_documents() { return open_documents_; }
  Locked<Workspace>& workspace() { return workspace_; }
  Locked<PublishedFiles>& published_files() { return published_files_; }

  // The open document of the URL and its version; none when it is not open.
  std::optional<OpenDocument> find_open_document(std::string_view url) const;

  // The URLs under which the editor has files open, by file, as they stand now.
  std::shared_ptr<const EditorUrls> editor_urls() const;

  // Canonical path to document for every open document whose URL is a file path: the editor's
  // text replaces the disk copy in every project load. Of two URLs of one file, the text of the
  // one that names the file in answers (EditorUrls) wins.
  DocumentOverlays open_document_overlays() const;

  // The road of an opened, changed or saved text: analyse it, store it with its version, drop
  // the file's cached disk copy, publish its own diagnostics with the version, then publish
  // every file of its project (without the project compile).
  void on_document_change(const std::string& url, std::string text, std::int32_t version);

  // After a save or a watched-file event: finds the file's main schema, loads its project,
  // compiles it from disk and publishes every file of it with the compile's error.
  void refresh_project_for_file(const std::string& url);

  // Publishes every file of the project and every file that received diagnostics from it last
  // time, then records the new set. The compile's error, when given, goes to the file it names.
  void publish_project_diagnostics(const std::filesystem::path& main_schema, const Project& project,
                                   const std::optional<SchemaError>& error);

  // Lifecycle handlers (handlers_lifecycle.cpp).
  InitializeResult handle_initialize(const InitializeParams& params);
  void handle_initialized(const InitializedParams& params);
  void handle_shutdown();

  // Document notifications (handlers_documents.cpp).
  void handle_did_open(DidOpenTextDocumentParams&& params);
  void handle_did_change(DidChangeTextDocumentParams&& params);
  void handle_did_save(const DidSaveTextDocumentParams& params);
  void handle_did_close(const DidCloseTextDocumentParams& params);
  void handle_did_change_watched_files(const DidChangeWatchedFilesParams& params);

 private:
  ClientHandle client_;
  SchemaServerOptions options_;
  // Written once by `initialize`, read by handlers on other threads; copied out at once, so its
  // lock is never held with another.
  Locked<ClientCapabilities> client_capabilities_;
  std::atomic<bool> watchers_registered_{false};
  Locked<OpenDocumentTable> open_documents_;
  // The parse of each open document's text, kept for the change after it (see
  // reparse_schema_text), with the document it belongs to.
  struct KeptParse {
    std::weak_ptr<const SchemaDocument> document;  // a pointer could be a later document's
    ParsedSchema parsed;
  };
  using KeptParseTable = std::unordered_map<std::string, KeptParse>;  // by document URL
  Locked<KeptParseTable> kept_parses_;
  Locked<Workspace> workspace_;
  Locked<PublishedFiles> published_files_;
  // Which file each open URL names, settled when the URL is stored and the file exists (a link
  // retargeted while the file is open is followed after it is closed and opened again). Replaced,
  // never changed, as URLs open and close; a keystroke in an open document leaves it as it is.
  Locked<std::shared_ptr<const EditorUrls>> editor_urls_;
  // The single-file lists of the documents that the publications met last, reused while neither
  // the document nor its main-schema flag changes.
  DocumentDiagnosticsCache document_diagnostics_;
};

SchemaServer new_schema_server(ClientHandle client, SchemaServerOptions options = {});

}  // namespace korvel
