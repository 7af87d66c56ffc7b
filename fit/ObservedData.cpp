#include "ObservedData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

namespace torvale::fit {
namespace {

// A field as a message shows it: cut where it would no longer read as one value.
std::string Excerpt(std::string_view text)
{
    constexpr std::size_t Most = 40;
    if (text.size() <= Most)
        return std::string(text);
    std::size_t cut = Most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 character
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " characters)";
}

// Whether a quote opened on this record is still open at its end, so the record goes on in the
// next line.
bool QuoteOpen(std::string_view record)
{
    bool quoted = false;
    for (const char c : record)
        if (c == '"')
            quoted = !quoted; // "" inside quotes flips twice
    return quoted;
}

// One record: a line, with the lines after it where a quoted field holds a line break, which
// stays in the field as it stands. Records end in \n or \r\n.
bool ReadRecord(std::istream& in, std::string& record, std::size_t& lineNumber)
{
    if (!std::getline(in, record))
        return false;
    ++lineNumber;
    std::string more;
    while (QuoteOpen(record) && std::getline(in, more)) {
        ++lineNumber;
        record += '\n';
        record += more;
    }
    if (!record.empty() && record.back() == '\r')
        record.pop_back();
    return true;
}

// The fields of one record; quotes keep commas inside a field, "" stands for a quote.
std::optional<std::vector<std::string>> SplitFields(std::string_view line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted)
        return std::nullopt;
    return fields;
}

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Number {
    enum { Read, NotANumber, OutOfRange } outcome = NotANumber;
    double value = 0;
};

Number ReadNumber(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    Number n;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n.value);
    if (text.empty() || end != text.data() + text.size())
        n.outcome = Number::NotANumber;
    else if (error == std::errc::result_out_of_range)
        n.outcome = Number::OutOfRange;
    else
        n.outcome = error == std::errc() ? Number::Read : Number::NotANumber;
    return n;
}

} // namespace

std::size_t Participant::Reactions() const
{
    std::size_t n = 0;
    for (const auto& s : series)
        n += s.size();
    return n;
}

std::size_t Participant::SeriesRead() const
{
    if (gaps.empty())
        return series.size();
    return static_cast<std::size_t>(std::count_if(gaps.begin(), gaps.end(), [](const Gap& g) { return !g.follows; }));
}

namespace {

constexpr std::uint64_t MostTrialsSkipped = 100'000;

// Where a participant's current series stands: whether it has times yet, and the trials without
// a time since its last time. Times go into pieces, each after its gap.
struct SeriesState {
    bool open = false;
    std::size_t pending = 0;

    void Missing(Participant& participant, std::size_t trials)
    {
        participant.missing += trials;
        pending += trials;
    }

    void Time(Participant& participant, double time)
    {
        if (!open || pending > 0) {
            participant.series.emplace_back();
            participant.gaps.push_back({open, pending});
        }
        open = true;
        pending = 0;
        participant.series.back().push_back(time);
    }
};

// No gaps where every trial has its time.
void DropEmptyGaps(Participant& participant)
{
    if (participant.missing == 0)
        participant.gaps.clear();
}

} // namespace

Participant WithGaps(std::string name, const std::vector<std::vector<double>>& series)
{
    Participant participant{std::move(name), {}};
    for (const auto& times : series) {
        SeriesState state;
        for (const double t : times) {
            if (std::isnan(t))
                state.Missing(participant, 1);
            else
                state.Time(participant, t);
        }
    }
    DropEmptyGaps(participant);
    return participant;
}

