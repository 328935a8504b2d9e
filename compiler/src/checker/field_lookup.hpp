// Small lookups over one model's fields and attributes, shared by the model, attribute and
// relation rules, and the text helpers their messages are built with.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvel/syntax_tree.hpp"
#include "rules.hpp"

namespace korvel::checker {

// Concatenates message pieces.
inline std::string cat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

// The names joined by `separator`, as the messages show field lists.
inline std::string join(std::span<const std::string_view> names, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text.append(separator);
    text.append(names[i]);
  }
  return text;
}

// The field's first attribute of that name, or null.
inline const Attribute* first_attribute(const ModelField& field, std::string_view name) {
  for (const Attribute& attribute : field.attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

inline bool has_attribute(const ModelField& field, std::string_view name) {
  return first_attribute(field, name) != nullptr;
}

// The texts of an attribute whose only argument is a positional array of bare words (an
// empty array gives an empty list); nothing for any other shape. The views point into the tree.
inline std::optional<std::vector<std::string_view>> bare_word_list(const Attribute& attribute) {
  if (attribute.arguments.size() != 1) return std::nullopt;
  const AttributeArgument& argument = attribute.arguments.front();
  if (argument.kind != AttributeArgument::Kind::Positional ||
      argument.value.kind != AttributeValue::Kind::Array) {
    return std::nullopt;
  }
  return collect_identifiers(argument.value.array);
}

// A model's fields by name; a repeated name keeps its first field (the field rules reject
// repeats before any later rule looks names up).
class FieldLookup {
 public:
  explicit FieldLookup(const ModelBlock& model) : fields_(&model.fields) {
    // Most models have a handful of fields: reading them in order is cheaper than hashing and
    // allocating a table per model, and finds the same first field of a name.
    if (model.fields.size() <= kScanLimit) return;
    by_name_.reserve(model.fields.size());
    for (const ModelField& field : model.fields) by_name_.try_emplace(field.name, &field);
  }

  const ModelField* find(std::string_view name) const {
    if (fields_->size() <= kScanLimit) {
      for (const ModelField& field : *fields_) {
        if (field.name == name) return &field;
      }
      return nullptr;
    }
    auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;

  const std::vector<ModelField>* fields_;
  std::unordered_map<std::string_view, const ModelField*> by_name_;
};

}  // namespace korvel::checker
