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

namespace {

// One field of a row: text as a file holds it, or a number handed over as one.
struct Cell {
    std::string_view text;
    std::optional<double> number;

    // As a message quotes it: numbers in their shortest form that reads back the same.
    std::string Shown() const
    {
        if (!number)
            return Excerpt(text);
        char buffer[32];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        return error == std::errc() ? std::string(buffer, end) : std::string("?");
    }
    // A key (participant, series, condition): text trimmed; a number as shown, NaN as nothing.
    std::string Key() const
    {
        if (number)
            return std::isnan(*number) ? std::string() : Shown();
        return std::string(Trim(text));
    }
};

// Turns rows into participants: where the columns are, and where each participant's series
// stands. Files and tables handed over as columns go through the same rules.
class Interpreter {
public:
    // The columns' places in the header, or what is wrong with it.
    static std::variant<Interpreter, InputError> ForHeader(const std::vector<std::string>& header, const Columns& columns)
    {
        std::optional<InputError> duplicate;
        const auto find = [&](const std::string& name) -> std::optional<std::size_t> {
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < header.size(); ++i) {
                if (Trim(header[i]) != name)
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
        Interpreter reader(columns);
        reader.rt_ = find(columns.reactionTime).value_or(None);
        reader.participant_ = find(columns.participant).value_or(None);
        reader.series_ = find(columns.series).value_or(None);
        const auto named = [&](const std::string& name) { return name.empty() ? None : find(name).value_or(Missing); };
        reader.trial_ = named(columns.trial);
        reader.condition_ = named(columns.condition);
        reader.correct_ = named(columns.correct);
        if (duplicate)
            return *duplicate;
        if (reader.rt_ == None)
            return InputError{1, 0, {}, "no column '" + columns.reactionTime + "' " + HeaderRead(header)};
        if (reader.participant_ == None && columns.participantNamed)
            return InputError{1, 0, {}, "no column '" + columns.participant + "'"};
        if (reader.series_ == None && columns.seriesNamed)
            return InputError{1, 0, {}, "no column '" + columns.series + "'"};
        for (const auto& [place, name] : {std::pair{reader.trial_, &columns.trial}, {reader.correct_, &columns.correct},
                                          {reader.condition_, &columns.condition}})
            if (place == Missing)
                return InputError{1, 0, {}, "no column '" + *name + "'"};
        return reader;
    }

    std::size_t TimeColumn() const { return rt_; }

    // One row; cell(i) is its field in column i.
    template <typename CellOf>
    std::optional<InputError> Add(std::size_t line, const CellOf& cell)
    {
        const auto fault = [&](std::size_t column, const std::string& name, std::string message) {
            return InputError{line, column + 1, name, std::move(message)};
        };
        std::string name = "1";
        if (participant_ != None) {
            name = cell(participant_).Key();
            if (name.empty())
                return fault(participant_, columns_.participant, "the participant is empty");
        }
        const Cell timeCell = cell(rt_);
        bool noTime = false;
        double time = 0;
        if (timeCell.number) {
            noTime = std::isnan(*timeCell.number);
            time = *timeCell.number;
        } else {
            const std::string_view text = Trim(timeCell.text);
            noTime = NoTime(text);
            const Number read = noTime ? Number{Number::Read, 0} : ReadNumber(text);
            if (read.outcome == Number::NotANumber)
                return fault(rt_, columns_.reactionTime, "'" + Excerpt(text) + "' is not a number");
            if (read.outcome == Number::OutOfRange)
                return fault(rt_, columns_.reactionTime, "'" + Excerpt(text) + "' lies beyond the range of a 64-bit real");
            time = read.value;
        }
        if (!noTime && (!std::isfinite(time) || time <= 0))
            return fault(rt_, columns_.reactionTime, "the reaction time " + Trimmed(timeCell) + " is not a positive number");

        std::string condition;
        if (condition_ != None) {
            condition = cell(condition_).Key();
            if (condition.empty())
                return fault(condition_, columns_.condition, "the condition is empty");
        }
        auto [place, added] = index_.try_emplace({name, condition}, data_.participants.size());
        const std::size_t at = place->second;
        if (added) {
            data_.participants.push_back({name, {}, {}, 0, condition});
            lastSeries_.emplace_back();
            state_.emplace_back();
            lastTrial_.push_back(0);
        }
        Participant& participant = data_.participants[at];
        const std::string seriesValue = series_ != None ? cell(series_).Key() : std::string();
        // The participant's row before this one was in another condition: a new series.
        const auto [last, first] = lastPlace_.try_emplace(name, at);
        const bool otherCondition = !first && last->second != at;
        last->second = at;
        if (added || otherCondition || seriesValue != lastSeries_[at]) {
            state_[at] = {};
            lastTrial_[at] = 0;
        }
        lastSeries_[at] = seriesValue;
        if (trial_ != None) {
            const Cell trialCell = cell(trial_);
            const auto trial = TrialNumber(trialCell);
            const std::string shown = Trimmed(trialCell);
            if (!trial)
                return fault(trial_, columns_.trial, "'" + shown + "' is not a trial number (1, 2, ... within each series)");
            if (*trial <= lastTrial_[at])
                return fault(trial_, columns_.trial,
                             "trial " + shown + " comes after trial " + std::to_string(lastTrial_[at]) + " of its series");
            // The level moves through every trial skipped, one transition each: a jump beyond any
            // session is a numbering fault, not trials to walk through.
            if (*trial - lastTrial_[at] > MostTrialsSkipped)
                return fault(trial_, columns_.trial,
                             "trial " + shown + " comes more than " + std::to_string(MostTrialsSkipped) + " trials after trial "
                                 + std::to_string(lastTrial_[at]) + " of its series");
            state_[at].Missing(participant, *trial - lastTrial_[at] - 1);
            lastTrial_[at] = *trial;
        }
        if (correct_ != None) {
            const auto correct = Correct(cell(correct_));
            if (!correct)
                return fault(correct_, columns_.correct, "'" + Trimmed(cell(correct_)) + "' is not 1 or 0 (true or false)");
            participant.errors = participant.errors.value_or(0) + (*correct == Response::Error ? 1 : 0);
        }
        if (noTime)
            state_[at].Missing(participant, 1);
        else
            state_[at].Time(participant, time);
        return std::nullopt;
    }

    // The participants read, or the fault of data without a time; line is the last one read.
    std::variant<ObservedData, InputError> Finish(std::size_t line) &&
    {
        for (Participant& participant : data_.participants)
            DropEmptyGaps(participant);
        if (std::none_of(data_.participants.begin(), data_.participants.end(),
                         [](const Participant& p) { return p.Reactions() > 0; }))
            return InputError{line, 0, {}, "no reaction times"};
        return std::move(data_);
    }

private:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);    // not there, nor needed
    static constexpr std::size_t Missing = static_cast<std::size_t>(-2); // named but not there

