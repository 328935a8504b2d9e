// The project compile: loads the import graph from the main schema depth first, checks every
// file's imports and scope on the way, then the names across the project and the joined items.
//
// The load keeps its own stack of files in progress instead of recursing, so that an import chain
// of any length ends without exhausting the call stack; the order of its checks is exactly that of
// a recursive descent: an imported file is loaded completely, with its own imports and its scope
// check, before the next import of the importing file is looked at.
#include <cassert>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "korvel/checker.hpp"
#include "korvel/parser.hpp"
#include "korvel/resolver.hpp"
#include "parser/config_block.hpp"
#include "resolver/project_files.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

struct PathHash {
  std::size_t operator()(const fs::path& path) const { return fs::hash_value(path); }
};
template <class Value>
using PathMap = std::unordered_map<fs::path, Value, PathHash>;

// One import to resolve: an import statement, or an entry of the main file's `config.imports`
// (which lists no names).
struct ImportSource {
  std::vector<std::string> names;
  std::string path;  // as written
  Span span;         // the `import` keyword, or the key of the `imports` entry
};

struct ResolvedImportSource {
  const ImportSource* source = nullptr;
  fs::path target;  // canonical
};

enum class VisitState { InProgress, Done };

// A loaded file: its syntax tree, and the names of its models and enums.
struct LoadedFile {
  Schema tree;
  std::unordered_set<std::string> models;
  std::unordered_set<std::string> enums;
};

// A file whose imports are being followed.
struct Frame {
  fs::path path;
  std::vector<ImportSource> sources;
  std::size_t next = 0;                // the source being looked at
  bool waiting = false;                // its target is being loaded in the frame above
  PathMap<const ImportSource*> named;  // target to the source that first named it
  std::vector<ResolvedImportSource> kept;
};

struct SchemaLoader {
  fs::path root;
  std::vector<fs::path> order;
  PathMap<VisitState> visit;
  PathMap<LoadedFile> files;
};

fs::path directory_of(const fs::path& file) {
  fs::path directory = file.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

// The start of `file`, for an error made while the name is alive (the error copies it).
Span first_line(std::string_view file) {
  return Span{file, 1, 1};
}

SchemaError import_not_found_error(const ImportSource& source) {
  return schema_error_from_message("Import file `" + source.path + "` was not found.", source.span);
}

std::vector<ImportSource> collect_import_sources(const std::vector<SchemaItem>& items) {
  std::vector<ImportSource> sources;
  for (const SchemaItem& item : items) {
    if (const ImportStatement* import = import_of(item)) {
      sources.push_back(ImportSource{import->names, import->path, import->span});
    }
  }
  return sources;
}

void append_config_import_sources(const Schema& schema, std::vector<ImportSource>& sources) {
  for (const ConfigImport& import : config_imports(schema)) {
    sources.push_back(ImportSource{{}, import.path, import.span});
  }
}

// Steps of a file before its imports are followed: read, parse, the config-block rule, and the
// rules of its import statements' names. On success the file is in progress and its frame is
// ready; a file already visited (in progress or done) gives no frame.
Result<std::optional<Frame>> open_schema_file(SchemaLoader& loader, const fs::path& path,
                                              const ImportSource* import, bool main) {
  if (loader.visit.contains(path)) return std::optional<Frame>();
  const std::string display = display_path(loader.root, path);

  std::variant<std::string, resolver::ReadFailure> text = resolver::read_schema_file(path);
  if (auto* failure = std::get_if<resolver::ReadFailure>(&text)) {
    if (import != nullptr) {
      return schema_error_from_message(
          "Imported schema `" + import->path + "` could not be read: " + failure->reason,
          import->span);
    }
    return schema_error_from_message("Could not read schema: " + failure->reason,
                                     first_line(display));
  }
  Result<Schema> parsed = parse_schema(std::get<std::string>(text), display);
  if (!parsed) return std::move(parsed).error();
  Schema& schema = *parsed;

  if (!main) {
    if (const ConfigBlock* config = first_config_block(schema)) {
      return new_schema_error("Only `schema.korvel` may declare a `config` block", config->span);
    }
  }

  LoadedFile loaded;
  std::unordered_map<std::string_view, const Span*> local;
  for (const SchemaItem& item : schema.items) {
    if (const auto* model = std::get_if<ModelBlock>(&item)) {
      loaded.models.emplace(model->name);
      local.insert_or_assign(model->name, &model->span);
    }
  }
  for (const SchemaItem& item : schema.items) {
    if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
      loaded.enums.emplace(enum_block->name);
      local.insert_or_assign(enum_block->name, &enum_block->span);
    }
  }

  std::unordered_map<std::string_view, const Span*> imported;
  for (const SchemaItem& item : schema.items) {
    const ImportStatement* statement = import_of(item);
    if (statement == nullptr) continue;
    std::unordered_set<std::string_view> listed;
    for (const std::string& name : statement->names) {
      if (!listed.insert(name).second) {
        return schema_error_from_message("Import `" + name + "` is listed more than once",
                                         statement->span);
      }
      if (const auto declared = local.find(name); declared != local.end()) {
        return with_note(
            schema_error_from_message(
                "Imported symbol `" + name + "` conflicts with a declaration in the same file",
                statement->span),
            "local declaration is here", *declared->second);
      }
      const auto [first, inserted] = imported.try_emplace(name, &statement->span);
      if (!inserted) {
        return with_note(
            schema_error_from_message(
                "Symbol `" + name + "` is imported more than once in this file", statement->span),
            "first import is here", *first->second);
      }
    }
  }

  Frame frame;
  frame.path = path;
  frame.sources = collect_import_sources(schema.items);
  if (main) append_config_import_sources(schema, frame.sources);
  loaded.tree = std::move(schema);
  loader.visit.insert_or_assign(path, VisitState::InProgress);
  loader.files.insert_or_assign(path, std::move(loaded));
  return std::optional<Frame>(std::move(frame));
}

