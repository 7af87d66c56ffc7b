/*
 * Builds one log line from a trial's state, with the reals written using the caller's decimal
 * separator.
 */
#include "LogLine.h"

#include "NumberFormat.h"

namespace torvale {

std::string ComposeLogLine(const TrialState& s, std::string_view sep)
{
    // One flag picks both the label and the value, so a WTerm is never printed under DTerm's name.
    const bool work = s.K == WorkPhase;
    std::string line;
    line.reserve(112);
    line += "N=";
    line += FormatInt6(s.N);
    line += " K=";
    line += FormatInt6(s.K);
    line += " Y-Begin=";
    line += FormatFixed(s.YBegin, sep);
    line += " Y-End=";
    line += FormatFixed(s.YEnd, sep);
    line += work ? " WTerm=" : " DTerm=";
    line += FormatFixed(work ? s.WTerm : s.DTerm, sep);
    line += " Subtotal=";
    line += FormatFixed(s.Subtotal, sep);
    line += " YValue=";
    line += FormatFixed(s.YValue, sep);
    line += " asom=";
    line += FormatFixed(s.asom, sep);
    return line;
}

} // namespace torvale
