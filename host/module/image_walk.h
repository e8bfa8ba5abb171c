// image_walk.h - the walks of an image the loader mapped: its NT headers, and the one walk of its
// import directory: its descriptors in order, then the 32-bit entries of a descriptor's lookup or
// address table. Every read goes through the caller's bounds-checked view of the image, `at(rva,
// bytes)`, which gives a pointer to those bytes or nullptr; the walk itself is bounded (256
// descriptors, 65536 entries a table).
//
//   walk_import_descriptors(nt, at, [&](const IMAGE_IMPORT_DESCRIPTOR& d) { ...; return true; });
//   walk_import_table(d.FirstThunk, at, [&](auto* slot, std::uint32_t value) { ...; return true; });
//
// A visitor returns false to end the walk there. The walk says whether it ran out of the view.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "base/bytes.h"

namespace panelhost {

enum class ImportWalk {
    done,     // the end of the directory or table, or a visitor ended it
    outside,  // a descriptor or entry lies outside the view
};

// The NT headers of the image the loader mapped at `base`, or nullptr when the DOS header's
// e_lfanew leads outside the headers' first page.
inline const IMAGE_NT_HEADERS32* mapped_nt_headers(std::uintptr_t base)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_lfanew < 0 || dos->e_lfanew > 4096 - static_cast<long>(sizeof(IMAGE_NT_HEADERS32))) return nullptr;
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// Each import descriptor in directory order. An image without an import directory (none in the
// data directories, or its RVA 0) has none.
template <class At, class Visit>
ImportWalk walk_import_descriptors(const IMAGE_NT_HEADERS32& nt, At at, Visit visit)
{
    if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return ImportWalk::done;
    const IMAGE_DATA_DIRECTORY d = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (d.VirtualAddress == 0) return ImportWalk::done;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto* p = at(std::uint64_t{d.VirtualAddress} + i * sizeof(IMAGE_IMPORT_DESCRIPTOR), sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!p) return ImportWalk::outside;
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, p, sizeof descriptor);
        if (!visit(descriptor)) return ImportWalk::done;
    }
    return ImportWalk::done;
}

// The entries of the lookup or address table at `rva`, up to its zero entry: `visit(slot, value)`
// with the entry's place in the image (as the view gives it) and its value.
template <class At, class Visit>
ImportWalk walk_import_table(std::uint32_t rva, At at, Visit visit)
{
    for (std::uint32_t j = 0; j < 65536; ++j) {
        auto* slot = at(std::uint64_t{rva} + 4 * j, 4);
        if (!slot) return ImportWalk::outside;
        const std::uint32_t value = read_u32(reinterpret_cast<const std::uint8_t*>(slot));
        if (value == 0) return ImportWalk::done;
        if (!visit(slot, value)) return ImportWalk::done;
    }
    return ImportWalk::done;
}

}  // namespace panelhost