namespace {

// Whether text is word (in lower case), in any case.
bool Is(std::string_view text, std::string_view word)
{
    return text.size() == word.size()
        && std::equal(text.begin(), text.end(), word.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// What a trial without a time is written as: nothing, or NA as R and pandas write it.
bool NoTime(std::string_view text)
{
    return text.empty() || Is(text, "na") || Is(text, "nan");
}

// The header as read, for a message about a column it lacks; with a guess at the separator
// where one field holds another one's usual separators.
std::string HeaderRead(const std::vector<std::string>& header)
{
    std::string text = "in the header row, which reads as ";
    for (std::size_t i = 0; i < header.size() && i < 10; ++i)
        text += (i ? ", '" : "'") + Excerpt(Trim(header[i])) + "'";
    if (header.size() > 10)
        text += " and " + std::to_string(header.size() - 10) + " more";
    for (const char separator : {';', '\t', '|'})
        if (header.size() == 1 && header[0].find(separator) != std::string::npos)
            return text + std::string(" (fields separated by ") + (separator == '\t' ? "tabs" : std::string("'") + separator + "'")
                + "? this reads comma-separated fields)";
    return text;
}

} // namespace

std::string InputError::Describe(std::string_view source) const
{
    std::string text = std::string(source) + ':' + std::to_string(line) + ": ";
    if (column)
        text += "column " + std::to_string(column) + " (" + columnName + "): ";
    return text + message;
}

std::variant<ObservedData, InputError> ReadObservedData(std::istream& in, const Columns& columns)
{
    std::string line;
    std::size_t lineNumber = 0;
    if (!ReadRecord(in, line, lineNumber))
        return InputError{1, 0, {}, "no header row"};
    // A byte-order mark, as some spreadsheets write, is not part of the first name; files joined
    // or converted twice carry more than one.
    while (line.starts_with("\xEF\xBB\xBF"))
        line.erase(0, 3);
    const auto header = SplitFields(line);
    if (!header)
        return InputError{1, 0, {}, "a quote is not closed"};
    std::optional<InputError> duplicate;
    const auto find = [&](const std::string& name) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < header->size(); ++i) {
            if (Trim((*header)[i]) != name)
                continue;
            if (found && !duplicate)
                duplicate = InputError{1, 0, {},
                                       "columns " + std::to_string(*found + 1) + " and " + std::to_string(i + 1)
                                           + " are both named '" + name + "'"};
            if (!found)
                found = i;
        }
        return found;
    };
    const auto rt = find(columns.reactionTime);
    const auto participantColumn = find(columns.participant);
    const auto seriesColumn = find(columns.series);
    // The trial column's place; past the fields where none is named, further where it is missing.
    const std::size_t noTrials = header->size();
    const std::size_t trialColumn = columns.trial.empty() ? noTrials : find(columns.trial).value_or(noTrials + 1);
    const std::size_t conditionFound = columns.condition.empty() ? noTrials : find(columns.condition).value_or(noTrials);
    if (duplicate)
        return *duplicate;
    if (!rt)
        return InputError{1, 0, {}, "no column '" + columns.reactionTime + "' " + HeaderRead(*header)};
    if (!participantColumn && columns.participantNamed)
        return InputError{1, 0, {}, "no column '" + columns.participant + "'"};
    if (!seriesColumn && columns.seriesNamed)
        return InputError{1, 0, {}, "no column '" + columns.series + "'"};
    if (trialColumn > noTrials)
        return InputError{1, 0, {}, "no column '" + columns.trial + "'"};
    const std::size_t correctColumn = columns.correct.empty() ? noTrials : find(columns.correct).value_or(noTrials);
    if (!columns.correct.empty() && correctColumn == noTrials)
        return InputError{1, 0, {}, "no column '" + columns.correct + "'"};
    if (!columns.condition.empty() && conditionFound == noTrials)
        return InputError{1, 0, {}, "no column '" + columns.condition + "'"};
    const std::size_t conditionColumn = conditionFound; // noTrials where none is named

