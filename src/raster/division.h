// Exact division by the small divisors of the triangle walk (edge heights
// and span lengths) from a table built by the compiler: the quotients
// 32768 / d and 65536 / d of the Gouraud and flat steps, the float
// reciprocals 1.0f / float(d), and for any other numerator a multiply and a
// shift.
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
// The numerators divided through it stay far below 2^32: the depth
// differences of the flat spans in 22.10 (below 2^27, the flat edges'
// floored steps overshooting by at most one unit per row) and the x
// differences x 1024 of the float-attribute edges (below 2^26).
#pragma once

#include <cstdint>

namespace quelmar {

// Divisors 1 .. DIVISION_TABLE_SIZE - 1 use the table: every edge height
// and span length of a triangle inside a viewport of up to 4095 x 4095.
inline constexpr int32_t DIVISION_TABLE_SIZE = 4096;
static_assert((DIVISION_TABLE_SIZE & (DIVISION_TABLE_SIZE - 1)) == 0 &&
                  DIVISION_TABLE_SIZE == 1 << 12,
              "divide() tests the divisor's range with a shift by 12");

struct DivisionTable {
    uint64_t magic[DIVISION_TABLE_SIZE];      // ceil(2^63 / d); entry 0 unused
    int32_t over_32768[DIVISION_TABLE_SIZE];  // 32768 / d, the reciprocals of the
    int32_t over_65536[DIVISION_TABLE_SIZE];  // 24.8 and 22.10 steps; entry 0 unused
    float reciprocal[DIVISION_TABLE_SIZE];    // 1.0f / float(d), correctly rounded
};

constexpr DivisionTable make_division_table() {
    DivisionTable t{};
    constexpr uint64_t two_63 = uint64_t(1) << 63;
    for (int32_t d = 1; d < DIVISION_TABLE_SIZE; ++d) {
        const uint64_t du = uint64_t(d);
        t.magic[d] = two_63 / du + (two_63 % du != 0 ? 1u : 0u);
        t.over_32768[d] = 32768 / d;
        t.over_65536[d] = 65536 / d;
        // The compiler rounds a constant quotient as the division instruction
        // does (to nearest, ties to even), so the entry is the bits of the
        // run-time 1.0f / float(d).
        t.reciprocal[d] = 1.0f / float(d);
    }
    return t;
}

// Built by the compiler; read-only for the life of the process.
inline constexpr DivisionTable DIVISION_TABLE = make_division_table();

// floor(a / d) for a < 2^32 and 0 < d < DIVISION_TABLE_SIZE, from the table:
// the high word of (2 a) x m is floor(a x m / 2^63).
[[gnu::always_inline]] inline uint64_t table_quotient(uint64_t a, int32_t d) {
    __extension__ using Wide = unsigned __int128;
    return uint64_t((Wide(a << 1) * DIVISION_TABLE.magic[d]) >> 64);
}

// Operands outside the table: the hardware division, kept out of line so
// that the fillers' inner code stays small.
[[gnu::noinline, gnu::cold]] inline int64_t divide_outside_table(int64_t n, int32_t d) {
    return n / d;
}

// n / d for d > 0, truncated towards zero: exactly the C++ quotient. The
// sign is taken off and put back without branches (signs of differences
// are as likely one way as the other).
[[gnu::always_inline]] inline int64_t divide(int64_t n, int32_t d) {
    const uint64_t sign = uint64_t(n >> 63);  // all ones when n < 0
    const uint64_t a = (uint64_t(n) ^ sign) - sign;
    if (((a >> 32) | (uint64_t(uint32_t(d)) >> 12)) != 0) [[unlikely]] {
        return divide_outside_table(n, d);
    }
    return int64_t((table_quotient(a, d) ^ sign) - sign);
}

// 32768 / d and 65536 / d for d > 0: the quotients themselves for the
// table's divisors.
[[gnu::always_inline]] inline int32_t quotient_32768(int32_t d) {
    if (uint32_t(d) >= uint32_t(DIVISION_TABLE_SIZE)) [[unlikely]] {
        return int32_t(divide_outside_table(32768, d));
    }
    return DIVISION_TABLE.over_32768[d];
}
[[gnu::always_inline]] inline int32_t quotient_65536(int32_t d) {
    if (uint32_t(d) >= uint32_t(DIVISION_TABLE_SIZE)) [[unlikely]] {
        return int32_t(divide_outside_table(65536, d));
    }
    return DIVISION_TABLE.over_65536[d];
}

// 1.0f / float(d) for d > 0, the same float as the division gives.
[[gnu::always_inline]] inline float float_reciprocal(int32_t d) {
    if (uint32_t(d) >= uint32_t(DIVISION_TABLE_SIZE)) [[unlikely]]
        return 1.0f / float(d);
    return DIVISION_TABLE.reciprocal[d];
}

// 32-bit operands, the same quotient.
[[gnu::always_inline]] inline int32_t divide(int32_t n, int32_t d) {
    return int32_t(divide(int64_t(n), d));
}

}  // namespace quelmar
