// table_shard.h - a long table of cases split over CTest cases that run side by side.
//
// With TABLE_SHARD=K/N in the environment (gauge_gtest_program's SHARDS sets it), a table's loop
// runs the rows whose index is K modulo N; without it, every row. Each row stands alone, so a
// row's verdict does not depend on the split.
//   for (std::size_t i = 0; i < rows.size(); ++i) if (row_in_shard(i)) check(rows[i]);
//   expect_refusals(rows_in_shard(rows), places);
// case_output_dir(OUT_DIR) gives each case of a split program (GoogleTest's shards too) a
// folder of its own.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

inline bool row_in_shard(std::size_t index)
{
    static const auto shard = [] {
        struct Shard {
            unsigned k = 0, n = 1;
        } s;
        if (const char* text = std::getenv("TABLE_SHARD")) {
            unsigned k = 0, n = 0;
            if (std::sscanf(text, "%u/%u", &k, &n) == 2 && n > 0 && k < n) s = {k, n};
        }
        return s;
    }();
    return index % shard.n == shard.k;
}

// The rows of `rows` that this CTest case runs, in order (every row when the table is not split).
template <class Row>
std::vector<Row> rows_in_shard(const std::vector<Row>& rows)
{
    std::vector<Row> mine;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (row_in_shard(i)) mine.push_back(rows[i]);
    return mine;
}

// The output folder of this CTest case: `dir` itself when the program runs whole, else a
// sub-folder of `dir` for each case of the split ("gtest-K" or "table-K"), so that cases side
// by side never write, or replace while another reads, one file. Made if missing.
inline std::string case_output_dir(const std::string& dir)
{
    std::string sub;
    if (const char* k = std::getenv("GTEST_SHARD_INDEX")) sub = std::string("gtest-") + k;
    else if (const char* t = std::getenv("TABLE_SHARD")) sub = std::string("table-") + std::string(t).substr(0, std::string(t).find('/'));
    const std::string path = sub.empty() ? dir : dir + "/" + sub;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
    return path;
}
