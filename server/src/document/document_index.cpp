// Building the document index (work in progress).
#include "korvel/document_index.hpp"

namespace korvel {

DocumentIndex build_document_index(std::string_view /*text*/) {
  return {};
}

LineIndex::LineIndex(std::string_view /*text*/) : line_starts{0} {}

Position LineIndex::offset_to_position(std::string_view /*text*/, std::size_t /*offset*/) const {
  return {};
}

std::vector<IndexArgument> scan_attribute_arguments(const std::vector<IndexToken>& /*tokens*/,
                                                    std::size_t /*first*/, std::size_t /*stop*/) {
  return {};
}

std::vector<IndexEntry> collect_argument_values(const std::vector<IndexToken>& /*tokens*/,
                                                std::size_t /*first*/, std::size_t /*stop*/) {
  return {};
}

std::vector<IndexEntry> collect_index_enum_values(const std::vector<IndexToken>& /*tokens*/,
                                                  std::size_t /*first*/, std::size_t /*stop*/) {
  return {};
}

}  // namespace korvel
