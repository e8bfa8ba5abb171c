// files_written.h - what a run left under a path, for tests that hold a command's output files:
// each file's name below the path and its bytes, and each folder's name, in name order.
//
//   for (const WrittenFile& f : files_written(out)) ...   // f.name "frames/frame_0000.png"
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "run_program.h"

// A path as UTF-8 text, with forward slashes (C++20 gives char8_t).
inline std::string utf8_path(const std::filesystem::path& p)
{
    const std::u8string u = p.generic_u8string();
    return std::string(u.begin(), u.end());
}

struct WrittenFile {
    std::string name;   // below the path, "/"-separated; "." for the path itself when it is a file
    bool folder = false;
    std::string bytes;  // a file's content
};

// Everything under `path` (UTF-8): a folder walked into, a file alone, nothing if it is not there.
inline std::vector<WrittenFile> files_written(const std::string& path)
{
    const std::filesystem::path root(utf8_to_wide(path));
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec)) {
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec))
            found.push_back(it->path());
    } else if (std::filesystem::exists(root, ec)) {
        found.push_back(root);
    }
    std::sort(found.begin(), found.end());
    std::vector<WrittenFile> files;
    for (const std::filesystem::path& f : found) {
        WrittenFile w;
        w.name = f == root ? std::string(".") : utf8_path(std::filesystem::relative(f, root));
        w.folder = std::filesystem::is_directory(f, ec);
        if (!w.folder) w.bytes = read_whole_file(utf8_path(f));
        files.push_back(std::move(w));
    }
    return files;
}
