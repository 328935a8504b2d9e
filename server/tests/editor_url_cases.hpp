// Two ways an editor names a project's files otherwise than by the file URLs of their canonical
// paths: through a symbolic link to the project's directory (the editor keeps the link's path),
// and with percent-escapes in lower case in a directory name that is not ASCII. Tests of the
// URLs that answers and publications use run over both.
#pragma once

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/file_url.hpp"
#include "temp_directory.hpp"

namespace korvel::testing {

struct EditorUrlCase {
  const char* name;
  std::string editor_directory;  // the project's directory as the editor opens files in it
  std::string directory;         // the project's directory itself
  std::string editor_shown;      // how `editor_directory` stands in the editor's URLs
  std::string shown;             // how `directory` stands in file URLs
  bool link = false;             // `editor_directory` is a symbolic link to `directory`
  bool lower_case_escapes = false;

  // Creates the project's directory, and the link to it.
  void prepare(const TempDirectory& test_directory) const {
    test_directory.make_directory(directory);
    if (link) {
      std::filesystem::create_directory_symlink(test_directory / directory,
                                                test_directory / editor_directory);
    }
  }

  // The URL by which the editor opens a file given relative to the test's directory.
  std::string editor_url(const TempDirectory& test_directory, std::string_view relative) const;
};

// The URL with the hexadecimal digits of its percent-escapes in lower case.
inline std::string with_lower_case_escapes(std::string url) {
  for (std::size_t i = 0; i + 2 < url.size(); ++i) {
    if (url[i] != '%') continue;
    url[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i + 1])));
    url[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i + 2])));
  }
  return url;
}

inline std::string EditorUrlCase::editor_url(const TempDirectory& test_directory,
                                             std::string_view relative) const {
  std::string url = *path_to_file_url(test_directory / relative);
  return lower_case_escapes ? with_lower_case_escapes(std::move(url)) : url;
}

inline std::ostream& operator<<(std::ostream& out, const EditorUrlCase& row) {
  return out << row.name;
}

// In both cases the editor's spelling sorts after the file URL's, so that publications, sent in
// URL order, come in the same order.
inline const EditorUrlCase kEditorUrlCases[] = {
    {"Link", "zlink", "real", "zlink", "real", true, false},
    // U+00DC in UTF-8.
    {"LowerCaseEscapes", "\xC3\x9C", "\xC3\x9C", "%c3%9c", "%C3%9C", false, true},
};

}  // namespace korvel::testing
