// The JSON form of a workspace edit: `changes` alone, an object keyed by document URL.
#include "protocol/workspace_edit.hpp"

#include <utility>

namespace korvel {

void to_json(OrderedJson& json, const WorkspaceEdit& edit) {
  json = OrderedJson::object();
  OrderedJson changes = OrderedJson::object();
  for (const auto& [uri, edits] : edit.changes) changes[uri] = edits;
  json["changes"] = std::move(changes);
}

}  // namespace korvel
