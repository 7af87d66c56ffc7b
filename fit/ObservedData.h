#pragma once

#include "Gap.h"

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvale::fit {

// The reaction times of one participant, series by series, each in the order of its reactions.
// A series with trials without a time comes as several: the times before the first such trial,
// then those after each run of them, each with its Gap. Methods that cannot follow the level
// through a gap take the pieces for series of their own.
struct Participant {
    std::string name;
    std::vector<std::vector<double>> series;
    std::vector<Gap> gaps{}; // one a series, or none where every trial has its time
    std::size_t missing = 0; // trials without a time, those after a series' last time too
    std::string condition{}; // where the data name conditions: the one these times come from
    // Where the data say which responses were correct: how many were not.
    std::optional<std::size_t> errors{};

    std::size_t Reactions() const;
    // The series as the data have them, each piece after a gap counted with the one before it.
    std::size_t SeriesRead() const;
    // The name, with the condition where there is one: "jf, condition speed".
    std::string Label() const { return condition.empty() ? name : name + ", condition " + condition; }
};

// Participants (per condition where the data name them) in the order they first appear.
struct ObservedData {
    std::vector<Participant> participants;
};

// Which columns hold what; the participant and series columns may be absent unless named.
struct Columns {
    std::string reactionTime = "reaction_time";
    std::string participant = "participant";
    std::string series = "series";
    bool participantNamed = false; // named on the command line, so it must be there
    bool seriesNamed = false;
    // Where named: the trials of each series numbered from 1, a number skipped being a trial
    // without a time.
    std::string trial{};
    // Where named: each participant is fitted per value of this column, and a change of it starts
    // a new series, since the level of one condition is not the next one's start.
    std::string condition{};
    // Where named: whether each response was correct (1 or 0, true or false; empty or NA where
    // unknown), to count the errors. The times are taken as they are either way.
    std::string correct{};
};

// What is wrong with the data, and where: line 1 is the header; column 0 when the fault is not
// in one field.
struct InputError {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string columnName;
    std::string message;

    // "FILE:LINE: column N (NAME): message", or without the column.
    std::string Describe(std::string_view source) const;
};

// Series whose trials without a time are NaN, as a participant's pieces with their gaps.
Participant WithGaps(std::string name, const std::vector<std::vector<double>>& series);

// Reads comma-separated values with a header row. A new series starts wherever the series
// column changes within a participant; without that column a participant is one series, and
// without a participant column all rows are participant "1". Reaction times must be finite
// positive numbers written with "." as decimal separator; an empty field, NA or NaN is a trial
// without a time. Fields may be quoted with ".
std::variant<ObservedData, InputError> ReadObservedData(std::istream& in, const Columns& columns);

// A column of a table handed over as values: numbers (NaN where a time or answer is missing), or
// texts read as a file's fields are.
struct ColumnValues {
    using Values = std::variant<std::vector<double>, std::vector<std::string>>;
    std::string name;
    Values values;
};

// The same rules for a table of columns, all of one length; row r (from 0) counts as line r + 2
// in an InputError, the header being line 1, and column i (from 0) as i + 1.
std::variant<ObservedData, InputError> ObservedDataFromColumns(const std::vector<ColumnValues>& table, const Columns& columns);

} // namespace torvale::fit
