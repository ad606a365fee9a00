// The uninstaller's tables: arrays of rows, each row indexed by the value
// of its first member, an enum class that ends with kCount.
#pragma once

#include <stddef.h>

// Whether rows holds one row for each value of its key, in the key's order:
// row i has the key whose value is i. Checked at compile time beside each
// table, so that a row cannot be missing, doubled or out of place.
template <class Row, size_t N> constexpr bool IsIndexedByKey(const Row (&rows)[N])
{
    using Key = decltype(rows[0].key);
    if (N != static_cast<size_t>(Key::kCount))
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(rows[i].key) != i)
            return false;
    }
    return true;
}

// The row of key in a table that IsIndexedByKey holds for.
template <class Row, size_t N, class Key> constexpr const Row& RowOf(const Row (&rows)[N], Key key)
{
    return rows[static_cast<size_t>(key)];
}