    ObservedData data;
    std::map<std::pair<std::string, std::string>, std::size_t> index; // participant and condition to its place
    std::map<std::string, std::size_t> lastPlace; // per participant name, the place of its last row
    std::vector<std::string> lastSeries;      // per participant, the series value of its last row
    std::vector<SeriesState> state;           // per participant, where its current series stands
    std::vector<std::uint64_t> lastTrial;     // per participant, the number of its series' last trial
    std::size_t blankLine = 0;                // the first empty line, allowed only at the end
    for (std::size_t next = lineNumber + 1; ReadRecord(in, line, lineNumber); next = lineNumber + 1) {
        const std::size_t recordLine = next; // where the record starts
        if (Trim(line).empty()) {
            if (!blankLine)
                blankLine = recordLine;
            continue;
        }
        if (blankLine)
            return InputError{blankLine, 0, {}, "an empty line among the data: a reaction time is missing"};
        const auto fields = SplitFields(line);
        if (!fields)
            return InputError{recordLine, 0, {}, "a quote is not closed"};
        if (fields->size() != header->size()) {
            std::string message = std::to_string(fields->size()) + " fields where the header has "
                + std::to_string(header->size());
            if (fields->size() == header->size() + 1 && (*fields)[*rt + 1].find_first_not_of("0123456789 ") == std::string::npos)
                message += " (a decimal comma? numbers take '.', and ',' separates fields)";
            return InputError{recordLine, 0, {}, message};
        }

        std::string name = "1";
        if (participantColumn) {
            name = std::string(Trim((*fields)[*participantColumn]));
            if (name.empty())
                return InputError{recordLine, *participantColumn + 1, columns.participant, "the participant is empty"};
        }
        const std::string_view timeText = Trim((*fields)[*rt]);
        const bool noTime = NoTime(timeText);
        const Number time = noTime ? Number{Number::Read, 0} : ReadNumber(timeText);
        if (time.outcome == Number::NotANumber)
            return InputError{recordLine, *rt + 1, columns.reactionTime, "'" + Excerpt(timeText) + "' is not a number"};
        if (time.outcome == Number::OutOfRange)
            return InputError{recordLine, *rt + 1, columns.reactionTime,
                              "'" + Excerpt(timeText) + "' lies beyond the range of a 64-bit real"};
        if (!noTime && (!std::isfinite(time.value) || time.value <= 0))
            return InputError{recordLine, *rt + 1, columns.reactionTime,
                              "the reaction time " + Excerpt(timeText) + " is not a positive number"};

        std::string condition;
        if (conditionColumn < noTrials) {
            condition = std::string(Trim((*fields)[conditionColumn]));
            if (condition.empty())
                return InputError{recordLine, conditionColumn + 1, columns.condition, "the condition is empty"};
        }
        auto [place, added] = index.try_emplace({name, condition}, data.participants.size());
        const std::size_t at = place->second;
        if (added) {
            data.participants.push_back({name, {}, {}, 0, condition});
            lastSeries.emplace_back();
            state.emplace_back();
            lastTrial.push_back(0);
        }
        Participant& participant = data.participants[at];
        const std::string seriesValue = seriesColumn ? std::string(Trim((*fields)[*seriesColumn])) : std::string();
        // The participant's row before this one was in another condition: a new series.
        const auto [last, first] = lastPlace.try_emplace(name, at);
        const bool otherCondition = !first && last->second != at;
        last->second = at;
        if (added || otherCondition || seriesValue != lastSeries[at]) {
            state[at] = {};
            lastTrial[at] = 0;
        }
        lastSeries[at] = seriesValue;
        if (trialColumn < noTrials) {
            const std::string_view text = Trim((*fields)[trialColumn]);
            std::uint64_t trial = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), trial);
            if (text.empty() || error != std::errc() || end != text.data() + text.size() || trial == 0)
                return InputError{recordLine, trialColumn + 1, columns.trial,
                                  "'" + Excerpt(text) + "' is not a trial number (1, 2, ... within each series)"};
            if (trial <= lastTrial[at])
                return InputError{recordLine, trialColumn + 1, columns.trial,
                                  "trial " + std::string(text) + " comes after trial " + std::to_string(lastTrial[at])
                                      + " of its series"};
            // The level moves through every trial skipped, one transition each: a jump beyond any
            // session is a numbering fault, not trials to walk through.
            if (trial - lastTrial[at] > MostTrialsSkipped)
                return InputError{recordLine, trialColumn + 1, columns.trial,
                                  "trial " + std::string(text) + " comes more than " + std::to_string(MostTrialsSkipped)
                                      + " trials after trial " + std::to_string(lastTrial[at]) + " of its series"};
            state[at].Missing(participant, trial - lastTrial[at] - 1);
            lastTrial[at] = trial;
        }
        if (correctColumn < noTrials) {
            const std::string_view text = Trim((*fields)[correctColumn]);
            const bool error = Is(text, "0") || Is(text, "false");
            if (!error && !Is(text, "1") && !Is(text, "true") && !NoTime(text))
                return InputError{recordLine, correctColumn + 1, columns.correct,
                                  "'" + Excerpt(text) + "' is not 1 or 0 (true or false)"};
            participant.errors = participant.errors.value_or(0) + (error ? 1 : 0);
        }
        if (noTime)
            state[at].Missing(participant, 1);
        else
            state[at].Time(participant, time.value);
    }
    for (Participant& participant : data.participants)
        DropEmptyGaps(participant);
    if (std::none_of(data.participants.begin(), data.participants.end(), [](const Participant& p) { return p.Reactions() > 0; }))
        return InputError{lineNumber, 0, {}, "no reaction times"};
    return data;
}

} // namespace torvale::fit
