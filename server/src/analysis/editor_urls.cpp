// The table of the editor's URLs by file, and the naming of files in answers.
#include "analysis/editor_urls.hpp"

#include <algorithm>
#include <utility>

#include "analysis/file_url.hpp"

namespace korvel {

namespace fs = std::filesystem;

// When the URL is already open as this very file the table is returned unchanged, so the URL keeps
// its place in the file's list. Otherwise it is closed first, which takes it out of any other
// file's list, and then appended last, which makes it the name that url_of picks for this file.
EditorUrls EditorUrls::opened(const std::string& url, const fs::path& file) const {
  if (const fs::path* known = file_of(url); known != nullptr && *known == file) return *this;
  EditorUrls next = closed(url);
  next.urls_[file].push_back(url);
  next.files_.emplace(url, file);
  return next;
}

// The whole table is copied even when the URL is not present, so the caller always gets a new
// table and this one is never changed. A file whose last URL goes is dropped from urls_, so no
// empty list is ever kept.
EditorUrls EditorUrls::closed(std::string_view url) const {
  EditorUrls next = *this;
  const auto found = next.files_.find(std::string(url));
  if (found == next.files_.end()) return next;
  const auto urls = next.urls_.find(found->second);
  if (urls != next.urls_.end()) {
    std::erase(urls->second, found->first);
    if (urls->second.empty()) next.urls_.erase(urls);
  }
  next.files_.erase(found);
  return next;
}

const fs::path* EditorUrls::file_of(std::string_view url) const {
  const auto found = files_.find(std::string(url));
  return found == files_.end() ? nullptr : &found->second;
}

std::span<const std::string> EditorUrls::open_urls(const fs::path& file) const {
  const auto found = urls_.find(file);
  if (found == urls_.end()) return {};
  return found->second;
}

std::optional<std::string> EditorUrls::url_of(const fs::path& file) const {
  const std::span<const std::string> urls = open_urls(file);
  // opened appends, so the back of the list is the URL opened most recently.
  if (!urls.empty()) return urls.back();
  return path_to_file_url(file);
}

std::optional<std::string> FileNaming::url_of(const fs::path& file) const {
  // The request's own file is checked before the table, so the request's URL wins even over a URL
  // opened later for the same file.
  if (own_file && *own_file == file) return own_url;
  if (editor) return editor->url_of(file);
  return path_to_file_url(file);
}

}  // namespace korvel
