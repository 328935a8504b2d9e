#include "diagnostics/diagnostic_support.hpp"

#include <cstdint>

namespace korvel::diagnostics {

std::string fill(std::string_view message_template, std::initializer_list<std::string_view> args) {
  std::size_t size = message_template.size();
  for (std::string_view arg : args) size += arg.size();
  std::string message;
  message.reserve(size);
  const std::string_view* next = args.begin();
  std::size_t i = 0;
  while (i < message_template.size()) {
    const std::size_t slot = next != args.end() ? message_template.find("{}", i) : i;
    if (next == args.end() || slot == std::string_view::npos) {
      message.append(message_template.substr(i));
      break;
    }
    message.append(message_template.substr(i, slot - i)).append(*next++);
    i = slot + 2;
  }
  return message;
}

void report(std::vector<Diagnostic>& diagnostics, const Range& range, std::string_view code,
            std::string_view message_template, std::initializer_list<std::string_view> args) {
  diagnostics.push_back(
      coded_diagnostic(range, DiagnosticSeverity::Error, code, fill(message_template, args)));
}

IndexLookup::IndexLookup(const DocumentIndex& index) {
  std::size_t fields = 0;
  std::size_t declarations = 0;
  for (const auto* list : {&index.declarations, &index.imported_declarations}) {
    declarations += list->size();
    for (const IndexDeclaration& declaration : *list) fields += declaration.fields.size();
  }
  models_.reserve(declarations);
  fields_.reserve(fields, declarations);
  for (const auto* declarations : {&index.declarations, &index.imported_declarations}) {
    for (const IndexDeclaration& declaration : *declarations) {
      if (declaration.name) {
        if (declaration.kind == DeclarationKind::Model) {
          models_.emplace(*declaration.name, &declaration);
        } else if (declaration.kind == DeclarationKind::Enum) {
          enums_.emplace(*declaration.name, &declaration);
        }
      }
      if (config_ == nullptr && declaration.kind == DeclarationKind::Config &&
          declarations == &index.declarations) {
        config_ = &declaration;
      }
      if (!declaration.fields.empty()) {
        fields_.add(&declaration, declaration.fields,
                    [](const IndexField& field) -> std::string_view { return field.name; });
      }
    }
  }
}

namespace {

template <class Map>
auto find_or_null(const Map& map, const typename Map::key_type& key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

const IndexDeclaration* IndexLookup::model(std::string_view name) const {
  return find_or_null(models_, name);
}

const IndexDeclaration* IndexLookup::enumeration(std::string_view name) const {
  return find_or_null(enums_, name);
}

const IndexField* IndexLookup::field(const IndexDeclaration& declaration,
                                     std::string_view name) const {
  return fields_.find(&declaration, name);
}

const IndexLookup::FieldRecord& IndexLookup::record(const IndexField& field) const {
  auto [found, added] = records_.try_emplace(&field);
  if (added) {
    FieldRecord& record = found->second;
    for (const IndexAttribute& attribute : field.attributes) {
      if (record.relation == nullptr && attribute.name == "relation") record.relation = &attribute;
      if (record.default_attribute == nullptr && attribute.name == "default") {
        record.default_attribute = &attribute;
      }
    }
  }
  return found->second;
}

const IndexAttribute* IndexLookup::relation(const IndexField& field) const {
  return record(field).relation;
}

const IndexAttribute* IndexLookup::default_attribute(const IndexField& field) const {
  return record(field).default_attribute;
}

const IndexArgument* IndexLookup::argument(const IndexAttribute& attribute,
                                           std::string_view name) const {
  arguments_.add(&attribute, attribute.arguments,
                 [](const IndexArgument& argument) -> std::string_view { return argument.name; });
  return arguments_.find(&attribute, name);
}

const IndexEntry* IndexLookup::value(const IndexArgument& argument, std::string_view text) const {
  values_.add(&argument, argument.values,
              [](const IndexEntry& value) -> std::string_view { return value.text; });
  return values_.find(&argument, text);
}

ConfigKeyRanges::ConfigKeyRanges(const IndexDeclaration* config) : config_(config) {
  if (config == nullptr) return;
  for (const IndexEntry& entry : config->config_entries) keys_.emplace(entry.text, entry.range);
}

Range ConfigKeyRanges::key(std::string_view key) const {
  auto found = keys_.find(key);
  return found == keys_.end() ? Range{} : found->second;
}

Range ConfigKeyRanges::scope() const {
  return config_ == nullptr ? Range{} : config_->body_range;
}

ModelTable::ModelTable(const Schema& schema, const IndexLookup& index) {
  std::size_t fields = 0;
  for (const SchemaItem& item : schema.items) {
    if (const auto* model = std::get_if<ModelBlock>(&item)) {
      models_.push_back(model);
      fields += model->fields.size();
    }
  }
  ordinals_.reserve(models_.size());
  by_name_.reserve(models_.size());
  fields_.reserve(fields, models_.size());
  links_.reserve(fields);
  for (std::size_t m = 0; m < models_.size(); ++m) {
    const ModelBlock* model = models_[m];
    ordinals_.insert(model, m);
    by_name_.emplace(model->name, model);
    fields_.add(model, model->fields,
                [](const ModelField& field) -> std::string_view { return field.name; });
  }
  // The links need every model's name first.
  first_field_.reserve(models_.size());
  indexed_.reserve(models_.size());
  for (const ModelBlock* model : models_) {
    first_field_.push_back(links_.size());
    const IndexDeclaration* declaration = index.model(model->name);
    indexed_.push_back(declaration);
    for (const ModelField& field : model->fields) {
      FieldLink& link = links_.emplace_back();
      link.target = this->model(field.field_type);
      link.indexed = declaration != nullptr ? index.field(*declaration, field.name) : nullptr;
      if (link.indexed == nullptr) continue;
      for (const IndexAttribute& attribute : link.indexed->attributes) {
        if (attribute.name == "relation") {
          link.relation = &attribute;
          break;
        }
      }
    }
  }
}

const ModelBlock* ModelTable::model(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

const ModelField* ModelTable::field(const ModelBlock& model, std::string_view name) const {
  return fields_.find(&model, name);
}

const Attribute* find_tree_attribute(const std::vector<Attribute>& attributes,
                                     std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

namespace {

bool is_name_value(const AttributeValue& value) {
  return value.kind == AttributeValue::Kind::String || value.kind == AttributeValue::Kind::Bare;
}

}  // namespace

std::optional<std::string_view> relation_name(const Attribute& relation) {
  const AttributeValue* named = named_argument_value(relation, "name");
  if (named != nullptr && is_name_value(*named)) return named->text;
  for (const AttributeArgument& argument : relation.arguments) {
    if (argument.kind == AttributeArgument::Kind::Positional && is_name_value(argument.value)) {
      return argument.value.text;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string_view>> identifier_list(const AttributeValue& value) {
  if (value.kind != AttributeValue::Kind::Array || value.array.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  names.reserve(value.array.size());
  for (const AttributeValue& element : value.array) {
    if (element.kind != AttributeValue::Kind::Bare) return std::nullopt;
    names.push_back(element.text);
  }
  return names;
}

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `i` and its length in bytes; a byte that starts no valid sequence
// stands for itself.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t count = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 0;
  if (count == 0 || i + count > text.size()) {
    length = 1;
    return lead;
  }
  std::uint32_t c = count == 1 ? lead : lead & (0xFF >> (count + 1));
  for (std::size_t k = 1; k < count; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return lead;
    }
    c = (c << 6) | (next & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    std::size_t length = 0;
    const std::uint32_t c = decode_at(text, start, length);
    // A stray byte is not white space.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvel::diagnostics
