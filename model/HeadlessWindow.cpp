/*
 * Stands in for the real window, so that the simulation's own click handling can run without a
 * screen. RunClicks drives a Simulation against a window of its own, which gathers log lines,
 * points and notices through the callbacks, and hands that window to the caller after each
 * reaction. InhibitionPlot then flattens the gathered points into named rows.
 */
#include "HeadlessWindow.h"

#include "Failure.h"
#include "ParameterTable.h"
#include "Simulation.h"

namespace torvale {

std::string HeadlessWindow::ReadBox(EditBox box) const
{
    return std::string(ParameterTable[static_cast<std::size_t>(box)].initialText);
}

void HeadlessWindow::FocusBox(EditBox box)
{
    // Pairs names with notices: a name is added only while a notice lacks one, so the notice must
    // be shown before the focus moves.
    if (noticeNames.size() < notices.size())
        noticeNames.emplace_back(ParameterTable[static_cast<std::size_t>(box)].name);
}

void HeadlessWindow::ClearLog()
{
    log.clear();
    logSize_ = 0;
}

void HeadlessWindow::AppendLog(std::string_view line)
{
    // Each line counts one beyond its length, so even empty lines fill the log. The line that
    // passes the limit is counted but not kept.
    logSize_ += line.size() + 1;
    if (logSize_ > LogCapacity)
        Fail(failure_text::LogFull);
    log.emplace_back(line);
}

void HeadlessWindow::AddPoint(Series s, double x, double y)
{
    auto& points = series[s];
    auto at = points.end();
    // Searches from the end and stops at an equal x, so ties keep their order of arrival: 2 added
    // to 1, 3 goes between them, another 3 goes last.
    while (at != points.begin() && std::prev(at)->first > x)
        --at;
    points.insert(at, {x, y});
}

std::optional<ModelParameters> ReadParameters(const std::array<ParameterInput, 7>& inputs, HeadlessWindow& notices)
{
    ModelParameters p;
    p.a1 = 1; // what a freshly opened window holds, as the commands start from
    if (!ValidateParameters(inputs, notices, ".", p))
        return std::nullopt;
    return p;
}

bool RunClicks(const std::array<ParameterInput, 7>& inputs, std::int64_t reactions, std::uint32_t seed,
               const std::function<void(const HeadlessWindow&)>& look, HeadlessWindow& notices,
               const std::function<bool()>& stop)
{
    HeadlessWindow window;
    Simulation simulation(window);
    simulation.SetParameterInputs(inputs);
    simulation.FormCreate(seed);
    // An empty stop is allowed; a run that is stopped early still returns true.
    for (std::int64_t r = 0; r < reactions && !(stop && stop()); ++r) {
        simulation.ButtonBeginClick();
        // The window is local, so its notices are copied out before it goes; look is not called
        // for a refused click.
        if (!window.notices.empty()) {
            notices.notices = window.notices;
            notices.noticeNames = window.noticeNames;
            return false;
        }
        look(window);
    }
    return true;
}

std::vector<PlotPoint> InhibitionPlot(const HeadlessWindow& window)
{
    const std::pair<Series, const char*> shown[] = {{Series::Series1, "trajectory"},
                                                    {Series::Series5, "work ends"},
                                                    {Series::Series6, "decay ends"},
                                                    {Series::Series3, "reaction time"}};
    std::vector<PlotPoint> points;
    for (const auto& [series, name] : shown) {
        const auto found = window.series.find(series);
        if (found == window.series.end())
            continue;
        for (const auto& [x, y] : found->second)
            points.push_back({name, x, y});
    }
    return points;
}

} // namespace torvale
