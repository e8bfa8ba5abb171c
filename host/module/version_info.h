// version_info.h - the module's RT_VERSION resource: fixed file info and string tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module/module_image.h"

namespace panelhost {

struct VersionInfo {
    bool present = false;
    std::uint32_t language = 0;
    std::uint32_t file_version_ms = 0, file_version_ls = 0;
    std::uint32_t product_version_ms = 0, product_version_ls = 0;
    std::uint32_t flags_mask = 0, flags = 0, os = 0, type = 0, subtype = 0;
    std::uint32_t date_ms = 0, date_ls = 0;
    struct StringTable {
        std::string key;  // "040904b0"
        std::vector<std::pair<std::string, std::string>> strings;  // in file order
    };
    std::vector<StringTable> tables;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
};

// Reads resource 1 of type RT_VERSION; throws ModuleError when it is malformed.
VersionInfo read_version_info(const ModuleImage& module);

}  // namespace panelhost
