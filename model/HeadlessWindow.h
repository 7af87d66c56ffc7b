#pragma once

#include "ModelParameters.h"
#include "Validation.h"
#include "WindowPort.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvale {

// A window without a screen, for the bindings: it holds the charts' points and the log as the
// window shows them, and collects the notices of refused parameters with the box of each.
class HeadlessWindow : public WindowPort {
public:
    std::vector<std::string> notices;
    std::vector<std::string> noticeNames; // the parameter each notice moved the focus to
    std::vector<std::string> log;
    std::map<Series, std::vector<std::pair<double, double>>> series;

    std::string ReadBox(EditBox box) const override;
    void FocusBox(EditBox box) override;
    void ShowNotice(std::string_view text) override { notices.emplace_back(text); }
    void ClearLog() override;
    // Fails with the log-full failure past the log box's mebibyte: what ends a runaway reaction.
    void AppendLog(std::string_view line) override;
    bool LogVisible() const override { return true; }
    void SetLogVisible(bool) override {}
    void SetLogSwitch(bool) override {}
    void ClearSeries(Series s) override { series[s].clear(); }
    // Kept in the order of x, as the chart draws them.
    void AddPoint(Series s, double x, double y) override;
    void SetAxisRange(Axis, double, double) override {}

private:
    std::size_t logSize_ = 0;
};

// The parameters as a freshly opened window reads them from these inputs, through its checks;
// nothing where it refuses them, its notices then in `notices`.
std::optional<ModelParameters> ReadParameters(const std::array<ParameterInput, 7>& inputs, HeadlessWindow& notices);

// The window's reactions, one Start click each, from a fresh window seeded with seed and its
// parameters from inputs; after each, look(window) sees what the window shows. Parameters the
// window refuses leave nothing run and the window's notices in `notices`: false then.
// Failures of the simulation are thrown (Failure).
bool RunClicks(const std::array<ParameterInput, 7>& inputs, std::int64_t reactions, std::uint32_t seed,
               const std::function<void(const HeadlessWindow&)>& look, HeadlessWindow& notices,
               const std::function<bool()>& stop = {});

// The points of the Inhibition Plot as the window shows them after a reaction: the level over
// time ("trajectory"), the phase markers on the time axis ("work ends", "decay ends") and the
// reaction time ("reaction time").
struct PlotPoint {
    const char* element;
    double x;
    double y;
};
std::vector<PlotPoint> InhibitionPlot(const HeadlessWindow& window);

} // namespace torvale
