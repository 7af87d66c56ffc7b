#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvale {

enum class EditBox { EditAcrit, EditA1, EditA0, EditC1, EditC0, EditM, EditY0 };

// Series1, 3, 5, 6 belong to the Inhibition Plot, Series2 and 4 to the Reaction Time Plot.
enum class Series { Series1, Series2, Series3, Series4, Series5, Series6 };

enum class Axis {
    InhibitionLeft,       // Inhibition Plot, y
    ReactionNumberBottom, // Reaction Time Plot, x
    ReactionTimeLeft,     // Reaction Time Plot, y
};

// The parameter boxes and the notices about them.
class ParameterBoxes {
public:
    virtual ~ParameterBoxes() = default;
    virtual std::string ReadBox(EditBox box) const = 0;
    // Moves the keyboard focus to the box and selects its whole text.
    virtual void FocusBox(EditBox box) = 0;
    // Modal; returns when the user has closed it.
    virtual void ShowNotice(std::string_view text) = 0;
};

// Characters the log box holds, line breaks included: room for some five thousand passes of a
// trial, and what ends a runaway one.
inline constexpr std::size_t LogCapacity = std::size_t{1} << 20;

class LogBox {
public:
    virtual ~LogBox() = default;
    virtual void ClearLog() = 0;
    // Throws Failure with failure_text::LogFull when the log cannot take the line.
    virtual void AppendLog(std::string_view line) = 0;
    virtual bool LogVisible() const = 0;
    virtual void SetLogVisible(bool visible) = 0;
    // Checks or unchecks the log switch; a change of state runs its click handler.
    virtual void SetLogSwitch(bool checked) = 0;
};

class Charts {
public:
    virtual ~Charts() = default;
    virtual void ClearSeries(Series series) = 0;
    // Placed after every point with an equal or smaller x.
    virtual void AddPoint(Series series, double x, double y) = 0;
    // One call for both ends, so the range is never checked half-set.
    virtual void SetAxisRange(Axis axis, double minimum, double maximum) = 0;
};

// Everything the simulation needs of the window.
class WindowPort : public ParameterBoxes, public LogBox, public Charts {};

} // namespace torvale
