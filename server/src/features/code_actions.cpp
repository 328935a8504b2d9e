// The three quick fixes and the choice of a replacement for an unknown type name.
#include "features/code_actions.hpp"

#include <algorithm>
#include <limits>

#include "analysis/utf8_text.hpp"

namespace korvel {
namespace {

constexpr std::string_view kMissingConfig = "korvel.missingConfig";
constexpr std::string_view kMissingDatabaseUrl = "korvel.missingDatabaseUrl";
constexpr std::string_view kUnknownType = "korvel.unknownType";

constexpr std::string_view kConfigBlock =
    "config {\n    database = \"postgresql\"\n    database_url = env(\"DATABASE_URL\")\n"
    "    read_replicas = []\n}\n\n";
constexpr std::string_view kDatabaseUrlLine = "\n    database_url = env(\"DATABASE_URL\")";

constexpr std::string_view kUnknownTypePrefix = "Unknown type `";
constexpr std::string_view kUnknownTypeSuffix = "`.";

CodeAction fix(std::string title, const ContextDiagnostic& diagnostic, std::string_view uri,
               TextEdit edit) {
  CodeAction action{std::move(title), {diagnostic}, {}};
  action.edit.changes[std::string(uri)].push_back(std::move(edit));
  return action;
}

TextEdit insertion(Position at, std::string_view text) {
  return TextEdit{Range{at, at}, std::string(text)};
}

// The name in "Unknown type `Name`."; none for a message of another form.
std::optional<std::string_view> unknown_type_name(std::string_view message) {
  if (message.size() < kUnknownTypePrefix.size() + kUnknownTypeSuffix.size() ||
      !message.starts_with(kUnknownTypePrefix) || !message.ends_with(kUnknownTypeSuffix)) {
    return std::nullopt;
  }
  return message.substr(kUnknownTypePrefix.size(),
                        message.size() - kUnknownTypePrefix.size() - kUnknownTypeSuffix.size());
}

std::vector<char32_t> scalar_values(std::string_view text) {
  std::vector<char32_t> values;
  values.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const document::DecodedChar decoded = document::decode_utf8(text, offset);
    values.push_back(decoded.code_point);
    offset += decoded.length;
  }
  return values;
}

// Lower case as far as it can change a distance: every candidate is an index identifier or a
// scalar name, so ASCII only, and a character of the unknown name matters only when its lower
// case holds ASCII. Besides the ASCII letters that is the Kelvin sign (to `k`) and the capital I
// with dot above (to `i` and a combining dot); any other character lowered stays unequal to
// every ASCII character and keeps its count of one.
std::vector<char32_t> lowered(std::string_view text) {
  std::vector<char32_t> values;
  values.reserve(text.size());
  for (char32_t c : scalar_values(text)) {
    if (c >= U'A' && c <= U'Z') {
      values.push_back(c - U'A' + U'a');
    } else if (c == U'\u212A') {
      values.push_back(U'k');
    } else if (c == U'\u0130') {
      values.push_back(U'i');
      values.push_back(U'\u0307');
    } else {
      values.push_back(c);
    }
  }
  return values;
}

std::size_t levenshtein(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<CodeAction> unknown_type_fix(const RequestContext& context, std::string_view uri,
                                           const ContextDiagnostic& diagnostic) {
  const std::optional<std::string_view> unknown = unknown_type_name(diagnostic.message);
  if (!unknown) return std::nullopt;
  std::vector<std::string> candidates = declared_type_names(context);
  builtin_scalar_names(candidates);
  const std::size_t limit = std::max<std::size_t>(unknown->size() / 3, 2);
  const auto best = closest_type_name(candidates, *unknown, limit);
  if (!best || best->second > limit) return std::nullopt;
  return fix("Replace with `" + best->first + "`", diagnostic, uri,
             TextEdit{diagnostic.range, best->first});
}

}  // namespace

std::vector<std::string> declared_type_names(const RequestContext& context) {
  std::vector<std::string> names;
  for (const auto* declarations :
       {&context.index.declarations, &context.index.imported_declarations}) {
    for (const IndexDeclaration& declaration : *declarations) {
      if (declaration.kind != DeclarationKind::Config && declaration.name) {
        names.emplace_back(*declaration.name);
      }
    }
  }
  return names;
}

void builtin_scalar_names(std::vector<std::string>& names) {
  for (const char* name : {"String", "Boolean", "Integer", "Float", "DateTime", "Date", "Json"}) {
    names.emplace_back(name);
  }
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return levenshtein(scalar_values(a), scalar_values(b));
}

std::optional<std::pair<std::string, std::size_t>> closest_type_name(
    std::span<const std::string> candidates, std::string_view unknown, std::size_t limit) {
  const std::vector<char32_t> target = lowered(unknown);
  std::optional<std::pair<std::string, std::size_t>> best;
  for (const std::string& candidate : candidates) {
    const std::vector<char32_t> lowered_candidate = lowered(candidate);
    // The lengths alone put such a candidate past the limit: it could only be the closest when
    // every candidate is past it, so measuring it would change nothing but the cost (a long
    // name against every declared name).
    const std::size_t apart = lowered_candidate.size() > target.size()
                                  ? lowered_candidate.size() - target.size()
                                  : target.size() - lowered_candidate.size();
    if (apart > limit && best) continue;
    const std::size_t distance = levenshtein(lowered_candidate, target);
    if (!best || distance < best->second) best.emplace(candidate, distance);
  }
  return best;
}

std::vector<CodeAction> quick_fixes(const RequestContext& context, std::string_view uri,
                                    std::span<const ContextDiagnostic> diagnostics) {
  std::vector<CodeAction> actions;
  for (const ContextDiagnostic& diagnostic : diagnostics) {
    if (!diagnostic.code) continue;
    const std::string_view code = *diagnostic.code;
    if (code == kMissingConfig) {
      actions.push_back(
          fix("Add Korvel config block", diagnostic, uri, insertion(Position{0, 0}, kConfigBlock)));
    } else if (code == kMissingDatabaseUrl) {
      // Only the document's own config block can take the line, never an imported one.
      const auto& own = context.index.declarations;
      const auto config = std::find_if(own.begin(), own.end(), [](const IndexDeclaration& d) {
        return d.kind == DeclarationKind::Config;
      });
      if (config != own.end()) {
        actions.push_back(fix("Add environment-backed database URL", diagnostic, uri,
                              insertion(config->body_range.start, kDatabaseUrlLine)));
      }
    } else if (code == kUnknownType) {
      if (std::optional<CodeAction> action = unknown_type_fix(context, uri, diagnostic)) {
        actions.push_back(std::move(*action));
      }
    }
  }
  return actions;
}

}  // namespace korvel
