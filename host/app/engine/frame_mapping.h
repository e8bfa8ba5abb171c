// frame_mapping.h - the parent's end of an engine's frames: the named file mappings its frame
// lines name (app/engine/engine_protocol.h: the engine takes engine_frame_sections of them in
// turn), each opened when first named and kept while the engine uses it, and the frame read out
// of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "app/engine/engine_protocol.h"
#include "render/render.h"

namespace panelhost {

class FrameMapping {
public:
    FrameMapping() = default;
    ~FrameMapping();
    FrameMapping(const FrameMapping&) = delete;
    FrameMapping& operator=(const FrameMapping&) = delete;

    // The frame of a frame line into `frame`: empty for a line without one ("-"); false, with the
    // problem, for a section that cannot be opened or a frame that does not fit in its section
    // (the engine is believed no further; `frame` is left empty, not as the last frame).
    bool take(const EngineLine& line, RgbaImage& frame, std::string& problem);

private:
    struct Section {
        std::string name;
        HANDLE handle = nullptr;
        const void* view = nullptr;
        std::size_t bytes = 0;  // the mapped view's size: no frame is read past it
    };
    static void release(Section& s);
    // The engine's sections and one more: a section renamed for a larger frame pushes out the
    // one opened longest ago.
    Section sections_[engine_frame_sections + 1];
    int oldest_ = 0;
};

}  // namespace panelhost
