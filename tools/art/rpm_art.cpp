// rpm_art - draws the engine speed indicator's dial and needles (work in progress).
#include "art_canvas.h"
#include "art_generator.h"
#include "art_quantise.h"

namespace {
std::vector<ArtOutput> draw(const ArtFonts&)
{
    ArtCanvas dial(283, 284);
    art_fill_disc(dial, {141, 141}, 141.5, art_solid({33, 35, 41}));
    return {{"rpm_dial.bmp", art_quantise_adaptive(dial)}};
}
}  // namespace

int main(int argc, char** argv)
{
    return art_generator_main(argc, argv, {"rpm_art", {"DejaVuSans.ttf"}, draw, nullptr});
}
