/*
 * Checks the seven model parameters and writes them straight into the caller's ModelParameters.
 * Both ValidateParameters overloads run the same Check loop over a fresh Checker and differ only
 * in the read callback, which takes input from the boxes or from an array. A fault shows a notice
 * and the loop carries on, so one call can report several.
 */
#include "Validation.h"

#include "ParameterTable.h"
#include "TextToReal.h"

#include <array>
#include <cmath>
#include <string>

namespace torvale {
namespace {

std::string NonFiniteText(double x)
{
    return std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
}

class Checker {
public:
    Checker(ParameterBoxes& boxes, std::string_view separator) : boxes_(boxes), separator_(separator) {}

    // Converts the box's text into value; a text that does not convert leaves value alone.
    void Read(EditBox box, double& value) { Read(box, boxes_.ReadBox(box), value); }

    void Read(EditBox box, const ParameterInput& input, double& value)
    {
        if (const auto* number = std::get_if<double>(&input)) {
            if (std::isfinite(*number))
                value = *number;
            else
                Reject(box, std::string(ConversionMessagePrefix) + NonFiniteText(*number));
            return;
        }
        const std::string& text = std::get<std::string>(input);
        if (const auto converted = TextToReal(text, separator_))
            value = Store(*converted);
        else
            Reject(box, std::string(ConversionMessagePrefix) + text);
    }

    void Reject(EditBox box, std::string_view message)
    {
        boxes_.ShowNotice(message);
        // The notice is modal, so the focus moves once it is closed; after several faults it rests
        // on the last box refused.
        boxes_.FocusBox(box);
        valid_ = false;
    }

    bool Valid() const { return valid_; }

private:
    ParameterBoxes& boxes_;
    std::string_view separator_;
    bool valid_ = true;
};

// read(box, value) converts the box's input into value.
template <class Read>
bool Check(Checker& checker, ModelParameters& params, Read read)
{
    // In the table's order; y0 last, against the M of the same call.
    for (const ParameterInfo& parameter : ParameterTable) {
        // A failed read leaves the earlier value here, and the range test still runs on it, so one
        // box can raise two notices.
        double& value = params.*parameter.value;
        read(parameter.box, value);
        // Zero passes for y0 alone; with M at 10, y0 = 10 passes and 10.5 is refused.
        const bool inRange = &parameter == &ParameterTable[PlaceY0] ? value >= 0 && value <= params.M : value > 0;
        if (!inRange)
            checker.Reject(parameter.box, parameter.rangeMessage);
    }
    // On false, params may already hold values refused for their range.
    return checker.Valid();
}

} // namespace

bool ValidateParameters(ParameterBoxes& boxes, std::string_view decimalSeparator, ModelParameters& params)
{
    Checker checker(boxes, decimalSeparator);
    return Check(checker, params, [&](EditBox box, double& value) { checker.Read(box, value); });
}

bool ValidateParameters(const std::array<ParameterInput, 7>& inputs, ParameterBoxes& notices,
                        std::string_view decimalSeparator, ModelParameters& params)
{
    Checker checker(notices, decimalSeparator);
    return Check(checker, params, [&](EditBox box, double& value) {
        // The enumerator's number is the index, so inputs must follow EditBox order, EditAcrit at
        // 0 to EditY0 at 6.
        checker.Read(box, inputs[static_cast<std::size_t>(box)], value);
    });
}

} // namespace torvale
