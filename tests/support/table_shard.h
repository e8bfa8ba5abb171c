// table_shard.h - a long table of cases split over CTest cases that run side by side.
//
// With TABLE_SHARD=K/N in the environment (gauge_gtest_program's SHARDS sets it), a table's loop
// runs the rows whose index is K modulo N; without it, every row. Each row stands alone, so a
// row's verdict does not depend on the split.
//   for (std::size_t i = 0; i < rows.size(); ++i) if (row_in_shard(i)) check(rows[i]);
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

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
