// The three quick fixes and the choice of a replacement for an unknown type name.
#include "features/code_actions.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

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

std::u32string scalar_values(std::string_view text) {
  std::u32string values;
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
std::u32string lowered(std::string_view text) {
  std::u32string values;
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

std::size_t length_apart(std::size_t a, std::size_t b) {
  return a > b ? a - b : b - a;
}

// Each edit changes the count of at most one character on either side, so the counts alone bound
// the distance from below. Characters are counted in 256 groups (by their low byte): counts
// merged in a group can only lower the bound.
std::size_t counted_lower_bound(std::u32string_view a, std::u32string_view b) {
  std::array<std::ptrdiff_t, 256> surplus{};
  for (const char32_t c : a) ++surplus[c & 0xFF];
  for (const char32_t c : b) --surplus[c & 0xFF];
  std::size_t more = 0;
  std::size_t fewer = 0;
  for (const std::ptrdiff_t count : surplus) {
    (count > 0 ? more : fewer) += static_cast<std::size_t>(count > 0 ? count : -count);
  }
  return std::max(more, fewer);
}

// The Levenshtein distance within a limit, on two rows of the table that one request's
// comparisons share. A cell further than `limit` from the diagonal holds more than `limit`, so
// only the band of cells within it is worked out, and a row whose cells all exceed `limit` ends
// the work, since the distance is at least the smallest cell of every row. A cancelled request
// is looked for every so many cells.
class BoundedDistance {
 public:
  // The distance when it is at most `limit`, else `limit + 1`.
  std::size_t operator()(std::u32string_view a, std::u32string_view b, std::size_t limit,
                         const CancelToken& cancel) {
    // No distance exceeds the longer text, so a larger limit would change nothing.
    limit = std::min(limit, std::max(a.size(), b.size()));
    const std::size_t apart = length_apart(a.size(), b.size());
    if (apart > limit) return limit + 1;
    // Equal characters at either end are matched with each other in some cheapest alignment, so
    // only the texts between them are measured.
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
      a.remove_prefix(1);
      b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
      a.remove_suffix(1);
      b.remove_suffix(1);
    }
    if (a.empty() || b.empty()) return std::max(a.size(), b.size());
    if (a.size() * (2 * limit + 1) > kSmallWork) {
      // Long texts: what their counts rule out costs no table, and bands of growing width make
      // a close pair cost its distance times its length rather than the limit's.
      if (counted_lower_bound(a, b) > limit) return limit + 1;
      for (std::size_t width = std::max<std::size_t>(apart, 1); width < limit; width *= 2) {
        const std::size_t distance = banded(a, b, width, cancel);
        if (distance <= width) return distance;
      }
    }
    return banded(a, b, limit, cancel);
  }

 private:
  static constexpr std::size_t kSmallWork = 4096;
  // About a tenth of a millisecond of work.
  static constexpr std::size_t kCellsBetweenLooks = std::size_t{1} << 17;

  // The distance of two texts that differ in their first and in their last character, when it
  // is at most `limit`, else `limit + 1`; their lengths differ by no more than `limit`.
  std::size_t banded(std::u32string_view a, std::u32string_view b, std::size_t limit,
                     const CancelToken& cancel) {
    const std::size_t over = limit + 1;
    const std::size_t columns = b.size();
    previous_.resize(columns + 1);
    current_.resize(columns + 1);
    // Row 0, and beyond its band the value that the next row reads there.
    const std::size_t first_end = std::min(columns, limit);
    for (std::size_t j = 0; j <= first_end; ++j) previous_[j] = j;
    if (first_end < columns) previous_[first_end + 1] = over;

    for (std::size_t i = 1; i <= a.size(); ++i) {
      const std::size_t low = i > limit ? i - limit : 0;
      const std::size_t high = std::min(columns, i + limit);
      std::size_t j = low;
      std::size_t left = over;  // the cell left of the band
      if (low == 0) {
        current_[0] = left = i;
        j = 1;
      }
      std::size_t row_minimum = left;
      const char32_t character = a[i - 1];
      for (; j <= high; ++j) {
        const std::size_t cell = std::min(previous_[j - 1] + (character == b[j - 1] ? 0 : 1),
                                          std::min(previous_[j], left) + 1);
        current_[j] = left = cell;
        row_minimum = std::min(row_minimum, cell);
      }
      if (high < columns) current_[high + 1] = over;
      if (row_minimum > limit) return over;
      std::swap(previous_, current_);
      cells_ += high - low + 1;
      if (cells_ >= kCellsBetweenLooks) {
        cells_ = 0;
        cancel.throw_if_cancelled();
      }
    }
    return std::min(previous_[columns], over);
  }

  std::vector<std::size_t> previous_;
  std::vector<std::size_t> current_;
  std::size_t cells_ = 0;
};

struct TypeNameMatch {
  std::size_t candidate;  // its place in the candidate list
  std::size_t distance;
};

// The candidates of one request, lowered once and ordered by length: an unknown name is measured
// only against those whose length lies within its limit, each within the distance that could
// still make it the answer.
class TypeNameMatcher {
 public:
  explicit TypeNameMatcher(std::span<const std::string> candidates) {
    entries_.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::size_t offset = values_.size();
      values_ += lowered(candidates[i]);
      entries_.push_back(Entry{values_.size() - offset, i, offset});
    }
    // Of equal lengths, the candidates stay in their order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.length < b.length; });
  }

  // The first candidate of the smallest distance, when that distance is at most `limit`.
  std::optional<TypeNameMatch> closest(std::string_view unknown, std::size_t limit,
                                       const CancelToken& cancel) {
    const std::u32string target = lowered(unknown);
    const std::size_t shortest = target.size() > limit ? target.size() - limit : 0;
    const std::size_t longest = limit > std::numeric_limits<std::size_t>::max() - target.size()
                                    ? limit
                                    : target.size() + limit;
    std::optional<TypeNameMatch> best;
    auto entry =
        std::lower_bound(entries_.begin(), entries_.end(), shortest,
                         [](const Entry& e, std::size_t length) { return e.length < length; });
    for (; entry != entries_.end() && entry->length <= longest; ++entry) {
      // A candidate listed before the best so far takes its place at an equal distance; one
      // listed after it must come closer.
      std::size_t within = limit;
      if (best) within = entry->candidate < best->candidate ? best->distance : best->distance - 1;
      if (length_apart(entry->length, target.size()) > within) continue;
      const std::size_t distance =
          distance_(std::u32string_view(values_).substr(entry->offset, entry->length), target,
                    within, cancel);
      if (distance > within) continue;
      best = TypeNameMatch{entry->candidate, distance};
      // Nothing comes closer, and an equal candidate listed earlier was met before.
      if (distance == 0) break;
    }
    return best;
  }

 private:
  struct Entry {
    std::size_t length;
    std::size_t candidate;
    std::size_t offset;  // of its lowered characters in `values_`
  };

  std::u32string values_;
  std::vector<Entry> entries_;
  BoundedDistance distance_;
};

