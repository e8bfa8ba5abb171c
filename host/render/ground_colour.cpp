// ground_colour.cpp - the --panel value: "#RRGGBB" or "transparent".
#include "render/render.h"

namespace panelhost {

namespace {

// Turns a ground setting into a colour, reading hex digits in pairs, and reports failure through
// the returned text, where empty means success.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// On an error `out` keeps its old value, since it is assigned only after all three pairs have
// parsed.
std::string render_parse_ground(const std::string& text, GroundColour& out)
{
    if (text == "transparent") {
        out = GroundColour{.transparent = true, .rgb = {0, 0, 0}};
        return "";
    }
    const std::string expected = "expected '#RRGGBB', six hex digits, or 'transparent'";
    if (text.size() != 7 || text[0] != '#') return expected;
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hex_digit(text[1 + 2 * i]), low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return expected;
        // For "#5A6470" the first pair gives 5 * 16 + 10 = 90.
        channel[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    out = GroundColour{.transparent = false, .rgb = {channel[0], channel[1], channel[2]}};
    return "";
}

}  // namespace panelhost
