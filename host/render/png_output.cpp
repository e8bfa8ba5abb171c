// png_output.cpp - a rendered image as one PNG file (png_writer.h does the encoding).
#include "render/render.h"

#include "base/output_file.h"
#include "render/png_writer.h"

namespace panelhost {

std::vector<std::uint8_t> render_encode_png(const RgbaImage& image, bool with_alpha)
{
    return png_file(png_compress(image, with_alpha));
}

std::string render_write_png(const std::string& path, const RgbaImage& image, bool with_alpha)
{
    const std::vector<std::uint8_t> png = render_encode_png(image, with_alpha);
    if (png.empty()) return path + ": cannot encode an empty image as PNG";
    const std::string problem = write_whole_file(path, png.data(), png.size());
    return problem.empty() ? "" : path + ": " + problem;
}

}  // namespace panelhost