    enum class Response { Correct, Error, Unknown };

    explicit Interpreter(const Columns& columns) : columns_(columns) {}

    static std::string Trimmed(const Cell& cell) { return cell.number ? cell.Shown() : Excerpt(Trim(cell.text)); }

    static std::optional<std::uint64_t> TrialNumber(const Cell& cell)
    {
        if (cell.number) {
            const double n = *cell.number;
            if (!(n >= 1 && n <= 9007199254740992.0 && n == std::floor(n)))
                return std::nullopt;
            return static_cast<std::uint64_t>(n);
        }
        const std::string_view text = Trim(cell.text);
        std::uint64_t trial = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), trial);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || trial == 0)
            return std::nullopt;
        return trial;
    }

    static std::optional<Response> Correct(const Cell& cell)
    {
        if (cell.number) {
            const double n = *cell.number;
            if (std::isnan(n))
                return Response::Unknown;
            if (n == 0 || n == 1)
                return n == 1 ? Response::Correct : Response::Error;
            return std::nullopt;
        }
        const std::string_view text = Trim(cell.text);
        if (Is(text, "0") || Is(text, "false"))
            return Response::Error;
        if (Is(text, "1") || Is(text, "true"))
            return Response::Correct;
        if (NoTime(text))
            return Response::Unknown;
        return std::nullopt;
    }

    Columns columns_;
    std::size_t rt_ = None, participant_ = None, series_ = None, trial_ = None, condition_ = None, correct_ = None;
    ObservedData data_;
    std::map<std::pair<std::string, std::string>, std::size_t> index_; // participant and condition to its place
    std::map<std::string, std::size_t> lastPlace_; // per participant name, the place of its last row
    std::vector<std::string> lastSeries_;          // per participant, the series value of its last row
    std::vector<SeriesState> state_;               // per participant, where its current series stands
    std::vector<std::uint64_t> lastTrial_;         // per participant, the number of its series' last trial
};

} // namespace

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
    auto made = Interpreter::ForHeader(*header, columns);
    if (auto* error = std::get_if<InputError>(&made))
        return std::move(*error);
    Interpreter& reader = std::get<Interpreter>(made);

    std::size_t blankLine = 0; // the first empty line, allowed only at the end
    for (std::size_t next = lineNumber + 1; ReadRecord(in, line, lineNumber); next = lineNumber + 1) {
        const std::size_t recordLine = next; // where the record starts
        if (Trim(line).empty()) {
            if (!blankLine)
                blankLine = recordLine;
            continue;
        }
        if (blankLine)
            return InputError{blankLine, 0, {}, "an empty line among the data: a reaction time is missing"};
        // Read as part of a name, it would make a participant or series of its own.
        if (line.find("\xEF\xBB\xBF") != std::string::npos)
            return InputError{recordLine, 0, {}, "a byte-order mark among the data (files joined? only a file's start may have one)"};
        const auto fields = SplitFields(line);
        if (!fields)
            return InputError{recordLine, 0, {}, "a quote is not closed"};
        if (fields->size() != header->size()) {
            std::string message = std::to_string(fields->size()) + " fields where the header has "
                + std::to_string(header->size());
            if (fields->size() == header->size() + 1
                && (*fields)[reader.TimeColumn() + 1].find_first_not_of("0123456789 ") == std::string::npos)
                message += " (a decimal comma? numbers take '.', and ',' separates fields)";
            return InputError{recordLine, 0, {}, message};
        }
        if (auto error = reader.Add(recordLine, [&](std::size_t i) { return Cell{(*fields)[i], std::nullopt}; }))
            return std::move(*error);
    }
    return std::move(reader).Finish(lineNumber);
}

