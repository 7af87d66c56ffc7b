/*
 * Stands in for the window and the random source in tests, so that results can be checked without
 * a screen. RecordingWindow keeps what arrives through the WindowPort calls in public members that
 * tests preset and inspect; ScriptedVariates replays a fixed list.
 */
#pragma once

#include "Failure.h"
#include "Uniform.h"
#include "WindowPort.h"

#include <array>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torvale::testing {

struct Point {
    double x;
    double y;
};

// A window that holds what the simulation shows and records notices and focus moves.
class RecordingWindow : public WindowPort {
public:
    // Indexed by the numeric value of EditBox, so the order must follow that enum.
    std::array<std::string, 7> boxes{"5", "1", "1", "0.5", "0.5", "10", "5"};
    std::vector<std::string> notices;
    std::vector<EditBox> focusMoves;
    std::vector<std::string> log{"MemoData"};
    std::size_t logCapacity = static_cast<std::size_t>(-1); // characters, line breaks included
    bool logVisible = true;
    bool logSwitch = false;
    std::map<Series, std::vector<Point>> series;
    std::map<Axis, std::pair<double, double>> axes;

    void SetBox(EditBox box, std::string text) { boxes[static_cast<std::size_t>(box)] = std::move(text); }

    std::string ReadBox(EditBox box) const override { return boxes[static_cast<std::size_t>(box)]; }
    void FocusBox(EditBox box) override { focusMoves.push_back(box); }
    void ShowNotice(std::string_view text) override { notices.emplace_back(text); }

    void ClearLog() override
    {
        log.clear();
        logSize_ = 0;
    }
    void AppendLog(std::string_view line) override
    {
        // Each line costs its length plus one: with a capacity of 10, two lines of four characters
        // fit and a third fails.
        if (logSize_ + line.size() + 1 > logCapacity)
            Fail(failure_text::LogFull);
        logSize_ += line.size() + 1;
        log.emplace_back(line);
    }
    bool LogVisible() const override { return logVisible; }
    void SetLogVisible(bool visible) override { logVisible = visible; }
    void SetLogSwitch(bool checked) override { logSwitch = checked; }

    void ClearSeries(Series s) override { series[s].clear(); }
    void AddPoint(Series s, double x, double y) override
    {
        auto& points = series[s];
        auto at = points.end();
        // Walks back from the end past larger x only, so points stay sorted and equal x keep their
        // order of arrival; 2 goes between 1 and 3.
        while (at != points.begin() && std::prev(at)->x > x)
            --at;
        points.insert(at, Point{x, y});
    }
    void SetAxisRange(Axis axis, double minimum, double maximum) override { axes[axis] = {minimum, maximum}; }

    // Not const, because series[s] creates an empty entry for a series not drawn yet.
    const std::vector<Point>& Points(Series s) { return series[s]; }

private:
    std::size_t logSize_ = 0;
};

// Variates given in advance, repeated from the start when they run out.
class ScriptedVariates : public VariateSource {
public:
    explicit ScriptedVariates(std::vector<double> values) : values_(std::move(values)) {}
    double NextVariate() override
    {
        // With three values the fourth draw gives the first again. The list must not be empty, as
        // the modulus would be zero.
        const double u = values_[next_ % values_.size()];
        ++next_;
        return u;
    }
    std::size_t Drawn() const { return next_; }

private:
    std::vector<double> values_;
    std::size_t next_ = 0;
};

} // namespace torvale::testing
