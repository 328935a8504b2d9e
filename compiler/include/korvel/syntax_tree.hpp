// The syntax tree of one schema file. Plain data: every node keeps source order and duplicates,
// and carries at most the Span of its first character. The nodes of the config block and of
// imports own their texts and lists; those of enums and models view texts and lists in the
// arenas the tree holds (see TreeList). The tree owns the file names its spans view. A tree is
// never changed after it is built and may be read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel/prefetch.hpp"
#include "korvel/span.hpp"
#include "korvel/tree_list.hpp"

namespace korvel {

struct ConfigEntry;

struct ConfigValue {
  enum class Kind { String, Env, Array, Object, Boolean, Integer, Identifier };

  Kind kind = Kind::String;
  std::string text;                 // String (unquoted), Env (variable name), Identifier
  std::vector<ConfigValue> array;   // Array
  std::vector<ConfigEntry> object;  // Object
  bool boolean = false;             // Boolean
  std::int64_t integer = 0;         // Integer

  bool operator==(const ConfigValue&) const;
};

struct ConfigEntry {
  std::string key;
  ConfigValue value;
  Span span;  // the key

  bool operator==(const ConfigEntry&) const = default;
};

// One named group of a `workspace` block.
struct WorkspaceEntry {
  std::string name;
  std::vector<ConfigEntry> entries;
  Span span;  // the group's name

  bool operator==(const WorkspaceEntry&) const = default;
};

// One item of the `custom_derives` array; texts exactly as written.
struct CustomDerive {
  std::string into;
  std::string derive;
  std::string import;
  Span span;  // the first key written in the item's object

  bool operator==(const CustomDerive&) const = default;
};

// One path of the `imports` array as written.
struct ConfigImport {
  std::string path;
  Span span;  // the key of the `imports` entry, shared by all its paths

  bool operator==(const ConfigImport&) const = default;
};

struct ConfigBlock {
  std::vector<ConfigEntry> entries;
  std::vector<WorkspaceEntry> workspaces;
  std::vector<CustomDerive> custom_derives;
  std::vector<ConfigImport> imports;
  Span span;  // the `config` keyword

  bool operator==(const ConfigBlock&) const = default;
};

struct ImportStatement {
  std::vector<std::string> names;
  std::string path;  // unquoted
  Span span;         // the `import` keyword

  bool operator==(const ImportStatement&) const = default;
};

struct EnumBlock {
  TreeText name;
  TreeList<TreeText> values;
  Span span;  // the `enum` keyword

  bool operator==(const EnumBlock&) const = default;
};

struct AttributeArgument;

struct AttributeValue {
  enum class Kind { String, Bare, Call, Array };

  Kind kind = Kind::Bare;
  TreeText text;                          // String (unquoted), Bare (as written), Call (name)
  TreeList<AttributeArgument> arguments;  // Call
  TreeList<AttributeValue> array;         // Array

  bool operator==(const AttributeValue&) const;
};

struct AttributeArgument {
  enum class Kind { Positional, Named };

  Kind kind = Kind::Positional;
  TreeText name;  // Named only
  AttributeValue value;

  bool operator==(const AttributeArgument&) const = default;
};

// A field attribute (`@name`) or a block attribute (`@@name`); the list holding it says which.
struct Attribute {
  TreeText name;  // without the at-signs
  TreeList<AttributeArgument> arguments;
  Span span;  // the `@` or `@@`

  bool operator==(const Attribute&) const = default;
};

struct ModelField {
  TreeText name;
  TreeText field_type;  // without `?` and `[]`
  bool optional = false;
  bool list = false;
  TreeList<Attribute> attributes;
  Span span;  // the field's name

  bool operator==(const ModelField&) const = default;
};

struct ModelBlock {
  TreeText name;
  TreeList<ModelField> fields;
  TreeList<Attribute> attributes;  // block attributes
  Span span;                       // the `model` keyword

