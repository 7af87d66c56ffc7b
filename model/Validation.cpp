#include "Validation.h"

#include "TextToReal.h"

#include <array>
#include <string>

namespace torvale {
namespace {

struct PositiveParameter {
    double ModelParameters::*value;
    EditBox box;
    std::string_view rangeMessage;
};

constexpr std::array<PositiveParameter, 6> PositiveParameters{{
    {&ModelParameters::A, EditBox::EditAcrit, "A less then or equal to 0"},
    {&ModelParameters::a1, EditBox::EditA1, "A1 less then or equal to 0"},
    {&ModelParameters::a0, EditBox::EditA0, "A0 less then or equal to 0"},
    {&ModelParameters::c1, EditBox::EditC1, "C1 less then or equal to 0"},
    {&ModelParameters::c0, EditBox::EditC0, "C0 less then or equal to 0"},
    {&ModelParameters::M, EditBox::EditM, "M less then or equal to 0"},
}};

class Checker {
public:
    Checker(ParameterBoxes& boxes, std::string_view separator) : boxes_(boxes), separator_(separator) {}

    // Converts the box's text into value; a text that does not convert leaves value alone.
    void Read(EditBox box, double& value)
    {
        const std::string text = boxes_.ReadBox(box);
        if (const auto converted = TextToReal(text, separator_))
            value = Store(*converted);
        else
            Reject(box, std::string(ConversionMessagePrefix) + text);
    }

    void Reject(EditBox box, std::string_view message)
    {
        boxes_.ShowNotice(message);
        boxes_.FocusBox(box);
        valid_ = false;
    }

    bool Valid() const { return valid_; }

private:
    ParameterBoxes& boxes_;
    std::string_view separator_;
    bool valid_ = true;
};

} // namespace

bool ValidateParameters(ParameterBoxes& boxes, std::string_view decimalSeparator, ModelParameters& params)
{
    Checker checker(boxes, decimalSeparator);
    for (const PositiveParameter& parameter : PositiveParameters) {
        double& value = params.*parameter.value;
        checker.Read(parameter.box, value);
        if (value <= 0)
            checker.Reject(parameter.box, parameter.rangeMessage);
    }
    checker.Read(EditBox::EditY0, params.y0);
    if (params.y0 < 0 || params.y0 > params.M)
        checker.Reject(EditBox::EditY0, "Y0 between 0 and M");
    return checker.Valid();
}

} // namespace torvale
