// frame_mapping.cpp - frames read out of an engine's file mappings (frame_mapping.h).
#include "app/engine/frame_mapping.h"

#include "base/text.h"

namespace panelhost {

FrameMapping::~FrameMapping()
{
    for (Section& s : sections_) release(s);
}

// Leaves the slot as newly constructed, so a second call does nothing and take() can no longer
// match it.
void FrameMapping::release(Section& s)
{
    if (s.view) UnmapViewOfFile(s.view);
    if (s.handle) CloseHandle(s.handle);
    s = Section{};
}

bool FrameMapping::take(const EngineLine& f, RgbaImage& frame, std::string& problem)
{
    if (f.section == "-") {
        frame = RgbaImage{};
        return true;
    }
    Section* found = nullptr;
    for (Section& s : sections_)
        if (s.view && s.name == f.section) found = &s;
    if (!found) {
        Section& s = sections_[oldest_];
        // Moves on even if the opening below fails, so slots are reused strictly in turn, the last
        // followed by slot 0.
        oldest_ = (oldest_ + 1) % static_cast<int>(std::size(sections_));
        release(s);
        s.handle = OpenFileMappingA(FILE_MAP_READ, FALSE, f.section.c_str());
        s.view = s.handle ? MapViewOfFile(s.handle, FILE_MAP_READ, 0, 0, 0) : nullptr;
        MEMORY_BASIC_INFORMATION region{};
        // The whole section is mapped without knowing its length, so the size comes from the
        // system in whole pages: with 4096-byte pages, 10000 bytes of pixels give 12288. If the
        // query fails, bytes stays 0.
        if (s.view && VirtualQuery(s.view, &region, sizeof region)) s.bytes = region.RegionSize;
        if (!s.view) {  // else the last frame would stand as this one
            release(s);
            frame = RgbaImage{};
            problem = "the module's child process announced a frame in a mapping that cannot be opened (" +
                      escape_text(f.section) + ")";
            return false;
        }
        // Set only once the view exists, so a name that failed to open is tried afresh when next
        // announced.
        s.name = f.section;
        found = &s;
    }
    if (!read_frame_pixels(found->view, found->bytes, f.width, f.height, frame, problem)) {
        frame = RgbaImage{};
        return false;
    }
    return true;
}

}  // namespace panelhost
