#pragma once

#include "Fit.h"
#include "ObservedData.h"
#include "SharedFit.h"

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvale::fit {

// The columns of --csv: these, then the interval columns with a bootstrap, then the status.
inline constexpr std::string_view CsvHeader =
    "participant,reactions,A,a1,a0,c1,c0,M,y0,stationary_mean,distance,evaluations\n";

inline constexpr std::string_view CsvIntervalColumns =
    ",A_lo,A_hi,a1_lo,a1_hi,a0_lo,a0_hi,c1_lo,c1_hi,c0_lo,c0_hi,M_lo,M_hi,y0_lo,y0_hi";

inline constexpr std::string_view CsvStatusColumn = ",status";

// CsvHeader without its line end, with a condition column after the participant's where the
// data name conditions.
std::string CsvLeadingColumns(bool conditions);

// With the likelihood, after the interval columns: the maximum log-likelihood, AIC and BIC, and
// the 95 % profile-likelihood interval of each quantity (0 at an open lower end, inf at an open
// upper end; all empty for a failed fit).
std::string CsvLikelihoodColumns();
// For every method, last before the status: the log-likelihood and AIC of each standard
// distribution fitted to the same times, and the features outside what data sets simulated at
// the estimate keep within (misfit, ";"-separated).
std::string CsvStandardColumns();

// What was fitted to one participant, for people to read; with bootstrap intervals when given.
std::string Report(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, double seconds,
                   const std::optional<std::array<fit::Interval, 7>>& intervals);

// With conditions fitted together, before the status: which parameters they share, each
// condition's estimates in the joint fit, its log-likelihood and the likelihood-ratio test.
std::string CsvSharedColumns();
// A condition's fields under CsvSharedColumns, each after a comma; all but the names empty where
// there is no joint fit (a participant of one condition, or a joint fit that failed).
std::string CsvSharedFields(const SharedFit* fit, std::size_t condition, const SharedParameters& shared);

// The joint fit of one participant's conditions, for people to read.
std::string SharedReport(const std::vector<const Participant*>& conditions, const SharedFit& fit,
                         const SharedParameters& shared);

// One field of a result row: a number (NaN where there is none: empty in the CSV), a count or a
// text. The command writes the fields as CSV and Python as a frame's row.
using Field = std::variant<double, std::int64_t, std::string>;

// A fit's fields under CsvLeadingColumns (with the condition where there is one), then with
// intervals CsvIntervalColumns, with the likelihood CsvLikelihoodColumns, and CsvStandardColumns.
std::vector<Field> RowFields(const Participant& participant, const FitResult& fit, const FitSettings& settings,
                             const std::optional<std::array<Interval, 7>>& intervals);
// The features of the data and of the reactions simulated at the estimate, as the report lists them.
struct FeatureRow {
    std::string label;
    double observed;
    double fitted;
};
std::vector<FeatureRow> FeatureTable(const FitResult& fit);

// What the bindings set after the command's columns, with their names: whether reactions tie at
// the fastest (1 or 0), the ranges of A and a1/a0 where the data do not decide A (NaN where they
// do), the trials without a time, the strays, the errors where the data say which responses were
// correct, and the quantities the data decide that are no column before them.
std::vector<std::string> ExtraColumns(bool errors);
std::vector<Field> ExtraFields(const Participant& participant, const FitResult& fit, bool errors);
// A condition's fields under CsvSharedColumns: NaN but the names where there is no joint fit.
std::vector<Field> SharedRowFields(const SharedFit* fit, std::size_t condition, const SharedParameters& shared);

// The same as a row under CsvHeader (and CsvIntervalColumns, CsvLikelihoodColumns), CsvStandardColumns and CsvStatusColumn, reals with 17
// significant digits; the status is "converged" or "failed: " and the reason.
std::string CsvRow(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, const std::optional<std::array<fit::Interval, 7>>& intervals,
                   const std::string& sharedFields = {});

} // namespace torvale::fit