  bool operator==(const ModelBlock&) const = default;
};

// Starts loading the nodes of `model` (see prefetch_bytes): its fields, their attributes and
// arguments, and its block attributes. A parsed or copied tree keeps all lists of a model
// together, from its list of fields on, and those of the next item after them; so with `next`,
// the model that follows it in the same tree, the nodes are the bytes from the model's fields to
// the next model's. A walk over the models of a large tree otherwise waits on memory at the
// first read of each model's nodes: they take a few dozen cache lines, too few for the processor
// to see a stream in. Where the bytes between do not look like one model's (the models stand in
// different arenas, or one is very large), only its list of fields is loaded.
inline void prefetch_model_nodes(const ModelBlock& model, const ModelBlock* next) {
  constexpr std::size_t kLargestNodes = 16384;
  const auto first_list = [](const ModelBlock& block) -> std::uintptr_t {
    return reinterpret_cast<std::uintptr_t>(block.fields.empty()
                                                ? static_cast<const void*>(block.attributes.data())
                                                : static_cast<const void*>(block.fields.data()));
  };
  const std::uintptr_t begin = first_list(model);
  const std::uintptr_t end = next != nullptr ? first_list(*next) : 0;
  if (begin != 0 && end > begin && end - begin <= kLargestNodes) {
    prefetch_bytes(reinterpret_cast<const void*>(begin), end - begin);
  } else {
    prefetch_bytes(model.fields.data(), model.fields.size() * sizeof(ModelField));
  }
}

// Exactly one of four kinds, in this order. Imports and config blocks, which own strings and
// lists of their own, are kept in the tree's arena, so that no item owns anything and a tree's
// items are let go without reading them.
using SchemaItem =
    std::variant<TreeBox<ImportStatement>, TreeBox<ConfigBlock>, EnumBlock, ModelBlock>;
static_assert(std::is_trivially_destructible_v<SchemaItem>);

// The import or config block that the item is, or null.
inline const ImportStatement* import_of(const SchemaItem& item) {
  const auto* box = std::get_if<TreeBox<ImportStatement>>(&item);
  return box != nullptr ? &**box : nullptr;
}
inline const ConfigBlock* config_of(const SchemaItem& item) {
  const auto* box = std::get_if<TreeBox<ConfigBlock>>(&item);
  return box != nullptr ? &**box : nullptr;
}
inline ConfigBlock* config_of(SchemaItem& item) {
  auto* box = std::get_if<TreeBox<ConfigBlock>>(&item);
  return box != nullptr ? &**box : nullptr;
}

// The node of an item's alternative, boxed or not: for std::visit over an item.
template <class T>
T& unboxed(T& node) {
  return node;
}
template <class T>
T& unboxed(TreeBox<T>& box) {
  return *box;
}
template <class T>
const T& unboxed(const TreeBox<T>& box) {
  return *box;
}

struct Schema {
  // The arenas that the lists and texts of the items are in (see TreeList), declared before the
  // items so that they outlive them. A tree merged from the parsed trees of several files, whose
  // items were moved into it, holds the arenas of each.
  std::vector<std::shared_ptr<TreeArena>> arenas;
  std::vector<SchemaItem> items;
  // The names the items' spans view: the file parsed, and for the items of several files, each
  // of theirs. Shared, so a copy of the tree keeps them too.
  std::vector<std::shared_ptr<const std::string>> file_names;

  Schema() = default;
  // A copy takes an arena of its own, so it shares nothing that either tree may change.
  Schema(const Schema& other);
  Schema(Schema&&) noexcept = default;
  ~Schema() = default;

  // The items replaced are let go before the arenas their lists are in.
  Schema& operator=(Schema&& other) noexcept {
    if (this != &other) {
      items = std::move(other.items);
      arenas = std::move(other.arenas);
      file_names = std::move(other.file_names);
    }
    return *this;
  }
  Schema& operator=(const Schema& other) {
    if (this != &other) *this = Schema(other);
    return *this;
  }

  // By items; the spans compare their file names by text.
  bool operator==(const Schema& other) const { return items == other.items; }
};

inline bool ConfigValue::operator==(const ConfigValue& other) const {
  return kind == other.kind && text == other.text && array == other.array &&
         object == other.object && boolean == other.boolean && integer == other.integer;
}

inline bool AttributeValue::operator==(const AttributeValue& other) const {
  return kind == other.kind && text == other.text && arguments == other.arguments &&
         array == other.array;
}

// True when a model of this schema (not of imported files) is named exactly like the field's type.
bool field_type_is_model(const ModelField& field, const Schema& schema);

// The `imports` list of the first config block; empty without one.
std::span<const ConfigImport> config_imports(const Schema& schema);

// The first config block, or null.
const ConfigBlock* first_config_block(const Schema& schema);

// The texts of a single positional array argument whose elements are all bare words.
std::optional<std::vector<std::string>> identifier_list_argument(const Attribute& attribute);

// The value of the first named argument called `name`, or null.
const AttributeValue* named_argument_value(const Attribute& attribute, std::string_view name);

}  // namespace korvel
