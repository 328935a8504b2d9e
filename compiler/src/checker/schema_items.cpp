// The items of a schema sorted by kind, the name tables that resolve type names, and the
// white-space test of names and settings.
#include <cstdint>

#include "field_lookup.hpp"
#include "korvel/checker.hpp"
#include "rules.hpp"

namespace korvel::checker {

void NameTable::reserve(std::size_t count) {
  texts_.reserve(count * 16);  // most names are shorter
  if (2 * count <= slots_.size()) return;
  // At most half full, so that probe runs stay short.
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  // The low bits of the kept hash still place each entry: tables stay below 2^32 slots.
  for (const Slot& slot : old) {
    if (slot.position == kNone) continue;
    std::size_t at = slot.hash & mask_;
    while (slots_[at].position != kNone) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

std::size_t NameTable::slot_of(std::string_view name, std::size_t hash) const {
  std::size_t at = hash & mask_;
  const auto short_hash = static_cast<std::uint32_t>(hash);
  while (slots_[at].position != kNone &&
         !(slots_[at].hash == short_hash &&
           std::string_view(texts_).substr(slots_[at].offset, slots_[at].size) == name)) {
    at = (at + 1) & mask_;
  }
  return at;
}

std::uint32_t NameTable::insert(std::string_view name, std::size_t hash, std::uint32_t position) {
  if (2 * (size_ + 1) > slots_.size()) reserve(2 * (size_ + 1));
  Slot& slot = slots_[slot_of(name, hash)];
  if (slot.position == kNone) {
    slot = Slot{static_cast<std::uint32_t>(hash), position,
                static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(name.size())};
    texts_.append(name);
    ++size_;
  }
  return slot.position;
}

std::uint32_t NameTable::find(std::string_view name) const {
  if (slots_.empty()) return kNone;
  return slots_[slot_of(name, NameHash{}(name))].position;
}

namespace {

// The FieldAttribute bit of an attribute name, or 0.
std::uint8_t attribute_bit(std::string_view name) {
  switch (name.size()) {
    case 2:
      return name == "id" ? kIdAttribute : 0;
    case 5:
      return name == "index" ? kIndexAttribute : 0;
    case 6:
      return name == "unique" ? kUniqueAttribute : 0;
    case 7:
      return name == "default" ? kDefaultAttribute : 0;
    case 8:
      return name == "relation" ? kRelationAttribute : name == "fulltext" ? kFulltextAttribute : 0;
    default:
      return 0;
  }
}

// Whether the field breaks a rule of the field phase (see check_model_fields).
bool breaks_field_rules(const FieldInfo& info) {
  if (info.traits & (kReservedName | kRepeatedName)) return true;
  if (info.repeated != 0) return true;
  if (info.traits & kScalarOrEnumType) return (info.traits & kListField) != 0;
  if (info.model != SchemaItems::kNone) {
    return (info.traits & (kListField | kOptionalField)) == (kListField | kOptionalField);
  }
  return true;  // an unknown type
}

}  // namespace

SchemaItems::SchemaItems(std::span<const SchemaItem> items, ModelObserver* observer, bool check,
                         std::size_t batch_fields)
    : SchemaItems(items, NamesFirst{}) {
  read_fields(observer, check, batch_fields);
}

std::uint32_t SchemaItems::model_named(std::string_view name) const {
  const std::uint32_t declared = types_.find(name);
  return (declared & kEnumType) != 0 ? kNone : declared;
}

SchemaItems::SchemaItems(std::span<const SchemaItem> items, NamesFirst) : items_(items) {
  // Enums and models share one name space. Their names are entered in item order, which also
  // finds the first item that breaks the type name rule; a type is then resolved by its first
  // declaration (the rules that ask what a type is run after that rule has passed, when each
  // name has one declaration). One pass over the items sorts them by kind and enters the names.
  NameTable& types = types_;
  types.reserve(items.size());
  // The table of a large schema outgrows the caches: the slot of each name is loaded sixteen
  // items ahead of its entry.
  const auto name_at = [&](std::size_t at) -> std::string_view {
    if (const auto* model = std::get_if<ModelBlock>(&items[at])) return model->name;
    if (const auto* enum_block = std::get_if<EnumBlock>(&items[at])) return enum_block->name;
    return {};
  };
  AheadHashes<NameTable, decltype(name_at), 16> hashes(types, items.size(), name_at);
  auto declare = [&](const TreeText& name, std::size_t hash, const Span& span, std::uint32_t code) {
    if (!type_name_failure_ && is_builtin_scalar(name)) {
      type_name_failure_ = TypeNameFailure{&name, &span, nullptr};
    }
    const std::uint32_t first = types.insert(name, hash, code);
    if (!type_name_failure_ && first != code) {
      const Span& first_span =
          (first & kEnumType) ? enums_[first & ~kEnumType]->span : models_[first]->span;
      type_name_failure_ = TypeNameFailure{&name, &span, &first_span};
    }
  };
  std::size_t field_count = 0;
  for (std::size_t at = 0; at < items.size(); ++at) {
    const SchemaItem& item = items[at];
    const std::size_t hash = hashes.at(at);
    if (const auto* model = std::get_if<ModelBlock>(&item)) {
      declare(model->name, hash, model->span, static_cast<std::uint32_t>(models_.size()));
      models_.push_back(model);
      field_count += model->fields.size();
    } else if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
      declare(enum_block->name, hash, enum_block->span,
              kEnumType | static_cast<std::uint32_t>(enums_.size()));
      enums_.push_back(enum_block);
    } else if (const ConfigBlock* config = config_of(item)) {
      config_blocks_.push_back(config);
    } else if (first_import_ == nullptr) {
      first_import_ = import_of(item);
    }
  }
  field_count_ = field_count;
}

void SchemaItems::read_fields(ModelObserver* observer, bool check, std::size_t batch_fields) {
  const NameTable& types = types_;
  // The rules that read no model can run now: the items, enums and type names are final.
  std::optional<ModelRules> rules;
  if (check) rules.emplace(*this);
  std::size_t batch = 0;  // the first model of the batch being read
  field_offsets_.reserve(models_.size() + 1);
  model_traits_.reserve(models_.size());
  fields_.reserve(field_count_);
  field_offsets_.push_back(0);
  // The nodes of the models ahead are loaded while this one is read: the block first, then its
  // nodes (see prefetch_model_nodes), then the slots of their types.
  constexpr std::size_t kBlocksAhead = 6;
  constexpr std::size_t kNodesAhead = 4;
  constexpr std::size_t kTypesAhead = 2;
  const auto load_block = [&](std::size_t position) {
    if (position < models_.size()) prefetch_bytes(models_[position], sizeof(ModelBlock));
  };
  const auto load_nodes = [&](std::size_t position) {
    if (position >= models_.size()) return;
    prefetch_model_nodes(*models_[position],
                         position + 1 < models_.size() ? models_[position + 1] : nullptr);
  };
  const auto load_types = [&](std::size_t position) {
    if (position >= models_.size()) return;
    for (const ModelField& field : models_[position]->fields) types.prefetch(field.field_type);
  };
  for (std::size_t position = 0; position < kBlocksAhead; ++position) load_block(position);
  for (std::size_t position = 0; position < kNodesAhead; ++position) load_nodes(position);
  for (std::size_t position = 0; position < kTypesAhead; ++position) load_types(position);
  for (std::size_t position = 0; position < models_.size(); ++position) {
    const ModelBlock* model = models_[position];
    load_block(position + kBlocksAhead);
    load_nodes(position + kNodesAhead);
    load_types(position + kTypesAhead);
    const std::size_t offset = fields_.size();
    for (const ModelField& field : model->fields) fields_.push_back(read_field(field, types));
    const std::optional<Repeat> repeat =
        first_repeat(model->fields.size(),
                     [&](std::size_t at) -> std::string_view { return model->fields[at].name; });
    if (repeat) fields_[offset + repeat->at].traits |= kRepeatedName;

    std::uint8_t traits = model->attributes.empty() ? 0 : kHasBlockAttributes;
    if (model->fields.empty()) traits |= kBreaksFieldRules;
    for (std::size_t at = offset; at < fields_.size(); ++at) {
      if (fields_[at].attributes & (kIndexAttribute | kFulltextAttribute))
        traits |= kHasFieldIndexes;
      if (breaks_field_rules(fields_[at])) traits |= kBreaksFieldRules;
    }
    model_traits_.push_back(traits);
    field_offsets_.push_back(static_cast<std::uint32_t>(fields_.size()));
    if (observer != nullptr) observer->model_read(*this, position);
    // A batch of models (see kCheckBatchFields).
    if (fields_.size() - field_offsets_[batch] >= batch_fields) {
      if (observer != nullptr) observer->batch_read(*this, batch, position + 1);
      if (rules) rules->check_models(*this, batch, position + 1);
      batch = position + 1;
    }
  }
  if (observer != nullptr && batch < models_.size()) {
    observer->batch_read(*this, batch, models_.size());
  }
  if (rules) {
    rules->check_models(*this, batch, models_.size());
    checked_ = rules->finish(*this);
  }
}

FieldInfo SchemaItems::read_field(const ModelField& field, const NameTable& types) {
  FieldInfo info{kNone, 0, 0, 0};
  const std::string_view type = field.field_type;
  // A model may not take a built-in scalar's name (the type name rule runs before any rule
  // that asks what a field's type is), so such a type needs no lookup.
  if (is_builtin_scalar(type)) {
    info.traits |= kScalarOrEnumType | kBuiltinType;
  } else {
    const std::uint32_t declared = types.find(type);
    if (declared != kNone && (declared & kEnumType)) {
      info.traits |= kScalarOrEnumType;
    } else {
      info.model = declared;
      relation_field_count_ += declared != kNone;
    }
  }
  if (field.list) info.traits |= kListField;
  if (field.optional) info.traits |= kOptionalField;
  if (is_reserved_keyword(field.name)) info.traits |= kReservedName;
  const Attribute* first_default = nullptr;
  for (const Attribute& attribute : field.attributes) {
    const std::uint8_t bit = attribute_bit(attribute.name);
    info.repeated |= info.attributes & bit;
    info.attributes |= bit;
    if (bit != kDefaultAttribute) continue;
    if (first_default == nullptr) first_default = &attribute;
    for (const AttributeArgument& argument : attribute.arguments) {
      if (argument.value.kind == AttributeValue::Kind::Call && argument.value.text == "snowflake") {
        info.traits |= kSnowflakeArgument;
      }
    }
  }
  index_attribute_count_ += (info.attributes & kIndexAttribute) != 0;
  if (first_default != nullptr) {
    if (const AttributeValue* call = default_call(*first_default)) {
      if (default_call_failure(call->text, type)) {
        info.traits |= kFailingDefault;
      } else if (call->text == "snowflake") {
        info.traits |= kSnowflakeDefault;
      }
    }
  }
  return info;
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
