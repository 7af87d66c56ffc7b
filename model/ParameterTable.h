#pragma once

#include "ModelParameters.h"
#include "WindowPort.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace torvale {

// One of the seven parameters: its name, the window's box for it, that box's initial text (the
// default of every front end), the message when its value is out of range, and where it is held.
struct ParameterInfo {
    std::string_view name;
    EditBox box;
    std::string_view initialText;
    std::string_view rangeMessage;
    double ModelParameters::*value;
};

// The parameters in their order, which is also the order of their checks and notices.
inline constexpr std::array<ParameterInfo, 7> ParameterTable{{
    {"A", EditBox::EditAcrit, "5", "A less then or equal to 0", &ModelParameters::A},
    {"a1", EditBox::EditA1, "1", "A1 less then or equal to 0", &ModelParameters::a1},
    {"a0", EditBox::EditA0, "1", "A0 less then or equal to 0", &ModelParameters::a0},
    {"c1", EditBox::EditC1, "0.5", "C1 less then or equal to 0", &ModelParameters::c1},
    {"c0", EditBox::EditC0, "0.5", "C0 less then or equal to 0", &ModelParameters::c0},
    {"M", EditBox::EditM, "10", "M less then or equal to 0", &ModelParameters::M},
    {"y0", EditBox::EditY0, "5", "Y0 between 0 and M", &ModelParameters::y0},
}};

// Where each parameter sits in the table, and in every array kept in its order. y0 is the one
// whose range is not "greater than 0" but "from 0 to M".
enum ParameterPlace : std::size_t { PlaceA, PlaceA1, PlaceA0, PlaceC1, PlaceC0, PlaceM, PlaceY0 };
static_assert(ParameterTable[PlaceA].name == "A" && ParameterTable[PlaceA1].name == "a1"
              && ParameterTable[PlaceA0].name == "a0" && ParameterTable[PlaceC1].name == "c1"
              && ParameterTable[PlaceC0].name == "c0" && ParameterTable[PlaceM].name == "M"
              && ParameterTable[PlaceY0].name == "y0");

// The place of a parameter name in the table; nothing for another name.
inline std::optional<std::size_t> ParameterIndex(std::string_view name)
{
    for (std::size_t i = 0; i < ParameterTable.size(); ++i)
        if (ParameterTable[i].name == name)
            return i;
    return std::nullopt;
}

// The initial texts of the boxes, in order.
inline std::array<std::string, 7> InitialTexts()
{
    std::array<std::string, 7> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = ParameterTable[i].initialText;
    return texts;
}

} // namespace torvale
