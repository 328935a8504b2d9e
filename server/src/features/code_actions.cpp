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
void append_lowered(std::string_view text, std::u32string& values) {
  for (std::size_t offset = 0; offset < text.size();) {
    const document::DecodedChar decoded = document::decode_utf8(text, offset);
    offset += decoded.length;
    const char32_t c = decoded.code_point;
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
}

std::u32string lowered(std::string_view text) {
  std::u32string values;
  values.reserve(text.size());
  append_lowered(text, values);
  return values;
}

// The cells of distance tables worked out between two looks at the request's cancellation: about
// a tenth of a millisecond of work.
constexpr std::size_t kCellsBetweenLooks = std::size_t{1} << 17;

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
      // a close pair cost its distance times its length rather than the limit's. The widths
      // stop at an eighth of the limit, so that a pair that turns out far costs little more than
      // the one band of the limit.
      if (counted_lower_bound(a, b) > limit) return limit + 1;
      for (std::size_t width = std::max<std::size_t>(apart, 1); width <= limit / 8; width *= 2) {
        const std::size_t distance = banded(a, b, width, cancel);
        if (distance <= width) return distance;
      }
    }
    return banded(a, b, limit, cancel);
  }

 private:
  static constexpr std::size_t kSmallWork = 4096;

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
        // The cell on the left comes last: it is the one the previous step just worked out.
        const std::size_t cell =
            std::min(std::min(previous_[j - 1] + (character == b[j - 1] ? 0 : 1), previous_[j] + 1),
                     left + 1);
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

// Whether a candidate at `distance` is the answer rather than the best so far: it is closer, or as
// close and listed earlier.
bool replaces(const std::optional<TypeNameMatch>& best, std::size_t candidate,
              std::size_t distance) {
  return !best || distance < best->distance ||
         (distance == best->distance && candidate < best->candidate);
}

