/*
 * Carries out the window's commands: it validates the parameters, runs one reaction through
 * SeriesEngine and plots the outcome. A trial passes its results through state_, which the button
 * handler reads once RunTrial returns true. ReactionNumber links the trials of a series: at 1 a
 * reaction starts from y0, afterwards from the carry of the one before. FormCreate has to run
 * first, as it seeds the generator and sets that number to 1.
 */
#include "Simulation.h"

#include "LogLine.h"
#include "SeriesEngine.h"
#include "TextToReal.h"
#include "TrialKernel.h"
#include "Validation.h"

namespace torvale {
namespace {

// Sends the trial's points to the charts and its log lines to the log box.
class WindowObserver {
public:
    WindowObserver(WindowPort& window, TrialState& state, std::string_view separator)
        : window_(window), state_(state), separator_(separator)
    {
    }

    void Point(Series series, double x, double y) { window_.AddPoint(series, x, y); }
    void WorkLine(const TrialState& s) { Log(s); }
    void DecayLine(const TrialState& s) { Log(s); }

private:
    void Log(const TrialState& s)
    {
        // The observer receives the state as const, so the line is stored through its own
        // reference, where it stays readable after the trial.
        state_.LogLine = ComposeLogLine(s, separator_);
        window_.AppendLog(state_.LogLine);
    }

    WindowPort& window_;
    TrialState& state_;
    std::string_view separator_;
};

} // namespace

void Simulation::FormCreate(std::uint32_t seed)
{
    generator_.Seed(seed);
    const std::string a1Text = window_.ReadBox(EditBox::EditA1);
    if (const auto a1 = TextToReal(a1Text, decimalSeparator_))
        params_.a1 = Store(*a1);
    else
        Fail(std::string(ConversionMessagePrefix) + a1Text);
    window_.SetLogSwitch(window_.LogVisible());
    state_.ReactionNumber = 1;
}

void Simulation::ButtonBeginClick()
{
    window_.ClearSeries(Series::Series3);
    window_.ClearSeries(Series::Series5);
    window_.ClearSeries(Series::Series6);
    // A rejected trial leaves ReactionNumber as it was, so the next accepted one takes the same
    // place on the charts.
    if (!RunTrial())
        return;
    window_.AddPoint(Series::Series2, state_.ReactionNumber, state_.Subtotal);
    window_.AddPoint(Series::Series3, state_.Subtotal, 0.0);
    window_.AddPoint(Series::Series4, state_.ReactionNumber, state_.StationaryMean);
    ++state_.ReactionNumber;
}

void Simulation::BitBtn1Click()
{
    // Back at 1, the next trial starts from y0 and ignores YCarry.
    state_.ReactionNumber = 1;
    window_.ClearSeries(Series::Series2);
    window_.ClearSeries(Series::Series4);
}

void Simulation::CheckBox1Click(bool checked)
{
    window_.SetLogVisible(checked);
}

bool Simulation::ValidateParameters()
{
    if (inputs_)
        return torvale::ValidateParameters(*inputs_, window_, decimalSeparator_, params_);
    return torvale::ValidateParameters(window_, decimalSeparator_, params_);
}

bool Simulation::RunTrial()
{
    window_.ClearLog();
    window_.ClearSeries(Series::Series1);
    window_.ClearSeries(Series::Series5);
    window_.ClearSeries(Series::Series6);
    if (!ValidateParameters())
        return false;

    // Doubled in the wider type and stored only then, so this fails when twice the mean leaves the
    // 64-bit range, even if the mean itself fits. With A = 100 and a1 = a0 the mean is 200 and the
    // axis ends at 400.
    state_.RtAxisMax = Store(2 * StationaryMeanExtended(params_));
    window_.SetAxisRange(Axis::InhibitionLeft, 0.0, params_.M);
    window_.SetAxisRange(Axis::ReactionNumberBottom, 0.0, 50.0);
    window_.SetAxisRange(Axis::ReactionTimeLeft, 0.0, state_.RtAxisMax);
    state_.StationaryMean = StationaryMean(params_);

    WindowObserver observer(window_, state_, decimalSeparator_);
    // Bound by reference, so draws advance generator_ itself and the next trial continues its
    // sequence.
    VariateSource& variates = variates_ ? *variates_ : generator_;
    // The one engine and its one pass limit: a runaway reaction ends with a message, log box or not.
    SeriesEngine(params_).RunReaction(state_, variates, observer);
    return true;
}

} // namespace torvale
