// gui_calls.cpp - the view's window calls bound out of their DLLs (gui_calls.h).
#include "app/view/gui_calls.h"

#include "base/wide.h"

namespace panelhost::view {

namespace {

// Holds the table of window calls that gui() returns. bind_gui() fills a local table through
// bind_all(), which expands the call list into slots and resolves each with bind_gui_call(), and
// copies it here only when every call was found. A failure therefore leaves these pointers null.
GuiCalls bound_calls;

// Every line of the table as the binder walks it: its DLL, its name and where its pointer goes.
struct GuiCallSlot {
    GuiDll dll;
    const char* name;
    FARPROC* slot;
};

template <class Pointer>
FARPROC* slot_of(Pointer& pointer)
{
    // The cast writes a FARPROC through a differently typed pointer, so both must have the same
    // size.
    static_assert(sizeof(Pointer) == sizeof(FARPROC));
    return reinterpret_cast<FARPROC*>(&pointer);
}

bool bind_all(GuiCalls& calls, std::string& problem)
{
    const GuiCallSlot slots[] = {
#define PANELHOST_GUI_CALL_SLOT(dll, name) {GuiDll::dll, #name, slot_of(calls.name)},
        PANELHOST_GUI_CALLS(PANELHOST_GUI_CALL_SLOT)
#undef PANELHOST_GUI_CALL_SLOT
    };
    // One handle per DLL, shared by its slots: the first slot loads it and later ones reuse it.
    HMODULE modules[static_cast<int>(GuiDll::count)] = {};
    for (const GuiCallSlot& s : slots)
        if (!bind_gui_call(gui_dll_names[static_cast<int>(s.dll)], modules[static_cast<int>(s.dll)], s.name, *s.slot, problem))
            return false;
    return true;
}

}  // namespace

bool bind_gui_call(const char* dll, HMODULE& module, const char* name, FARPROC& call, std::string& problem)
{
    if (!module) module = LoadLibraryA(dll);
    if (!module) {
        problem = std::string("cannot load ") + dll + ": " + windows_error_text(GetLastError());
        return false;
    }
    call = GetProcAddress(module, name);
    if (!call) {
        problem = std::string(dll) + " has no call " + name;
        return false;
    }
    return true;
}

bool bind_gui(std::string& problem)
{
    // A failed attempt is remembered as well and not repeated. The statics have no lock around
    // them.
    static bool tried = false, bound = false;
    static std::string first_problem;
    if (!tried) {
        tried = true;
        GuiCalls calls;
        bound = bind_all(calls, first_problem);
        if (bound) bound_calls = calls;
    }
    problem = first_problem;
    return bound;
}

const GuiCalls& gui() { return bound_calls; }

}  // namespace panelhost::view