// The candidates of one request, lowered once, and the search for the closest to an unknown name.
// A request's first names are measured against the candidates in their order, each within the
// distance that could still make it the answer (a length too far apart costs nothing). Once a
// request has more, names of up to kShortName characters (any name a hand types) walk the
// candidates in alphabetical order instead: neighbours share the table's rows of their common
// beginning, and every candidate that begins like one whose row all exceeds the bound is passed
// over, so the work grows with the distinct beginnings close to the name rather than with the
// candidates; putting them in that order costs a request about what measuring a few names
// against all of them costs.
class TypeNameMatcher {
 public:
  explicit TypeNameMatcher(std::span<const std::string> candidates) {
    entries_.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::size_t offset = values_.size();
      append_lowered(candidates[i], values_);
      entries_.push_back(Entry{values_.size() - offset, i, offset});
    }
  }

  // The first candidate of the smallest distance, when that distance is at most `limit`.
  std::optional<TypeNameMatch> closest(std::string_view unknown, std::size_t limit,
                                       const CancelToken& cancel) {
    const std::u32string target = lowered(unknown);
    if (target.size() <= kShortName && ++names_ > kNamesBeforeSorting) {
      return closest_in_order(target, limit, cancel);
    }
    return closest_by_measuring_each(target, limit, cancel);
  }

 private:
  static constexpr std::size_t kShortName = 64;
  static constexpr std::size_t kNamesBeforeSorting = 8;

  struct Entry {
    std::size_t length;
    std::size_t candidate;
    std::size_t offset;  // of its lowered characters in `values_`
  };

  std::u32string_view name_of(const Entry& entry) const {
    return std::u32string_view(values_).substr(entry.offset, entry.length);
  }

  std::optional<TypeNameMatch> closest_by_measuring_each(std::u32string_view target,
                                                         std::size_t limit,
                                                         const CancelToken& cancel) {
    std::optional<TypeNameMatch> best;
    for (const Entry& entry : entries_) {
      // A later candidate must come closer than the best so far.
      const std::size_t within = best ? best->distance - 1 : limit;
      if (length_apart(entry.length, target.size()) > within) continue;
      const std::size_t distance = distance_(name_of(entry), target, within, cancel);
      if (distance > within) continue;
      best = TypeNameMatch{entry.candidate, distance};
      if (distance == 0) break;
    }
    return best;
  }

  std::optional<TypeNameMatch> closest_in_order(std::u32string_view target, std::size_t limit,
                                                const CancelToken& cancel) {
    if (alphabetical_.empty()) {
      // Equal names stay in their order, so the first listed of them comes first.
      alphabetical_ = entries_;
      std::stable_sort(alphabetical_.begin(), alphabetical_.end(),
                       [&](const Entry& a, const Entry& b) { return name_of(a) < name_of(b); });
    }
    const std::size_t columns = target.size();
    // rows_[d]: the table's row of the first d characters of the candidate at hand, with its
    // smallest cell; the rows up to `valid` are those of the candidate before it.
    if (rows_.empty()) rows_.emplace_back();
    rows_[0].resize(columns + 1);
    for (std::size_t j = 0; j <= columns; ++j) rows_[0][j] = j;
    row_minimums_.assign(1, 0);
    std::size_t valid = 0;
    std::u32string_view previous;
    std::optional<TypeNameMatch> best;
    for (auto entry = alphabetical_.begin(); entry != alphabetical_.end();) {
      const std::u32string_view name = name_of(*entry);
      // A candidate as close as the best may still come first in the list.
      const std::size_t bound = best ? best->distance : limit;
      std::size_t depth = 0;
      while (depth < std::min(valid, name.size()) && name[depth] == previous[depth]) ++depth;
      previous = name;
      while (row_minimums_[depth] <= bound && depth < name.size()) {
        add_row(depth, name[depth], target, cancel);
        ++depth;
      }
      valid = depth;
      if (row_minimums_[depth] > bound) {
        // Every candidate that begins with these characters is as far.
        entry = past_beginning(entry, name.substr(0, depth));
        continue;
      }
      const std::size_t distance = rows_[depth][columns];
      if (distance <= limit && replaces(best, entry->candidate, distance)) {
        best = TypeNameMatch{entry->candidate, distance};
        // Nothing comes closer, and an equal name listed earlier came before it.
        if (distance == 0) break;
      }
      ++entry;
    }
    return best;
  }

  // The first candidate after `entry` that does not begin with `beginning` (which `entry` does).
  // The run of such candidates is mostly short: it is found in steps that double, then halved.
  std::vector<Entry>::iterator past_beginning(std::vector<Entry>::iterator entry,
                                              std::u32string_view beginning) const {
    const auto begins = [&](const Entry& e) { return name_of(e).starts_with(beginning); };
    const auto end = alphabetical_.end();
    std::ptrdiff_t step = 1;
    while (step < end - entry && begins(entry[step])) {
      entry += step;
      step *= 2;
    }
    return std::partition_point(entry + 1, entry + std::min(step, end - entry), begins);
  }

  // rows_[depth + 1] from rows_[depth] and the candidate's next character.
  void add_row(std::size_t depth, char32_t character, std::u32string_view target,
               const CancelToken& cancel) {
    if (rows_.size() < depth + 2) rows_.resize(depth + 2);
    if (row_minimums_.size() < depth + 2) row_minimums_.resize(depth + 2);
    const std::vector<std::size_t>& above = rows_[depth];
    std::vector<std::size_t>& row = rows_[depth + 1];
    row.resize(target.size() + 1);
    row[0] = depth + 1;
    std::size_t minimum = row[0];
    for (std::size_t j = 1; j <= target.size(); ++j) {
      row[j] = std::min(above[j - 1] + (character == target[j - 1] ? 0 : 1),
                        std::min(above[j], row[j - 1]) + 1);
      minimum = std::min(minimum, row[j]);
    }
    row_minimums_[depth + 1] = minimum;
    cells_ += target.size() + 1;
    if (cells_ >= kCellsBetweenLooks) {
      cells_ = 0;
      cancel.throw_if_cancelled();
    }
  }

  std::u32string values_;
  std::vector<Entry> entries_;  // in the order of the candidates
  std::vector<Entry> alphabetical_;
  std::size_t names_ = 0;  // measured so far
  std::vector<std::vector<std::size_t>> rows_;
  std::vector<std::size_t> row_minimums_;
  std::size_t cells_ = 0;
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
