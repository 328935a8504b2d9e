#include <cstdint>

#include "rules.hpp"

namespace korvel::checker {

SchemaItems::SchemaItems(std::span<const SchemaItem> items) : items_(items) {
  for (const SchemaItem& item : items) {
    if (const auto* config = std::get_if<ConfigBlock>(&item)) {
      config_blocks_.push_back(config);
    } else if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
      enums_.push_back(enum_block);
      enum_by_name_.try_emplace(enum_block->name, enum_block);
    } else if (const auto* model = std::get_if<ModelBlock>(&item)) {
      models_.push_back(model);
      model_by_name_.try_emplace(model->name, model);
    }
  }
}

const EnumBlock* SchemaItems::find_enum(std::string_view name) const {
  auto found = enum_by_name_.find(name);
  return found == enum_by_name_.end() ? nullptr : found->second;
}

const ModelBlock* SchemaItems::find_model(std::string_view name) const {
  auto found = model_by_name_.find(name);
  return found == model_by_name_.end() ? nullptr : found->second;
}

std::vector<const ModelField*> id_fields(const ModelBlock& model) {
  std::vector<const ModelField*> fields;
  for (const ModelField& field : model.fields) {
    for (const Attribute& attribute : field.attributes) {
      if (attribute.name == "id") {
        fields.push_back(&field);
        break;
      }
    }
  }
  return fields;
}

std::vector<const Attribute*> model_attributes_named(const ModelBlock& model,
                                                     std::string_view name) {
  std::vector<const Attribute*> attributes;
  for (const Attribute& attribute : model.attributes) {
    if (attribute.name == name) attributes.push_back(&attribute);
  }
  return attributes;
}

std::optional<std::vector<std::string_view>> collect_identifiers(
    std::span<const AttributeValue> values) {
  std::vector<std::string_view> texts;
  texts.reserve(values.size());
  for (const AttributeValue& value : values) {
    if (value.kind != AttributeValue::Kind::Bare) return std::nullopt;
    texts.push_back(value.text);
  }
  return texts;
}

namespace {

// The code point that starts at `text[at]`, with its length; an ill-formed sequence (a stray
// byte, a truncated sequence, an overlong form, a surrogate or a value above U+10FFFF) reads as
// one byte that is not white space, as the config reader treats it.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

CodePoint decode_at(std::string_view text, std::size_t at) {
  constexpr CodePoint kIllFormed = {0xFFFD, 1};
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return kIllFormed;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return kIllFormed;
    value = (value << 6) | (next & 0x3F);
  }
  // The smallest value that needs each length; anything below it is an overlong form.
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kIllFormed;
  }
  return {value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  // Blank means every character is white space; scanning forward decides that directly.
  for (std::size_t at = 0; at < text.size();) {
    CodePoint point = decode_at(text, at);
    if (!is_white_space(point.value)) return false;
    at += point.length;
  }
  return true;
}

}  // namespace korvel::checker
