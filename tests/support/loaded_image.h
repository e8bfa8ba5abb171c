// loaded_image.h - a loaded module's writable storage, as the soak and reference tests watch it.
//
// Finds the writable sections (.data, .bss and the like) from the PE section table of the
// image the loader mapped (pe_file.h), snapshots them, and lists the byte ranges that differ from a
// snapshot, named by section and offset. Also finds the RPM delay line by its contents: the
// history slots in ring order, then write_index and filled.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pe_file.h"

struct WritableSection {
    std::string name;
    std::uintptr_t address = 0;
    std::size_t size = 0;
};

struct ByteRange {
    std::uintptr_t address = 0;
    std::size_t size = 0;
};

class LoadedImage {
public:
    explicit LoadedImage(HMODULE module) : base_(reinterpret_cast<std::uintptr_t>(module))
    {
        PeFile image;
        error_ = image.parse_mapped(module);
        for (const PeSection& s : image.sections)
            if (s.characteristics & PeSection::writable) sections_.push_back({s.name, base_ + s.rva, s.virtual_size});
    }

    // "" when the mapped headers were read, otherwise what is wrong with them.
    const std::string& error() const { return error_; }

    std::uintptr_t base() const { return base_; }
    const std::vector<WritableSection>& sections() const { return sections_; }

    std::vector<std::vector<std::uint8_t>> writable_snapshot() const
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& s : sections_) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(s.address);
            out.emplace_back(p, p + s.size);
        }
        return out;
    }

    // Runs of differing bytes; runs closer than 4 bytes are joined.
    std::vector<ByteRange> differences(const std::vector<std::vector<std::uint8_t>>& before) const
    {
        std::vector<ByteRange> out;
        for (std::size_t k = 0; k < sections_.size(); ++k) {
            const auto* now = reinterpret_cast<const std::uint8_t*>(sections_[k].address);
            for (std::size_t i = 0; i < sections_[k].size; ++i) {
                if (now[i] == before[k][i]) continue;
                const std::uintptr_t a = sections_[k].address + i;
                if (!out.empty() && a - (out.back().address + out.back().size) < 4 && a >= out.back().address)
                    out.back().size = a + 1 - out.back().address;
                else
                    out.push_back({a, 1});
            }
        }
        return out;
    }

    std::string describe(const ByteRange& r) const
    {
        char text[96];
        for (const auto& s : sections_)
            if (r.address >= s.address && r.address < s.address + s.size) {
                std::snprintf(text, sizeof text, "%s+0x%X, %u bytes (RVA 0x%X)", s.name.c_str(), unsigned(r.address - s.address),
                              unsigned(r.size), unsigned(r.address - base_));
                return text;
            }
        std::snprintf(text, sizeof text, "RVA 0x%X, %u bytes", unsigned(r.address - base_), unsigned(r.size));
        return text;
    }

private:
    std::uintptr_t base_;
    std::string error_;
    std::vector<WritableSection> sections_;
};

// The delay line as laid out: `delay` history doubles, then the 32-bit write_index and filled.
inline std::vector<std::uint8_t> delay_line_bytes(const double* history, int delay, std::int32_t write_index, std::int32_t filled)
{
    std::vector<std::uint8_t> b;
    auto append = [&b](const void* p, std::size_t n) {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        b.insert(b.end(), bytes, bytes + n);
    };
    append(history, sizeof(double) * static_cast<std::size_t>(delay > 0 ? delay : 0));
    append(&write_index, sizeof write_index);
    append(&filled, sizeof filled);
    return b;
}

inline std::optional<std::uintptr_t> find_delay_line(const LoadedImage& image, const double* history, int delay,
                                                     std::int32_t write_index, std::int32_t filled)
{
    const auto want = delay_line_bytes(history, delay, write_index, filled);
    for (const auto& s : image.sections())
        for (std::size_t o = 0; o + want.size() <= s.size; o += 4)
            if (std::memcmp(reinterpret_cast<const void*>(s.address + o), want.data(), want.size()) == 0) return s.address + o;
    return std::nullopt;
}

inline bool delay_line_matches(std::uintptr_t at, const double* history, int delay, std::int32_t write_index, std::int32_t filled)
{
    const auto want = delay_line_bytes(history, delay, write_index, filled);
    return std::memcmp(reinterpret_cast<const void*>(at), want.data(), want.size()) == 0;
}
