// libFuzzer target: any bytes as a data file must be read or refused without a crash; what is
// read holds only finite positive times, and written out again reads back the same, so every row
// was counted once.
#include "ObservedData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Doubles every quote inside the text, so a"b becomes "a""b" and a name holding commas, quotes or
// line breaks stays one CSV field.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace torvale::fit;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto read = ReadObservedData(in, Columns{});
    const auto* observed = std::get_if<ObservedData>(&read);
    // A refusal is a proper outcome for arbitrary bytes; only data that was accepted is held to
    // the checks below.
    if (!observed)
        return 0;
    std::string text = "participant,series,reaction_time\n";
    std::size_t rows = 0;
    for (const Participant& participant : observed->participants) {
        // A participant without times would write no row below and so be missing from the second
        // reading.
        if (participant.series.empty() || participant.Reactions() == 0)
            std::abort();
        for (std::size_t s = 0; s < participant.series.size(); ++s)
            for (const double time : participant.series[s]) {
                if (!std::isfinite(time) || time <= 0)
                    std::abort();
                char number[32];
                // Seventeen significant digits bring any finite double back exactly, which lets
                // the series be compared for equality instead of within a tolerance.
                std::snprintf(number, sizeof number, "%.17g", time);
                // The series' position is written as its label, so the second reading has to group
                // the rows in this same order.
                text += Quoted(participant.name) + ',' + std::to_string(s) + ',' + number + '\n';
                ++rows;
            }
    }
    std::istringstream again(text);
    const auto reread = ReadObservedData(again, Columns{});
    const auto* same = std::get_if<ObservedData>(&reread);
    if (!same || same->participants.size() != observed->participants.size())
        std::abort();
    std::size_t reread_rows = 0;
    for (std::size_t i = 0; i < same->participants.size(); ++i) {
        // Participants are matched by position, so a changed order counts as a failure just as a
        // changed time does.
        if (same->participants[i].name != observed->participants[i].name
            || same->participants[i].series != observed->participants[i].series)
            std::abort();
        reread_rows += same->participants[i].Reactions();
    }
    // The series are equal by now, so this holds Reactions() to the number of times the loops
    // above walked over.
    if (reread_rows != rows)
        std::abort();
    return 0;
}
