// art_check - measures a gauge's finished bitmaps against its description.
//
//   art_check GAUGE --dir DIR             the BMP files in DIR (e.g. gauges/rpm/art, gauges/fuel_press/art)
//   art_check GAUGE --module FILE.gau     the module's RT_BITMAP resources (language 0x409)
//   art_check GAUGE --dir DIR --module FILE.gau
//                                         both, and each resource must equal its file's bitmap
//
// Prints one row per check (pass/FAIL, label, expected, seen) and a summary line. Exit codes:
// 0 every check passes; 1 a check fails, or a file or resource cannot be read, or a bitmap has
// the wrong size (one line `art_check: FILE: what is wrong`); 2 usage.
//
// GAUGE is rpm or fuel_press. A gauge's checks live in their own file (rpm_checks.cpp,
// fuel_press_checks.cpp) and return an ArtGaugeChecks: its bitmap files, resource identifiers
// and sizes, and the function that adds its rows. Another gauge adds its file and one entry to
// `gauges` below.
#include "art_check.h"

#include <windows.h>

#include <cstring>

namespace {

const ArtGaugeChecks* find_gauge(const std::string& name)
{
    static const ArtGaugeChecks gauges[] = {art_rpm_checks(), art_fuel_press_checks()};
    for (const ArtGaugeChecks& g : gauges)
        if (g.name == name) return &g;
    return nullptr;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::uint8_t buf[65536];
    std::size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "art_check: %s\n", what.c_str());
    return 1;
}

// The measurements assume the sizes the gauge fixes: a bitmap of another size gets its form rows
// only, then one error line.
std::string wrong_size(const ArtGaugeBitmap& g, const Bitmap8& b)
{
    if (b.width == g.width && b.height == g.height) return "";
    return std::to_string(b.width) + " x " + std::to_string(b.height) + " pixels, expected " + std::to_string(g.width) + " x " +
           std::to_string(g.height) + "; nothing more measured";
}

}  // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: art_check GAUGE [--dir DIR] [--module FILE.gau]\n";
    if (argc < 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const ArtGaugeChecks* gauge = find_gauge(argv[1]);
    if (!gauge) {
        std::fprintf(stderr, "art_check: unknown gauge '%s'\n%s", argv[1], usage);
        return 2;
    }
    std::string dir, module;
    for (int i = 2; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) dir = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--module") == 0) module = argv[++i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (dir.empty() && module.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    ArtReport report;
    int failed = 0;
    std::vector<std::vector<std::uint8_t>> file_dibs;
    if (!dir.empty()) {
        std::vector<Bitmap8> bitmaps;
        for (const ArtGaugeBitmap& g : gauge->bitmaps) {
            const std::string path = dir + "/" + g.file;
            std::vector<std::uint8_t> bytes;
            if (!read_file(path, bytes)) return fail(path + ": cannot open");
            art_check_bmp_file_form(report, g.file, bytes, g.width, g.height);
            Bitmap8 b;
            const std::string error = bmp8_read_file(path, b);
            if (!error.empty()) return fail(error);
            if (const std::string size = wrong_size(g, b); !size.empty()) {
                report.print(stdout, "art_check: " + gauge->name + " bitmaps in " + dir);
                return fail(path + ": " + size);
            }
            bitmaps.push_back(std::move(b));
            file_dibs.emplace_back(bytes.begin() + bmp8_file_header_size, bytes.end());
        }
        gauge->check(report, bitmaps);
        failed += report.print(stdout, "art_check: " + gauge->name + " bitmaps in " + dir);
    }
    if (!module.empty()) {
        ArtReport mr;
        HMODULE h = LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!h) return fail(module + ": cannot load (error " + std::to_string(GetLastError()) + ")");
        std::vector<Bitmap8> bitmaps;
        for (std::size_t i = 0; i < gauge->bitmaps.size(); ++i) {
            const ArtGaugeBitmap& g = gauge->bitmaps[i];
            char id[16];
            std::snprintf(id, sizeof id, "0x%04X", g.resource_id);
            HRSRC res = FindResourceExA(h, reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(g.resource_id),
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
            HGLOBAL loaded = res ? LoadResource(h, res) : nullptr;
            const void* data = loaded ? LockResource(loaded) : nullptr;
            if (!data) {
                FreeLibrary(h);
                return fail(module + ": no RT_BITMAP resource " + id + " in language 0x409");
            }
            const auto* p = static_cast<const std::uint8_t*>(data);
            std::vector<std::uint8_t> dib(p, p + SizeofResource(h, res));
            art_check_dib_form(mr, std::string("resource ") + id, dib, g.width, g.height);
            if (i < file_dibs.size())
                mr.check(std::string("resource ") + id + ": same as " + g.file, "identical bytes",
                         dib == file_dibs[i] ? "identical" : "different", dib == file_dibs[i]);
            Bitmap8 b;
            const std::string error = bmp8_decode_dib(dib.data(), dib.size(), b);
            if (!error.empty()) {
                FreeLibrary(h);
                return fail(module + ": resource " + id + ": " + error);
            }
            if (const std::string size = wrong_size(g, b); !size.empty()) {
                FreeLibrary(h);
                mr.print(stdout, "art_check: " + gauge->name + " bitmaps in " + module);
                return fail(module + ": resource " + id + ": " + size);
            }
            bitmaps.push_back(std::move(b));
        }
        FreeLibrary(h);
        gauge->check(mr, bitmaps);
        failed += mr.print(stdout, "art_check: " + gauge->name + " bitmaps in " + module);
    }
    return failed ? 1 : 0;
}
