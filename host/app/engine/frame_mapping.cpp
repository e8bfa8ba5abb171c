// frame_mapping.cpp - frames read out of an engine's file mapping (frame_mapping.h).
#include "app/engine/frame_mapping.h"

#include "base/text.h"

namespace panelhost {

void FrameMapping::release()
{
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
    view_ = nullptr;
    section_ = nullptr;
    bytes_ = 0;
    name_.clear();
}

bool FrameMapping::take(const EngineLine& f, RgbaImage& frame, std::string& problem)
{
    if (f.section == "-") {
        frame = RgbaImage{};
        return true;
    }
    if (f.section != name_) {
        release();
        section_ = OpenFileMappingA(FILE_MAP_READ, FALSE, f.section.c_str());
        view_ = section_ ? MapViewOfFile(section_, FILE_MAP_READ, 0, 0, 0) : nullptr;
        name_ = view_ ? f.section : "";
        MEMORY_BASIC_INFORMATION region{};
        if (view_ && VirtualQuery(view_, &region, sizeof region)) bytes_ = region.RegionSize;
    }
    if (!view_) {  // else the last frame would stand as this one
        frame = RgbaImage{};
        problem = "the module's child process announced a frame in a mapping that cannot be opened (" +
                  escape_text(f.section) + ")";
        return false;
    }
    if (!read_frame_pixels(view_, bytes_, f.width, f.height, frame, problem)) {
        frame = RgbaImage{};
        return false;
    }
    return true;
}

}  // namespace panelhost
