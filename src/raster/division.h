// Exact integer division by the small divisors of the triangle walk (edge
// heights and span lengths) through a multiply and a shift.
//
// For a divisor d the table holds m = ceil(2^63 / d) (at most 2^63, so it
// fits in 64 bits). Why floor(a x m / 2^63) = floor(a / d) for 0 <= a:
// m x d = 2^63 + e with 0 <= e < d, so a x m / 2^63 = a / d + a x e /
// (d x 2^63). With a = q x d + rho (0 <= rho <= d - 1) this is q + rho / d
// + a x e / (d x 2^63) < q + (d - 1) / d + a / 2^63, which is below q + 1
// whenever a x d < 2^63; it is never below q. The quotient is used only for
// |a| < 2^32 and d < DIVISION_TABLE_SIZE (a x d < 2^44); other operands go
// to the hardware division. The sign is applied to the quotient of |a|, so
// the result truncates towards zero exactly as the C++ division does.
//
// The numerators the fillers divide stay far below 2^32: depth and
// coordinate differences of 16-bit corner values in 24.8 (below 2^24) and
// 22.10 (below 2^27, the flat edges' floored steps overshooting by at most
// one unit per row), and the constants 32768 and 65536.
#pragma once

#include <cstdint>

namespace quelmar {

// Divisors 1 .. DIVISION_TABLE_SIZE - 1 use the table: every edge height
// and span length of a triangle inside a viewport of up to 4095 x 4095.
inline constexpr int32_t DIVISION_TABLE_SIZE = 4096;

struct DivisionTable {
    uint64_t magic[DIVISION_TABLE_SIZE];  // ceil(2^63 / d); entry 0 unused
};

constexpr DivisionTable make_division_table() {
    DivisionTable t{};
    constexpr uint64_t two_63 = uint64_t(1) << 63;
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; ++d) {
        const uint64_t du = uint64_t(d);
        t.magic[d] = two_63 / du + (two_63 % du != 0 ? 1u : 0u);
    }
    return t;
}

// Built by the compiler; read-only for the life of the process.
inline constexpr DivisionTable DIVISION_TABLE = make_division_table();

// floor(a / d) for a < 2^32 and 0 < d < DIVISION_TABLE_SIZE, from the table.
inline uint64_t table_quotient(uint64_t a, int32_t d) {
    __extension__ using Wide = unsigned __int128;
    return uint64_t((Wide(a) * DIVISION_TABLE.magic[d]) >> 63);
}

// n / d for d > 0, truncated towards zero: exactly the C++ quotient.
inline int64_t divide(int64_t n, int32_t d) {
    const uint64_t a = n < 0 ? 0u - uint64_t(n) : uint64_t(n);
    if (uint32_t(d) < uint32_t(DIVISION_TABLE_SIZE) && a <= 0xFFFFFFFFu) {
        const uint64_t q = table_quotient(a, d);
        return n < 0 ? -int64_t(q) : int64_t(q);
    }
    return n / d;
}

// 32-bit operands, the same quotient.
inline int32_t divide(int32_t n, int32_t d) {
    return int32_t(divide(int64_t(n), d));
}

}  // namespace quelmar
