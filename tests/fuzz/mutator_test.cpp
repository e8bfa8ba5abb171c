// The fuzzer's view of a module file, checked against the module as the Windows loader maps
// it: the records it finds from Linkage, and pointers it rewrites staying right when the module
// cannot load at its preferred base (relocation entries added or neutralised).
#include <gtest/gtest.h>

#include "gauge_frame.h"
#include "gauge_map.h"
#include "mutator.h"
#include "pe_file.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const char* const fixture_path = FIXTURE_GAUGE_PATH;

struct Parsed {
    PeFile pe;
    GaugeMap map;
};

// Fills `pe` before `map`, because build() reads the parsed file. It returns void since gtest's
// ASSERT_ macros can only return from void functions. A failure leaves only this function, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE.
void parse(Parsed& p)
{
    std::ifstream in(fixture_path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(p.pe.parse(std::move(bytes)), "");
    ASSERT_EQ(p.map.build(p.pe), "");
}

// The result points into `map.fields`, so it is valid only while that vector lives unchanged; null
// means no field has that name.
const GaugeField* field(const GaugeMap& map, const std::string& name)
{
    for (const GaugeField& f : map.fields)
        if (f.name == name) return &f;
    return nullptr;
}

// Loads `bytes` as a module with its preferred base taken, so the loader must relocate it.
struct RelocatedLoad {
    HMODULE module = nullptr;
    void* blocker = nullptr;
    std::string path;
    // Never asserts: a failed load leaves `module` null, and the caller must check both `module`
    // and base().
    RelocatedLoad(const std::vector<std::uint8_t>& bytes, std::uint32_t preferred, const std::string& name)
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        path = std::string(dir) + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // LoadLibraryA opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Reserving the start of the preferred range is enough, since an image needs one
        // contiguous range.
        blocker = VirtualAlloc(reinterpret_cast<void*>(preferred), 0x10000, MEM_RESERVE, PAGE_NOACCESS);
        module = LoadLibraryA(path.c_str());
    }
    ~RelocatedLoad()
    {
        // The module is unloaded first because Windows refuses to delete a file that is still
        // mapped as an image.
        if (module) FreeLibrary(module);
        if (blocker) VirtualFree(blocker, 0, MEM_RELEASE);
        DeleteFileA(path.c_str());
    }
    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(module); }
};

TEST(GaugeMap, FollowsTheRecordsTheLoaderMaps)
{
    Parsed p;
    ASSERT_NO_FATAL_FAILURE(parse(p));
    HMODULE m = LoadLibraryA(fixture_path);
    ASSERT_NE(m, nullptr);
    const auto base = reinterpret_cast<std::uintptr_t>(m);
    const auto* linkage = reinterpret_cast<const Linkage*>(GetProcAddress(m, "Linkage"));
    ASSERT_NE(linkage, nullptr);
    const GaugeHeader* header = linkage->gauges[0];
    // The loader's pointers are absolute, so the base is subtracted: a header at 0x10002040 in a
    // module at 0x10000000 has RVA 0x2040.
    EXPECT_EQ(p.map.header_rva, reinterpret_cast<std::uintptr_t>(header) - base);
    ASSERT_EQ(p.map.elements.size(), 2u);
    EXPECT_EQ(p.map.elements[0].rva, reinterpret_cast<std::uintptr_t>(header->element_list[0]) - base);
    EXPECT_EQ(p.map.elements[1].rva, reinterpret_cast<std::uintptr_t>(header->element_list[0]->next_element[0]) - base);
    EXPECT_EQ(p.map.elements[1].type, element_type_needle);
    bool mouse_list = false, scale = false;
    for (const GaugeRecord& r : p.map.records) {
        mouse_list |= r.name == "mouse_list";
        // Three entries in 72 bytes make 24 bytes each; a table followed too short or too far
        // fails on the size.
        scale |= r.name == "needle[1].scale" && r.size == 72;
    }
    EXPECT_TRUE(mouse_list) << "the mouse list was not found by its shape";
    EXPECT_TRUE(scale) << "the needle's three-entry scale table was not followed";
    ASSERT_EQ(p.pe.bitmaps.size(), 2u);
    EXPECT_EQ(p.pe.bitmaps[0].id, bitmap_id_dial);
    EXPECT_EQ(p.pe.bitmaps[1].id, bitmap_id_first_needle);
    EXPECT_EQ(p.pe.u32(p.pe.bitmaps[0].data_offset), 40u) << "the dial's data starts with its info header";
    FreeLibrary(m);
}

TEST(Mutator, PointersStayRightWhenTheModuleIsRelocated)
{
    Parsed p;
    ASSERT_NO_FATAL_FAILURE(parse(p));
    struct Case {
        const char* label;
        const char* field;
        bool null_value;  // write null (absolute) rather than a pointer into the image
    };
    const Case cases[] = {
        {"null-as-built field gets a pointer (relocation added)", "Linkage.gauges[1]", false},
        {"relocated field gets another pointer", "image[0].next_element", false},
        {"relocated field made null (relocation neutralised)", "GaugeHeader.element_list", true},
    };
    for (const Case& c : cases) {
        const GaugeField* f = field(p.map, c.field);
        ASSERT_NE(f, nullptr) << c.field;
        // A fresh copy for each case, so one case's edits never reach the next.
        std::vector<std::uint8_t> bytes = p.pe.bytes;
        Prng rng(1);
        Mutator::Edit e{bytes, rng, p.pe, p.map};
        if (c.null_value) {
            e.put32(f->offset, 0);
            // With its relocation still active, the null would gain the load delta: preferred
            // 0x10000000 but loaded at 0x003A0000, 0 would become 0xF03A0000.
            e.unrelocate(f->offset);
        } else {
            e.put_pointer(f->offset, p.map.header_rva);
        }
        // Destroyed at the end of each pass, which frees the file name and the preferred range for
        // the next case.
        RelocatedLoad load(bytes, p.pe.image_base, "fuzz_relocated.gau");
        ASSERT_NE(load.module, nullptr) << c.label << ": the mutant does not load";
        // At the preferred base no relocation is applied, so a missing or stale entry would go
        // unnoticed.
        ASSERT_NE(load.base(), p.pe.image_base) << c.label << ": the preferred base was not taken away";
        // Edits use file offsets, but the mapped image is addressed by RVA.
        const std::uint32_t field_rva = e.rva_of(f->offset);
        const std::uint32_t value = *reinterpret_cast<const std::uint32_t*>(load.base() + field_rva);
        const std::uint32_t expected = c.null_value ? 0 : static_cast<std::uint32_t>(load.base() + p.map.header_rva);
        EXPECT_EQ(value, expected) << c.label;
    }
}

}  // namespace