// The steps of one source before its target is loaded; gives the canonical target.
Result<fs::path> resolve_source(const SchemaLoader& loader, const Frame& frame,
                                const ImportSource& source) {
  if (std::optional<std::string_view> error = import_path_error(source.path)) {
    return new_schema_error(*error, source.span);
  }
  std::error_code failure;
  fs::path target = fs::canonical(directory_of(frame.path) / fs::path(source.path), failure);
  if (failure) return import_not_found_error(source);
  if (const auto earlier = frame.named.find(target); earlier != frame.named.end()) {
    return with_note(schema_error_from_message("Schema `" + display_path(loader.root, target) +
                                                   "` is imported more than once in this file",
                                               source.span),
                     "first import is here", earlier->second->span);
  }
  return target;
}

// The steps of one source after its target was loaded: its listed names must be declared there.
Status check_listed_names(const SchemaLoader& loader, const ImportSource& source,
                          const fs::path& target) {
  const auto found = loader.files.find(target);
  assert(found != loader.files.end() && "a loaded file keeps its items");
  for (const std::string& name : source.names) {
    if (!found->second.models.contains(name) && !found->second.enums.contains(name)) {
      return schema_error_from_message(
          "Imported symbol `" + name + "` was not found in `" + source.path + "`.", source.span);
    }
  }
  return ok_status();
}

enum class ScopeKind { Model, Enum };

// Every field type of the file's models must be a built-in scalar or a model or enum that the file
// declares or imports; lists and `@relation` fields need a model.
Status check_file_scope(const SchemaLoader& loader, const fs::path& path,
                        const std::vector<ResolvedImportSource>& sources) {
  const LoadedFile& file = loader.files.at(path);
  std::unordered_map<std::string_view, ScopeKind> scope;
  const auto add_all = [&](const LoadedFile& from) {
    for (const SchemaItem& item : from.tree.items) {
      if (const auto* model = std::get_if<ModelBlock>(&item)) {
        scope.insert_or_assign(model->name, ScopeKind::Model);
      }
    }
    for (const SchemaItem& item : from.tree.items) {
      if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
        scope.insert_or_assign(enum_block->name, ScopeKind::Enum);
      }
    }
  };
  add_all(file);
  for (const ResolvedImportSource& resolved : sources) {
    const LoadedFile& imported = loader.files.at(resolved.target);
    if (resolved.source->names.empty()) {
      add_all(imported);
      continue;
    }
    for (const std::string& name : resolved.source->names) {
      scope.insert_or_assign(name,
                             imported.models.contains(name) ? ScopeKind::Model : ScopeKind::Enum);
    }
  }

  for (const SchemaItem& item : file.tree.items) {
    const auto* model = std::get_if<ModelBlock>(&item);
    if (model == nullptr) continue;
    for (const ModelField& field : model->fields) {
      const std::string_view type = field.field_type;
      bool relation = false;
      for (const Attribute& attribute : field.attributes) relation |= attribute.name == "relation";
      // Worded only for an error: most fields pass.
      const auto subject = [&] { return std::string(model->name) + "." + std::string(field.name); };
      const auto requires_model = [&] {
        return schema_error_from_message(
            "Relation `" + subject() + "` requires model `" + std::string(type) + "` in scope",
            field.span);
      };
      const auto unknown_model = [&] {
        return schema_error_from_message(
            "Relation `" + subject() + "` references unknown model `" + std::string(type) + "`",
            field.span);
      };
      const auto in_scope = scope.find(type);
      if (is_builtin_scalar(type) ||
          (in_scope != scope.end() && in_scope->second == ScopeKind::Enum)) {
        if (field.list) return requires_model();
        if (relation) return unknown_model();
      } else if (in_scope == scope.end()) {
        if (field.list || relation) return unknown_model();
        return schema_error_from_message(
            "Field `" + subject() + "` uses `" + std::string(type) +
                "`, which is neither declared nor imported in this file",
            field.span);
      }
    }
  }
  return ok_status();
}

