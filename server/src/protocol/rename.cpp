// JSON reading of the rename parameters (the new name must be a string; whether it is an
// identifier is the handler's check), and the JSON form of the prepare-rename answer.
#include "protocol/rename.hpp"

namespace korvel {

void from_json(const Json& json, RenameParams& params) {
  params.text_document = json_member(json, "textDocument").get<TextDocumentIdentifier>();
  params.position = json_member(json, "position").get<Position>();
  const Json& new_name = json_member(json, "newName");
  if (!new_name.is_string()) {
    throw Json::type_error::create(
        302, "type must be string, but is " + std::string(new_name.type_name()), &new_name);
  }
  params.new_name = new_name.get<std::string>();
}

void to_json(OrderedJson& json, const PrepareRenameResult& result) {
  json = OrderedJson::object();
  json["range"] = result.range;
  json["placeholder"] = result.placeholder;
}

}  // namespace korvel
