// Small lookups over one model's fields and attributes, shared by the model, attribute and
// relation rules, and the text helpers their messages are built with.
#pragma once

#include <cstdint>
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

// The values of an attribute whose only argument is a positional array of bare words (an
// empty array gives an empty list); null for any other shape. Reading the tree's own array
// spares a copy of the names for every block attribute of a schema.
inline const TreeList<AttributeValue>* bare_word_array(const Attribute& attribute) {
  if (attribute.arguments.size() != 1) return nullptr;
  const AttributeArgument& argument = attribute.arguments.front();
  if (argument.kind != AttributeArgument::Kind::Positional ||
      argument.value.kind != AttributeValue::Kind::Array) {
    return nullptr;
  }
  for (const AttributeValue& value : argument.value.array) {
    if (value.kind != AttributeValue::Kind::Bare) return nullptr;
  }
  return &argument.value.array;
}

// The texts of the values joined by `separator`, as the messages show field lists.
inline std::string join_texts(std::span<const AttributeValue> values, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text.append(separator);
    text.append(values[i].text);
  }
  return text;
}

// Lists up to this long are searched by reading them in order: cheaper than hashing and
// allocating a table, and it finds the same first entry.
inline constexpr std::size_t kScanLimit = 16;

// The first of `count` names that repeats an earlier one, with the position of its first
// occurrence.
struct Repeat {
  std::size_t at;
  std::size_t first;
};
template <class NameAt>
std::optional<Repeat> first_repeat(std::size_t count, NameAt name_at) {
  if (count <= kScanLimit) {
    for (std::size_t at = 1; at < count; ++at) {
      const std::string_view name = name_at(at);
      for (std::size_t first = 0; first < at; ++first) {
        if (name_at(first) == name) return Repeat{at, first};
      }
    }
    return std::nullopt;
  }
  // One open-addressing table rather than a node per name: a model of thousands of fields
  // would otherwise allocate and free thousands of nodes on every check.
  NameTable first_of;
  first_of.reserve(count);
  for (std::size_t at = 0; at < count; ++at) {
    const auto position = static_cast<std::uint32_t>(at);
    const std::uint32_t first = first_of.insert(name_at(at), position);
    if (first != position) return Repeat{at, first};
  }
  return std::nullopt;
}

// A model's fields by name; a repeated name keeps its first field (the field rules reject
// repeats before any later rule looks names up).
class FieldLookup {
 public:
  explicit FieldLookup(const ModelBlock& model) : fields_(&model.fields) {
    // Most models have a handful of fields, which are read in order (see kScanLimit).
    if (model.fields.size() <= kScanLimit) return;
    by_name_.reserve(model.fields.size());
    for (const ModelField& field : model.fields) by_name_.try_emplace(field.name, &field);
  }

  // The position of the field found, or kNoField.
  static constexpr std::size_t kNoField = SIZE_MAX;
  std::size_t position(std::string_view name) const {
    const ModelField* field = find(name);
    return field == nullptr ? kNoField : static_cast<std::size_t>(field - fields_->data());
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
  const TreeList<ModelField>* fields_;
  std::unordered_map<std::string_view, const ModelField*, NameHash> by_name_;
};

}  // namespace korvel::checker
