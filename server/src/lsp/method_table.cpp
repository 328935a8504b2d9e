// The routing table and the reading of parameterless methods.
#include "lsp/method_table.hpp"

namespace korvel {

void MethodTable::add_request(std::string method, RequestHandler handler) {
  requests_.insert_or_assign(std::move(method), std::move(handler));
}

void MethodTable::add_notification(std::string method, NotificationHandler handler) {
  notifications_.insert_or_assign(std::move(method), std::move(handler));
}

const RequestHandler* MethodTable::find_request(std::string_view method) const {
  const auto it = requests_.find(method);
  return it == requests_.end() ? nullptr : &it->second;
}

const NotificationHandler* MethodTable::find_notification(std::string_view method) const {
  const auto it = notifications_.find(method);
  return it == notifications_.end() ? nullptr : &it->second;
}

void expect_no_params(const std::optional<Json>& params) {
  // Some editors write an empty object for "no parameters" (null arrives here as absent).
  if (params.has_value() && !(params->is_object() && params->empty())) {
    throw ProtocolError(invalid_params("Unexpected params: " + params->dump()));
  }
}

}  // namespace korvel