std::variant<ObservedData, InputError> ObservedDataFromColumns(const std::vector<ColumnValues>& table, const Columns& columns)
{
    const auto length = [](const ColumnValues& column) {
        return std::visit([](const auto& values) { return values.size(); }, column.values);
    };
    std::vector<std::string> header;
    for (const ColumnValues& column : table)
        header.push_back(column.name);
    const std::size_t rows = table.empty() ? 0 : length(table.front());
    for (std::size_t i = 0; i < table.size(); ++i)
        if (length(table[i]) != rows)
            return InputError{1, i + 1, table[i].name, "the columns differ in length"};
    auto made = Interpreter::ForHeader(header, columns);
    if (auto* error = std::get_if<InputError>(&made))
        return std::move(*error);
    Interpreter& reader = std::get<Interpreter>(made);
    for (std::size_t row = 0; row < rows; ++row) {
        const auto cell = [&](std::size_t i) {
            if (const auto* numbers = std::get_if<std::vector<double>>(&table[i].values))
                return Cell{{}, (*numbers)[row]};
            return Cell{std::get<std::vector<std::string>>(table[i].values)[row], std::nullopt};
        };
        if (auto error = reader.Add(row + 2, cell))
            return std::move(*error);
    }
    return std::move(reader).Finish(rows + 1);
}

} // namespace torvale::fit