// The unknown-type fixes of one request: its candidates are listed and lowered at the first such
// diagnostic, and a name met again gets the answer it got before.
class UnknownTypeFixer {
 public:
  UnknownTypeFixer(const RequestContext& context, const CancelToken& cancel)
      : context_(context), cancel_(cancel) {}

  std::optional<CodeAction> fix_for(std::string_view uri, const ContextDiagnostic& diagnostic) {
    const std::optional<std::string_view> unknown = unknown_type_name(diagnostic.message);
    if (!unknown) return std::nullopt;
    if (!matcher_) {
      candidates_ = declared_type_names(context_);
      builtin_scalar_names(candidates_);
      matcher_.emplace(candidates_);
    }
    auto [answer, first_time] = answers_.try_emplace(*unknown);
    if (first_time) {
      const std::size_t limit = std::max<std::size_t>(unknown->size() / 3, 2);
      if (const std::optional<TypeNameMatch> best = matcher_->closest(*unknown, limit, cancel_)) {
        answer->second = best->candidate;
      }
    }
    if (!answer->second) return std::nullopt;
    const std::string& name = candidates_[*answer->second];
    return fix("Replace with `" + name + "`", diagnostic, uri, TextEdit{diagnostic.range, name});
  }

 private:
  const RequestContext& context_;
  const CancelToken& cancel_;
  std::vector<std::string> candidates_;
  std::optional<TypeNameMatcher> matcher_;
  // The chosen candidate of each unknown name met so far.
  std::unordered_map<std::string_view, std::optional<std::size_t>> answers_;
};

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
  return edit_distance_within(a, b, std::numeric_limits<std::size_t>::max());
}

std::size_t edit_distance_within(std::string_view a, std::string_view b, std::size_t limit) {
  BoundedDistance distance;
  return distance(scalar_values(a), scalar_values(b), limit, CancelToken());
}

std::optional<std::pair<std::string, std::size_t>> closest_type_name(
    std::span<const std::string> candidates, std::string_view unknown, std::size_t limit,
    const CancelToken& cancel) {
  const std::optional<TypeNameMatch> best =
      TypeNameMatcher(candidates).closest(unknown, limit, cancel);
  if (!best) return std::nullopt;
  return std::pair{candidates[best->candidate], best->distance};
}

std::vector<CodeAction> quick_fixes(const RequestContext& context, std::string_view uri,
                                    std::span<const ContextDiagnostic> diagnostics,
                                    const CancelToken& cancel) {
  std::vector<CodeAction> actions;
  UnknownTypeFixer unknown_types(context, cancel);
  for (const ContextDiagnostic& diagnostic : diagnostics) {
    cancel.throw_if_cancelled();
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
      if (std::optional<CodeAction> action = unknown_types.fix_for(uri, diagnostic)) {
        actions.push_back(std::move(*action));
      }
    }
  }
  return actions;
}

}  // namespace korvel
