// version_info.cpp - a bounded reader of the VS_VERSIONINFO block tree.
#include "module/version_info.h"

#include <cstring>

#include "base/bytes.h"

namespace panelhost {

namespace {

// Decodes a module's version resource into a VersionInfo. The tree consists of nested blocks, each
// with lengths, a key, an optional value and children; Reader turns an offset into a Block and
// lists the children of one, checking every read against the resource. read_version_info picks the
// resource, parses the root and descends by key into the string tables and translations. Blocks
// hold offsets into the mapped bytes, so the module must stay loaded meanwhile.
struct Block {
    std::size_t begin = 0, end = 0;  // the block's bytes
    std::string key;
    std::uint16_t value_length = 0, type = 0;
    std::size_t value = 0;     // offset of the value
    std::size_t children = 0;  // offset of the first child
};

class Reader {
public:
    // Borrows the bytes; nothing is copied.
    Reader(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}

    std::uint16_t u16(std::size_t at) const
    {
        if (at + 2 > n_) throw ModuleError("version resource truncated");
        return read_u16(d_ + at);
    }
    std::uint32_t u32(std::size_t at) const
    {
        if (at + 4 > n_) throw ModuleError("version resource truncated");
        return read_u32(d_ + at);
    }
    // Rounds up to a multiple of 4, counted from the start of the resource: 38 becomes 40, and 40
    // stays.
    static std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

    // UTF-16 text up to its terminator, as ASCII (others as '?').
    std::string text(std::size_t at, std::size_t limit, std::size_t& after) const
    {
        std::string out;
        for (;;) {
            // limit is the end of the enclosing block, so a missing terminator cannot make the
            // text run into a neighbour.
            if (at + 2 > limit) throw ModuleError("version resource string not terminated");
            const std::uint16_t c = u16(at);
            at += 2;
            if (c == 0) break;
            out += c < 128 ? static_cast<char>(c) : '?';
            if (out.size() > 1024) throw ModuleError("version resource string too long");
        }
        // Points past the terminator, where the search for the value goes on.
        after = at;
        return out;
    }

    Block block(std::size_t at, std::size_t limit) const
    {
        Block b;
        b.begin = at;
        const std::uint16_t length = u16(at);
        // Six bytes hold the three leading words. A smaller length, 0 above all, would keep
        // children() from moving on.
        if (length < 6 || at + length > limit) throw ModuleError("version resource block out of bounds");
        b.end = at + length;
        b.value_length = u16(at + 2);
        b.type = u16(at + 4);
        std::size_t after = 0;
        b.key = text(at + 6, b.end, after);
        // For the key VS_VERSION_INFO at offset 0, the text ends at 6 + 32 = 38 and the value
        // starts at 40. With 52 value bytes the children start at 92.
        b.value = align4(after);
        // Text values count UTF-16 units, binary values count bytes.
        const std::size_t value_bytes = b.type == 1 ? std::size_t{b.value_length} * 2 : b.value_length;
        // A block without a value may end before the aligned position, so the bounds matter only
        // when there are bytes to read.
        if (b.value + value_bytes > b.end && value_bytes) throw ModuleError("version resource value out of bounds");
        b.children = align4(b.value + value_bytes);
        return b;
    }

    std::vector<Block> children(const Block& parent) const
    {
        std::vector<Block> out;
        std::size_t at = parent.children;
        // Fewer than 6 bytes left over cannot hold a block and are ignored as padding.
        while (at + 6 <= parent.end) {
            // Passing the parent's end as the limit keeps each child inside its parent.
            out.push_back(block(at, parent.end));
            at = align4(out.back().end);
            if (out.size() > 256) throw ModuleError("version resource has too many blocks");
        }
        return out;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
};

}  // namespace

VersionInfo read_version_info(const ModuleImage& module)
{
    VersionInfo info;
    const ResourceInfo* found = nullptr;
    // Takes the first match in directory order, whatever its language. The empty name rules out
    // named resources.
    for (const ResourceInfo& r : module.resources())
        if (r.type == 16 && r.id == 1 && r.name.empty()) {
            found = &r;
            break;
        }
    // A module without version information is no error; present stays false.
    if (!found) return info;
    const std::uint8_t* data = module.resource_data(*found);
    if (!data) throw ModuleError("version resource outside the image");
    info.present = true;
    info.language = found->language;
    Reader r(data, found->size);
    const Block root = r.block(0, found->size);
    if (root.key != "VS_VERSION_INFO") throw ModuleError("version resource does not start with VS_VERSION_INFO");
    // The fixed part is 13 values of 4 bytes, the last at offset 48, so 52 bytes cover every read
    // below. With a shorter value these fields keep their defaults.
    if (root.value_length >= 52) {
        const std::size_t v = root.value;
        if (r.u32(v) != 0xFEEF04BD) throw ModuleError("version resource fixed info has a wrong signature");
        info.file_version_ms = r.u32(v + 8);
        info.file_version_ls = r.u32(v + 12);
        info.product_version_ms = r.u32(v + 16);
        info.product_version_ls = r.u32(v + 20);
        info.flags_mask = r.u32(v + 24);
        info.flags = r.u32(v + 28);
        info.os = r.u32(v + 32);
        info.type = r.u32(v + 36);
        info.subtype = r.u32(v + 40);
        info.date_ms = r.u32(v + 44);
        info.date_ls = r.u32(v + 48);
    }
    for (const Block& child : r.children(root)) {
        if (child.key == "StringFileInfo") {
            for (const Block& table : r.children(child)) {
                VersionInfo::StringTable t;
                t.key = table.key;
                for (const Block& s : r.children(table)) {
                    std::string value;
                    // An entry without a value is kept with an empty string. Otherwise the text
                    // runs to its terminator, bounded by the block and not by value_length.
                    if (s.value_length) {
                        std::size_t after = 0;
                        value = r.text(s.value, s.end, after);
                    }
                    t.strings.emplace_back(s.key, value);
                }
                info.tables.push_back(t);
            }
        } else if (child.key == "VarFileInfo") {
            // Translation holds pairs of 16-bit words, 4 bytes each: a length of 8 gives two
            // pairs, and a remainder under 4 bytes is skipped.
            for (const Block& var : r.children(child))
                if (var.key == "Translation")
                    for (std::size_t at = var.value; at + 4 <= var.value + var.value_length; at += 4)
                        info.translations.emplace_back(r.u16(at), r.u16(at + 2));
        }
    }
    return info;
}

}  // namespace panelhost
