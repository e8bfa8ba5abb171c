// frame_mapping.h - the window's end of an engine's frames: the named file mapping a frame line
// names (app/engine/engine_protocol.h), opened when the name changes, and the frame read out of it.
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
    ~FrameMapping() { release(); }
    FrameMapping(const FrameMapping&) = delete;
    FrameMapping& operator=(const FrameMapping&) = delete;

    // The frame of a frame line into `frame`: empty for a line without one ("-"); unchanged when
    // the section cannot be opened; false, with the problem, for a frame that does not fit in
    // its section (the engine is believed no further).
    bool take(const EngineLine& line, RgbaImage& frame, std::string& problem);

private:
    void release();
    std::string name_;
    HANDLE section_ = nullptr;
    const void* view_ = nullptr;
    std::size_t bytes_ = 0;  // the mapped view's size: no frame is read past it
};

}  // namespace panelhost
