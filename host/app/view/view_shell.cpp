// view_shell.cpp - the pieces both view windows share (view_shell.h).
#include "app/view/view_shell.h"

#include <cstdio>

#include "base/text.h"

namespace panelhost::view {

HMENU build_menu(const std::vector<MenuEntry>& entries, HACCEL& accelerators)
{
    HMENU bar = CreateMenu(), popup = nullptr;
    std::vector<ACCEL> keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (!popup) popup = CreatePopupMenu();
        if (e.command == 0) AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        else AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(e.command), e.text);
        if (e.key) keys.push_back(ACCEL{static_cast<BYTE>(FVIRTKEY | e.modifiers), e.key, static_cast<WORD>(e.command)});
        if (i + 1 == entries.size() || std::string(entries[i + 1].menu) != e.menu) {
            AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), e.menu);
            popup = nullptr;
        }
    }
    accelerators = CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
    return bar;
}

HWND open_view_window(const char* class_name, WNDPROC procedure, const std::string& title, HMENU menu, void* self,
                      const std::string& file)
{
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = class_name;
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, class_name, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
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
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

bool edit_value(HWND edit, double& value, std::string& complaint)
{
    char text[128] = {};
    GetWindowTextA(edit, text, sizeof text);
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

void show_keys(HWND window, const std::string& more)
{
    std::string text = view_description;
    const std::size_t keys = text.find("keys:\n");
    if (keys != std::string::npos) text = text.substr(keys + 6);
    MessageBoxA(window, (text + more).c_str(), "panelhost view keys", MB_OK | MB_ICONINFORMATION);
}

}  // namespace panelhost::view