// The depth-first load of the whole graph from the main file.
Status load_project_files(SchemaLoader& loader, const fs::path& main) {
  Result<std::optional<Frame>> opened = open_schema_file(loader, main, nullptr, true);
  if (!opened) return std::move(opened).error();
  std::vector<Frame> stack;
  stack.push_back(std::move(**opened));

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.waiting) {
      // The target of the current source has just been loaded.
      frame.waiting = false;
      const ImportSource& source = frame.sources[frame.next];
      const fs::path& target = frame.kept.back().target;
      Status names = check_listed_names(loader, source, target);
      if (!names) return names;
      ++frame.next;
      continue;
    }
    if (frame.next == frame.sources.size()) {
      Status scope = check_file_scope(loader, frame.path, frame.kept);
      if (!scope) return scope;
      loader.visit.insert_or_assign(frame.path, VisitState::Done);
      loader.order.push_back(std::move(frame.path));
      stack.pop_back();
      continue;
    }
    const ImportSource& source = frame.sources[frame.next];
    Result<fs::path> target = resolve_source(loader, frame, source);
    if (!target) return std::move(target).error();
    frame.named.try_emplace(*target, &source);
    frame.kept.push_back(ResolvedImportSource{&source, *target});
    Result<std::optional<Frame>> child = open_schema_file(loader, *target, &source, false);
    if (!child) return std::move(child).error();
    frame.waiting = true;
    // `frame` is not used past this point: the push may move it.
    if (*child) stack.push_back(std::move(**child));
  }
  return ok_status();
}

// Model and enum names are unique across the project: files in load order, within a file its
// models and then its enums.
Status check_unique_symbols(const SchemaLoader& loader) {
  std::unordered_map<std::string_view, const Span*> declared;
  const auto declare = [&](std::string_view name, const Span& span) -> Status {
    const auto [first, inserted] = declared.try_emplace(name, &span);
    if (inserted) return ok_status();
    return with_note(schema_error_from_message(
                         "Symbol `" + std::string(name) + "` is declared more than once", span),
                     "first declaration is here", *first->second);
  };
  for (const fs::path& path : loader.order) {
    const LoadedFile& file = loader.files.at(path);
    for (const SchemaItem& item : file.tree.items) {
      if (const auto* model = std::get_if<ModelBlock>(&item)) {
        if (Status status = declare(model->name, model->span); !status) return status;
      }
    }
    for (const SchemaItem& item : file.tree.items) {
      if (const auto* enum_block = std::get_if<EnumBlock>(&item)) {
        if (Status status = declare(enum_block->name, enum_block->span); !status) return status;
      }
    }
  }
  return ok_status();
}

}  // namespace

Result<ResolvedSchema> resolve_schema(const fs::path& main_file) {
  const std::string given = resolver::path_text(main_file);
  if (main_file.filename() != "schema.korvel") {
    return new_schema_error("The main schema file must be named `schema.korvel`",
                            first_line(given));
  }
  std::error_code failure;
  const fs::path main = fs::canonical(main_file, failure);
  if (failure) {
    return schema_error_from_message(
        "Could not read main schema `" + given + "`: " + failure.message(), first_line(given));
  }

  SchemaLoader loader;
  loader.root = directory_of(main);
  if (Status loaded = load_project_files(loader, main); !loaded) return std::move(loaded).error();
  if (Status unique = check_unique_symbols(loader); !unique) return std::move(unique).error();

  ResolvedSchema resolved;
  for (const fs::path& path : loader.order) {
    LoadedFile& file = loader.files.at(path);
    resolved.arenas.insert(resolved.arenas.end(), file.tree.arenas.begin(), file.tree.arenas.end());
    resolved.items.insert(resolved.items.end(), std::make_move_iterator(file.tree.items.begin()),
                          std::make_move_iterator(file.tree.items.end()));
    resolved.file_names.insert(resolved.file_names.end(), file.tree.file_names.begin(),
                               file.tree.file_names.end());
  }
  if (Status valid = validate_schema(resolved.items); !valid) return std::move(valid).error();
  return resolved;
}

}  // namespace korvel
