// A copy of a syntax tree. The records of enums and models view the texts and lists of their
// arena, so a copy that shared them would see every change made to the spans of its original (a
// reparse moves the spans of the tree it is given). The copy takes an arena of its own instead.
#include <variant>

#include "korvel/syntax_tree.hpp"

namespace korvel {
namespace {

class TreeCopier {
 public:
  explicit TreeCopier(TreeArena& arena) : arena_(arena) {}

  void copy(SchemaItem& item) {
    if (auto* model = std::get_if<ModelBlock>(&item)) {
      model->name = TreeText(arena_, model->name);
      model->fields = list(model->fields, [this](ModelField& field) {
        field.name = TreeText(arena_, field.name);
        field.field_type = TreeText(arena_, field.field_type);
        field.attributes = attributes(field.attributes);
      });
      model->attributes = attributes(model->attributes);
    } else if (auto* block = std::get_if<EnumBlock>(&item)) {
      block->name = TreeText(arena_, block->name);
      block->values =
          list(block->values, [this](TreeText& value) { value = TreeText(arena_, value); });
    } else if (auto* config = std::get_if<TreeBox<ConfigBlock>>(&item)) {
      *config = TreeBox(arena_.make<ConfigBlock>(**config));
    } else if (auto* import = std::get_if<TreeBox<ImportStatement>>(&item)) {
      *import = TreeBox(arena_.make<ImportStatement>(**import));
    }
  }

 private:
  // A copy of `from` in the arena, each record copied and then given copies of what it views.
  template <class T, class Deepen>
  TreeList<T> list(const TreeList<T>& from, Deepen&& deepen) {
    TreeList<T> to(arena_, from.size());
    for (const T& record : from) {
      T& copy = to.emplace_back(arena_);
      copy = record;
      deepen(copy);
    }
    return to;
  }

  TreeList<Attribute> attributes(const TreeList<Attribute>& from) {
    return list(from, [this](Attribute& attribute) {
      attribute.name = TreeText(arena_, attribute.name);
      attribute.arguments = arguments(attribute.arguments);
    });
  }

  TreeList<AttributeArgument> arguments(const TreeList<AttributeArgument>& from) {
    return list(from, [this](AttributeArgument& argument) {
      argument.name = TreeText(arena_, argument.name);
      value(argument.value);
    });
  }

  void value(AttributeValue& value) {
    value.text = TreeText(arena_, value.text);
    value.arguments = arguments(value.arguments);
    value.array = list(value.array, [this](AttributeValue& element) { this->value(element); });
  }

  TreeArena& arena_;
};

}  // namespace

Schema::Schema(const Schema& other) : items(other.items), file_names(other.file_names) {
  std::size_t reserved = 0;
  for (const std::shared_ptr<TreeArena>& arena : other.arenas) reserved += arena->reserved();
  TreeCopier copier(*arenas.emplace_back(std::make_shared<TreeArena>(reserved)));
  for (SchemaItem& item : items) copier.copy(item);
}

}  // namespace korvel
