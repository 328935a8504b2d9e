// Signature help from the line before the cursor: the first open call of the fixed signature
// table, with its active parameter read from the argument text typed so far.
#include "features/signature_help.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/index_queries.hpp"
#include "analysis/unicode_space.hpp"
#include "features/completion.hpp"
#include "features/completion_support.hpp"

namespace korvel {
namespace {

// One parameter of a signature: its name is shown in the signature and is also what a named
// argument is matched against when picking the active parameter.
struct ParameterRow {
  std::string_view name;
  std::string_view documentation;
};

// One row of the signature table: `needle` is the call opening that `open_call_arguments` looks
// for in the text before the cursor, `label` is the text shown, and `parameters` views one of the
// constant arrays below, so the whole table is constant.
struct SignatureRow {
  std::string_view needle;
  std::string_view label;
  std::string_view documentation;
  std::span<const ParameterRow> parameters;
  bool counts_arguments;  // the `@@` signatures take one list, so their parameter is always 0
};

constexpr std::array<ParameterRow, 1> kFieldsParameter{
    {{"fields", "Ordered model fields included in this declaration."}}};

constexpr std::array<ParameterRow, 5> kRelationParameters{{
    {"name", "Disambiguates multiple relations between the same models."},
    {"fields", "Local foreign-key fields."},
    {"references", "Fields on the related model."},
    {"onDelete", "Referential action when the related row is deleted."},
    {"onUpdate", "Referential action when the related key is updated."},
}};

constexpr std::array<ParameterRow, 1> kDefaultParameters{
    {{"value", "A literal, enum value, or supported generator function."}}};

constexpr std::array<ParameterRow, 1> kEnvParameters{{{"name", "Environment variable name."}}};

// Tried in this order; the first open call wins.
constexpr std::array<SignatureRow, 7> kSignatures{{
    {"@@ids(", "@@ids([fields])", "Defines the model's composite primary key.", kFieldsParameter,
     false},
    {"@@uniques(", "@@uniques([fields])", "Creates a composite unique constraint.",
     kFieldsParameter, false},
    {"@@indexes(", "@@indexes([fields])", "Creates a composite standard database index.",
     kFieldsParameter, false},
    {"@@fulltexts(", "@@fulltexts([fields])",
     "Creates one composite full-text index for String fields.", kFieldsParameter, false},
    {"@relation(", "@relation(name, fields, references, onDelete, onUpdate)",
     "Defines the local and referenced keys for a model relation.", kRelationParameters, true},
    {"@default(", "@default(value)",
     "Sets a literal, enum, or generated default value for this field.", kDefaultParameters, true},
    {"env(", "env(name)", "Reads a required Korvel configuration value from the environment.",
     kEnvParameters, true},
}};

}  // namespace

// Takes the cursor's line up to the cursor and tries each row in table order; the first row whose
// call is open there gives the only signature returned, as signature 0. When an `@default(` and an
// `env(` are both open on the line, `@default` wins because its row comes first.
std::optional<SignatureHelp> signature_help_at(std::string_view text, Position position) {
  const std::string prefix = line_prefix(text, position.line, position.character);
  for (const SignatureRow& row : kSignatures) {
    const std::optional<std::string_view> arguments = open_call_arguments(prefix, row.needle);
    if (!arguments) continue;
    SignatureInformation signature;
    signature.label = std::string(row.label);
    signature.documentation = MarkupContent{std::string(row.documentation)};
    std::vector<std::string_view> names;
    for (const ParameterRow& parameter : row.parameters) {
      signature.parameters.push_back(
          parameter_information(parameter.name, parameter.documentation));
      names.push_back(parameter.name);
    }
    // The `@@` rows always report parameter 0, so typing `@@ids([a, b` keeps `fields` active
    // despite the comma.
    signature.active_parameter =
        row.counts_arguments ? active_parameter_index(*arguments, names) : 0;
    return SignatureHelp{{std::move(signature)}, 0, std::nullopt};
  }
  return std::nullopt;
}

// Only the last argument segment is read for a name. If it has a name end, the trimmed name is
// looked up among `names`, and an unknown name gives 0. Without one, commas in the whole argument
// text decide: for the five `@relation` parameters, `x, y` gives 1 and `a, b, c, d, e, f` gives 5,
// clamped to 4.
std::uint32_t active_parameter_index(std::string_view arguments,
                                     std::span<const std::string_view> names) {
  const std::string_view segment = detail::last_argument_segment(arguments);
  const std::size_t name_end = detail::argument_name_end(segment);
  if (name_end != std::string_view::npos) {
    const std::string_view name = detail::trim(segment.substr(0, name_end));
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? 0 : static_cast<std::uint32_t>(found - names.begin());
  }
  // Every comma counts, also one inside brackets or a string.
  const auto commas = static_cast<std::size_t>(std::count(arguments.begin(), arguments.end(), ','));
  // The guard keeps `names.size() - 1` from wrapping below zero when there are no parameters; the
  // answer is then 0.
  const std::size_t last = names.empty() ? 0 : names.size() - 1;
  return static_cast<std::uint32_t>(std::min(commas, last));
}

// Copies both views into owned strings, so the result does not depend on the table's storage.
ParameterInformation parameter_information(std::string_view name, std::string_view documentation) {
  return ParameterInformation{std::string(name), MarkupContent{std::string(documentation)}};
}

}  // namespace korvel
