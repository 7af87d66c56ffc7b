#pragma once

#include <string>
#include <utility>

namespace torvale {

// How a run or a fit ended, with the reason in plain words: the one status that the libraries
// return and every front end reports (the command's message and exit status, the CSV's status,
// Python's and R's). Done is also the default: a result that nothing went wrong with.
class Outcome {
public:
    enum class Kind {
        Done,
        Refused,      // the input was refused before anything was done
        Failed,       // broke off
        Cancelled,    // stopped from outside
        OutputFailed, // the output could not take what was written: the run stopped there
    };

    Outcome() = default;
    static Outcome Refusal(std::string why) { return {Kind::Refused, std::move(why)}; }
    static Outcome Failure(std::string why) { return {Kind::Failed, std::move(why)}; }
    static Outcome Cancel() { return {Kind::Cancelled, {}}; }
    static Outcome LostOutput() { return {Kind::OutputFailed, {}}; }

    bool Ok() const { return kind_ == Kind::Done; }
    bool Refused() const { return kind_ == Kind::Refused; }
    bool Failed() const { return kind_ == Kind::Failed; }
    bool Cancelled() const { return kind_ == Kind::Cancelled; }
    bool OutputLost() const { return kind_ == Kind::OutputFailed; }
    // Why it was refused or failed; empty otherwise.
    const std::string& Why() const { return why_; }

private:
    Outcome(Kind kind, std::string why) : kind_(kind), why_(std::move(why)) {}

    Kind kind_ = Kind::Done;
    std::string why_;
};

} // namespace torvale
