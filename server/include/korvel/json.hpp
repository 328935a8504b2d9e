// The two JSON value types of the server.
//
// Messages read from the editor are `Json` (objects keyed by a sorted map, so a
// message with many keys parses in n log n). Everything the server writes is
// `OrderedJson`, which keeps keys in insertion order: the editor sees them in
// the order the code builds them.
#pragma once

#include <nlohmann/json.hpp>

namespace korvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

}  // namespace korvel
