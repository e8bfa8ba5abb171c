// view_shell.cpp - the view window's Win32 plumbing (view_shell.h).
#include "app/view/view_shell.h"

#include <cstdio>

#include "app/view/gui_calls.h"
#include "base/text.h"

namespace panelhost::view {

// A popup is made at the first entry of a run and attached to the bar at its last. A menu name
// that came back later in the table would therefore get a second popup of the same title.
HMENU build_menu(const std::vector<MenuEntry>& entries, HACCEL& accelerators)
{
    HMENU bar = gui().CreateMenu(), popup = nullptr;
    std::vector<ACCEL> keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (!popup) popup = gui().CreatePopupMenu();
        if (e.command == 0) gui().AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else gui().AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(e.command), e.text);
        // FVIRTKEY makes `key` a virtual-key code, matched by the key pressed and not by the
        // character it types.
        if (e.key) keys.push_back(ACCEL{static_cast<BYTE>(FVIRTKEY | e.modifiers), e.key, static_cast<WORD>(e.command)});
        // The end of the table is tested first, so entries[i + 1] is read only when it exists.
        if (i + 1 == entries.size() || std::string(entries[i + 1].menu) != e.menu) {
            gui().AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), e.menu);
            popup = nullptr;
        }
    }
    // The bar goes with the window it is given to, but the accelerator table belongs to no window
    // and stays the caller's.
    accelerators = gui().CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
    return bar;
}

bool bind_window_calls(const std::string& file)
{
    std::string problem;
    if (bind_gui(problem)) return true;
    std::fprintf(stderr, "panelhost: %s: cannot open a window (%s)\n", escape_text(file).c_str(), problem.c_str());
    return false;
}

HWND open_view_window(const char* class_name, WNDPROC procedure, const std::string& title, HMENU menu, void* self,
                      const std::string& file)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = gui().LoadCursorA(nullptr, IDC_ARROW);
    // A class background may be a system colour's index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = class_name;
    gui().RegisterClassExA(&wc);
    // Without a sizing border or maximise box the user cannot resize the window. WS_CLIPCHILDREN
    // keeps the parent's painting off the controls.
    HWND w = gui().CreateWindowExA(0, class_name, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                             40, 40, 900, 400, nullptr, menu, instance, self);
    if (!w)
        std::fprintf(stderr, "panelhost: %s: cannot open a window (error %lu; is there a display?)\n", escape_text(file).c_str(),
                     GetLastError());
    return w;
}

BITMAPINFO bgrx_info(int width, int height)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory; a positive one would show the picture
    // upside down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

bool edit_value(HWND edit, double& value, std::string& complaint)
{
    char text[128] = {};
    gui().GetWindowTextA(edit, text, sizeof text);
    if (parse_double(text, value)) return true;
    complaint = std::string("'") + text + "' is not a number";
    return false;
}

double initial_value(const ViewOptions& o, std::int32_t token)
{
    double v = 0;
    for (const VariableSetting& s : o.initial)
        if (s.token == token) v = s.value;
    return v;
}

// Two passes: the first strips indents and joins lines into paragraphs, the second breaks them
// again before each key.
std::string keys_for_box(const std::string& usage)
{
    std::string text;
    std::size_t at = 0;
    while (at < usage.size()) {
        std::size_t end = usage.find('\n', at);
        if (end == std::string::npos) end = usage.size();
        const std::size_t start = usage.find_first_not_of(' ', at);
        // On a blank line the search stops at its newline or beyond, so start is not below end and
        // nothing is added.
        if (start < end) {
            if (!text.empty() && text.back() != '\n') text += ' ';
            text.append(usage, start, end - start);
            if (usage[end - 1] == '.') text += "\n\n";
        }
        at = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // "F7 one update, Ctrl+S save" breaks after the comma, the newline taking the space's
        // place. F needs a digit after it, so ", For" stays on its line.
        const bool key_follows = i + 3 < text.size() && text[i] == ',' && text[i + 1] == ' ' &&
                                 ((text[i + 2] == 'F' && text[i + 3] >= '0' && text[i + 3] <= '9') ||
                                  text.compare(i + 2, 5, "Ctrl+") == 0);
        if (key_follows) {
            out += '\n';
            ++i;  // the space
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

int wrapped_text_height(HWND control, HFONT font, int width, bool one_line)
{
    char text[4096] = {};
    if (one_line) text[0] = 'X';
    else gui().GetWindowTextA(control, text, sizeof text);
    // DT_CALCRECT draws nothing; it extends the rectangle's bottom to fit the wrapped text.
    RECT need{0, 0, width, 0};
    HDC dc = gui().GetDC(control);
    // A fresh DC holds the system font, so without this the height would be measured in the wrong
    // face.
    HGDIOBJ old = gui().SelectObject(dc, font);
    gui().DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    gui().SelectObject(dc, old);
    gui().ReleaseDC(control, dc);
    return static_cast<int>(need.bottom);
}

void show_keys(HWND window, const std::string& more)
{
    std::string text = view_description;
    const std::size_t keys = text.find("keys:\n");
    // Skips the six characters of "keys:\n"; without that heading the whole description is shown.
    if (keys != std::string::npos) text = text.substr(keys + 6);
    // The box runs its own message loop: the call returns once it is closed, and until then the
    // window's procedure still gets messages while pump_messages does not run.
    gui().MessageBoxA(window, (keys_for_box(text) + "\n" + more).c_str(), "panelhost view keys", MB_OK | MB_ICONINFORMATION);
}

}  // namespace panelhost::view
