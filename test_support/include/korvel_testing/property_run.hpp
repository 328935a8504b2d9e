// Property runs: the checks of a property over many generated cases, reported so that a
// failure can be read.
//
// One fault breaks a property at many places of a case, and in most cases after it; printed as
// they come, the failures of a few hundred generated schemas fill megabytes. A run keeps each
// case's failures instead of printing them, stops after the third failing case, and then reports
// the smallest failing case once, with its first few failures. A case whose check is a function
// of its text alone is first made smaller: lines are dropped from it for as long as it still
// fails at the same check.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::testing {

class PropertyRun {
 public:
  static constexpr int kFailingCases = 3;
  static constexpr std::size_t kShownFailures = 5;
  static constexpr int kShrinkAttempts = 300;

  PropertyRun() = default;
  PropertyRun(const PropertyRun&) = delete;
  PropertyRun& operator=(const PropertyRun&) = delete;
  // Reports the smallest failing case, if any.
  ~PropertyRun() { report(); }

  // False once enough cases have failed: the loop over the cases ends there.
  bool more() const { return failing_cases_ < kFailingCases; }
  // True when the loop ended early: what it counted of the cases says nothing then.
  bool stopped() const { return !more(); }

  // Runs `check(text)` on a case; its failures are kept for the report. The check must depend
  // on nothing but the text (it runs again on smaller texts when it fails). True when it passed.
  bool check(const std::string& text, const std::function<void(const std::string&)>& check) {
    ++cases_;
    Failures failures = run([&] { check(text); });
    if (failures.empty()) return true;
    const std::size_t generated_size = text.size();
    std::string smallest = shrink(text, check, failures);
    keep(std::move(smallest), generated_size, std::move(failures));
    return false;
  }

  // Runs `check()` on a case that `description` shows (its size ranks the failing cases); its
  // failures are kept for the report. True when it passed.
  bool check_case(const std::string& description, const std::function<void()>& check) {
    ++cases_;
    Failures failures = run(check);
    if (failures.empty()) return true;
    keep(description, description.size(), std::move(failures));
    return false;
  }

 private:
  using Failures = std::vector<::testing::TestPartResult>;

  static Failures run(const std::function<void()>& check) {
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      check();
    }
    Failures failures;
    for (int i = 0; i < results.size(); ++i) {
      if (results.GetTestPartResult(i).failed()) failures.push_back(results.GetTestPartResult(i));
    }
    return failures;
  }

  static bool same_place(const ::testing::TestPartResult& a, const ::testing::TestPartResult& b) {
    return a.line_number() == b.line_number() &&
           std::string(a.file_name() ? a.file_name() : "") == (b.file_name() ? b.file_name() : "");
  }

  // Drops runs of lines, halving their length down to one line, while the text still fails at
  // the place of its first failure; `failures` becomes those of the smaller text.
  std::string shrink(const std::string& text, const std::function<void(const std::string&)>& check,
                     Failures& failures) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      const std::size_t next = end == std::string::npos ? text.size() : end + 1;
      lines.push_back(text.substr(start, next - start));
      start = next;
    }
    const auto join = [](const std::vector<std::string>& parts) {
      std::string joined;
      for (const std::string& part : parts) joined += part;
      return joined;
    };
    int attempts = 0;
    for (std::size_t length = lines.size() / 2; length > 0; length /= 2) {
      for (std::size_t start = 0; start + length <= lines.size() && attempts < kShrinkAttempts;) {
        ++attempts;
        std::vector<std::string> fewer(lines.begin(), lines.begin() + static_cast<long>(start));
        fewer.insert(fewer.end(), lines.begin() + static_cast<long>(start + length), lines.end());
        const std::string candidate = join(fewer);
        Failures found = run([&] { check(candidate); });
        if (!found.empty() && same_place(found.front(), failures.front())) {
          lines = std::move(fewer);
          failures = std::move(found);
        } else {
          start += length;
        }
      }
    }
    return join(lines);
  }

  void keep(std::string shown, std::size_t generated_size, Failures failures) {
    ++failing_cases_;
    if (!smallest_failures_.empty() && shown.size() >= smallest_.size()) return;
    smallest_ = std::move(shown);
    smallest_generated_size_ = generated_size;
    smallest_failures_ = std::move(failures);
  }

  void report() {
    if (smallest_failures_.empty()) return;
    std::string sizes = std::to_string(smallest_.size()) + " bytes";
    if (smallest_generated_size_ != smallest_.size()) {
      sizes += ", made from " + std::to_string(smallest_generated_size_) + " by dropping lines";
    }
    ADD_FAILURE() << failing_cases_ << " of " << cases_ << " cases failed"
                  << (more() ? "" : " (the run stops at that many)") << "; the smallest (" << sizes
                  << ") fails " << smallest_failures_.size()
                  << (smallest_failures_.size() == 1 ? " check" : " checks")
                  << ", the first of them below:\n-----\n"
                  << smallest_ << (smallest_.ends_with('\n') ? "" : "\n") << "-----";
    const std::size_t shown = std::min(smallest_failures_.size(), kShownFailures);
    for (std::size_t i = 0; i < shown; ++i) {
      const ::testing::TestPartResult& failure = smallest_failures_[i];
      // ADD_FAILURE_AT writes "Failed" itself; an ADD_FAILURE of the check wrote it too.
      std::string_view message = failure.message();
      if (message.starts_with("Failed\n")) message.remove_prefix(7);
      ADD_FAILURE_AT(failure.file_name() ? failure.file_name() : "unknown file",
                     failure.line_number())
          << message;
    }
  }

  int cases_ = 0;
  int failing_cases_ = 0;
  std::string smallest_;
  std::size_t smallest_generated_size_ = 0;
  Failures smallest_failures_;
};

}  // namespace korvel::testing
