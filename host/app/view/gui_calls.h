// gui_calls.h - the window calls of `view` (USER32, GDI32, COMCTL32), bound at run time, once,
// when a window is about to open, so that panelhost.exe imports only KERNEL32 and msvcrt and
// every other panelhost process (each check, values, render and their children) starts without
// the window DLLs (under Wine, USER32 alone more than doubles a process's start).
//
//   std::string problem;
//   if (!bind_gui(problem)) { print "panelhost: FILE: cannot open a window (" + problem + ")"; exit 1 }
//   gui().ShowWindow(window, SW_SHOW);
//
// The table below is every window call the view makes, one line each, grouped by DLL; a call
// that is not in it does not compile as gui().Name. bind_gui() loads the three DLLs and looks up
// every call; when a DLL does not load or lacks a call, it binds nothing and says which. Calling
// gui().Name before bind_gui() succeeded is a bug (a null call): only the windows, after
// binding, use them. The types are the declarations of <windows.h> and <commctrl.h> themselves.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace panelhost::view {

// X(DLL, CALL): the DLL is one of GuiDll below. GetWindowLongPtrA and SetWindowLongPtrA are
// GetWindowLongA and SetWindowLongA in a 32-bit program (<windows.h> says so with a macro).
#define PANELHOST_GUI_CALLS(X)                \
    X(user32, AdjustWindowRectEx)             \
    X(user32, AppendMenuA)                    \
    X(user32, BeginPaint)                     \
    X(user32, ClientToScreen)                 \
    X(user32, CreateAcceleratorTableA)        \
    X(user32, CreateMenu)                     \
    X(user32, CreatePopupMenu)                \
    X(user32, CreateWindowExA)                \
    X(user32, DefWindowProcA)                 \
    X(user32, DestroyWindow)                  \
    X(user32, DispatchMessageA)               \
    X(user32, DrawTextA)                      \
    X(user32, EndPaint)                       \
    X(user32, FillRect)                       \
    X(user32, GetClientRect)                  \
    X(user32, GetDC)                          \
    X(user32, GetFocus)                       \
    X(user32, GetWindowLongA)                 \
    X(user32, GetWindowRect)                  \
    X(user32, GetWindowTextA)                 \
    X(user32, InflateRect)                    \
    X(user32, InvalidateRect)                 \
    X(user32, IsDialogMessageA)               \
    X(user32, LoadCursorA)                    \
    X(user32, MessageBoxA)                    \
    X(user32, MoveWindow)                     \
    X(user32, MsgWaitForMultipleObjectsEx)    \
    X(user32, PeekMessageA)                   \
    X(user32, PostMessageA)                   \
    X(user32, PostQuitMessage)                \
    X(user32, RegisterClassExA)               \
    X(user32, ReleaseDC)                      \
    X(user32, SendMessageA)                   \
    X(user32, SetFocus)                       \
    X(user32, SetWindowLongA)                 \
    X(user32, SetWindowPos)                   \
    X(user32, SetWindowTextA)                 \
    X(user32, ShowWindow)                     \
    X(user32, TranslateAcceleratorA)          \
    X(user32, TranslateMessage)               \
    X(user32, UpdateWindow)                   \
    X(gdi32, BitBlt)                          \
    X(gdi32, CreateCompatibleDC)              \
    X(gdi32, CreateDIBSection)                \
    X(gdi32, CreateFontA)                     \
    X(gdi32, CreateSolidBrush)                \
    X(gdi32, DeleteDC)                        \
    X(gdi32, DeleteObject)                    \
    X(gdi32, GdiFlush)                        \
    X(gdi32, GetStockObject)                  \
    X(gdi32, SelectObject)                    \
    X(gdi32, SetBkMode)                       \
    X(gdi32, SetDIBitsToDevice)               \
    X(gdi32, SetTextColor)                    \
    X(comctl32, InitCommonControlsEx)

// The DLLs of the table, in the order they are loaded.
enum class GuiDll { user32, gdi32, comctl32, count };
inline constexpr const char* gui_dll_names[static_cast<int>(GuiDll::count)] = {"USER32.dll", "GDI32.dll", "COMCTL32.dll"};

// One pointer per call of the table, typed as the SDK declares the call.
struct GuiCalls {
#define PANELHOST_GUI_CALL_POINTER(dll, name) decltype(&::name) name = nullptr;
    PANELHOST_GUI_CALLS(PANELHOST_GUI_CALL_POINTER)
#undef PANELHOST_GUI_CALL_POINTER
};

// Binds every call of the table (once; later calls return the first answer). false, with
// `problem` saying which DLL did not load (and why) or which call it lacks, when one cannot be
// bound; then nothing is bound.
bool bind_gui(std::string& problem);

// The bound calls (all null until bind_gui() succeeded).
const GuiCalls& gui();

// One call out of one DLL: the step bind_gui() takes for each line of the table. `dll` is
// loaded (LoadLibraryA) unless `module` already holds it. false, with `problem` ("cannot load
// USER32.dll: ..." or "USER32.dll has no call CreateWindowExA"), when it cannot be had.
bool bind_gui_call(const char* dll, HMODULE& module, const char* name, FARPROC& call, std::string& problem);

}  // namespace panelhost::view
