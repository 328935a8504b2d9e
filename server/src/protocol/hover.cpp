// The JSON form of a hover answer.
#include "protocol/hover.hpp"

namespace korvel {

void to_json(OrderedJson& json, const Hover& hover) {
  json = OrderedJson::object();
  json["contents"] = hover.contents;
  json["range"] = hover.range;
}

}  // namespace korvel
