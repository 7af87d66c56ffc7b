#pragma once

#include "ModelParameters.h"
#include "TrialState.h"
#include "Uniform.h"
#include "Validation.h"
#include "WindowPort.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace torvale {

// The state behind the window and the commands its handlers run. Every command may throw
// Failure; what it changed before the failure stays changed.
class Simulation {
public:
    explicit Simulation(WindowPort& window) : window_(window) {}

    // Once, when the window is created.
    void FormCreate(std::uint32_t seed);
    // "Start Reaction Time": simulates one reaction and plots its reaction time.
    void ButtonBeginClick();
    // "Begin new RT series".
    void BitBtn1Click();
    // "Memo on/off".
    void CheckBox1Click(bool checked);

    bool ValidateParameters();
    // Returns false when the parameters were rejected and nothing was simulated.
    bool RunTrial();

    void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
    // Parameters from these inputs instead of the boxes, with the same checks and notices.
    void SetParameterInputs(std::optional<std::array<ParameterInput, 7>> inputs) { inputs_ = std::move(inputs); }

    Lcg32& Generator() { return generator_; }
    // Draws from source instead of the generator; nullptr goes back to the generator.
    void SetVariateSource(VariateSource* source) { variates_ = source; }

    const ModelParameters& Parameters() const { return params_; }
    const TrialState& State() const { return state_; }

private:
    WindowPort& window_;
    ModelParameters params_;
    TrialState state_;
    Lcg32 generator_;
    VariateSource* variates_ = nullptr;
    std::string decimalSeparator_ = ".";
    std::optional<std::array<ParameterInput, 7>> inputs_;
};

} // namespace torvale
