// How answers and publications name files. A file open in the editor is named by the URL the
// editor opened it with, byte for byte: through the symbolic link the editor followed, with the
// editor's own spelling of percent-escapes. An editor that compares URLs as text sees no other
// file then. A file that is not open is named by its file URL.
//
// An EditorUrls table is never changed once built: opening or closing a URL builds a new one,
// which the server and the publications and requests in flight share by reference count. Safe
// from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/workspace.hpp"

namespace korvel {

// The open URLs that name files, by the canonical path of the file each names.
//
// Two open URLs may name one file (a link and the real path, or two spellings of one path). Both
// are kept, in the order they were opened; answers name the file by the one opened last, which is
// the one the user turned to last, and its text is the file's text in projects. A URL that stays
// open keeps its place whatever it receives, so a file's name does not change while the user
// types in either.
class EditorUrls {
 public:
  // This table with `url` open as the file at canonical path `file`. A URL already open as that
  // file keeps its place; one open as another file moves to this one.
  EditorUrls opened(const std::string& url, const std::filesystem::path& file) const;
  // This table without `url`.
  EditorUrls closed(std::string_view url) const;

  // The canonical path of the file that the open URL names; null when the URL is not here.
  const std::filesystem::path* file_of(std::string_view url) const;
  // The URLs that the file is open under, opened first first; empty when it is not open.
  std::span<const std::string> open_urls(const std::filesystem::path& file) const;
  // The URL that names the file: the one it was opened under last, else its file URL (none for a
  // relative path).
  std::optional<std::string> url_of(const std::filesystem::path& file) const;

 private:
  PathMap<std::vector<std::string>> urls_;
  std::unordered_map<std::string, std::filesystem::path> files_;
};

// How one answer or publication names files. A request's answer names the requesting document's
// own file by the request's URL, even when the file is open under another URL as well: the editor
// asked from that one. Every other file is named as `EditorUrls::url_of` names it; without a
// table, by its file URL.
struct FileNaming {
  std::shared_ptr<const EditorUrls> editor;
  std::optional<std::filesystem::path> own_file;  // canonical
  std::string own_url;

  std::optional<std::string> url_of(const std::filesystem::path& file) const;
};

}  // namespace korvel
