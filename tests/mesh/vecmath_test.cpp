/*
 * Holds the vector routines to exact float equality, so regrouping the same additions can already
 * fail a test. Random inputs come from fixed seeds, which lets a failure recur; the other cases
 * use small numbers worked out by hand. The tests share no state.
 */
#include "mesh/vecmath.h"

#include <gtest/gtest.h>
#include <pmmintrin.h>

#include <cmath>
#include <random>

namespace quelmar {
namespace {

// The sum the SSE3 build forms with two horizontal adds.
__attribute__((target("sse3"))) float sum_by_horizontal_add(__m128 v) {
    // t is (x+y, z+w, x+y, z+w), so the second add leaves (x+y)+(z+w) in lane 0.
    const __m128 t = _mm_hadd_ps(v, v);
    return _mm_cvtss_f32(_mm_hadd_ps(t, t));
}

float lane(__m128 v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

TEST(VecMathTest, HorizontalSumMatchesTheHorizontalAddBitForBit) {
    // The helper is compiled for SSE3 whatever the build targets, so the check must precede its
    // first call.
    if (!__builtin_cpu_supports("sse3")) GTEST_SKIP() << "no SSE3";
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-1e4f, 1e4f);
    for (int n = 0; n < 100000; ++n) {
        // y stays within about 1 while z reaches 1e7, so another order of addition would often
        // round differently.
        const float x = d(gen), y = d(gen) * 1e-4f, z = d(gen) * 1e3f, w = d(gen);
        const __m128 v = _mm_setr_ps(x, y, z, w);
        const __m128 s = horizontal_sum(v);
        const float want = (x + y) + (z + w);
        ASSERT_EQ(lane(s, 0), want);
        ASSERT_EQ(lane(s, 3), want);
        ASSERT_EQ(sum_by_horizontal_add(v), want);
    }
}

TEST(VecMathTest, DotIgnoresTheFourthLane) {
    // A fourth product would overflow to infinity; without it 4 + 10 + 18 = 32.
    const __m128 a = _mm_setr_ps(1, 2, 3, 1e30f);
    const __m128 b = _mm_setr_ps(4, 5, 6, 1e30f);
    EXPECT_EQ(_mm_cvtss_f32(dot4(a, b)), 32.0f);
}

TEST(VecMathTest, RecordRoutines) {
    const Vec3 p = {1, 2, 3}, q = {4, 6, 8};
    Vec3 d;
    // The result is the second argument minus the first: 4 - 1 = 3 in x.
    vec_sub(p, q, d);
    EXPECT_EQ(d.x, 3.0f);
    EXPECT_EQ(d.y, 4.0f);
    EXPECT_EQ(d.z, 5.0f);
    Vec3 c;
    vec_cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}, c);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    alignas(16) const float a4[4] = {0, 1, 0, 0};
    alignas(16) const float b4[4] = {0, 0, 1, 0};
    alignas(16) float c4[4];
    vec_cross_aligned(a4, b4, c4);
    EXPECT_EQ(c4[0], 1.0f);
    EXPECT_EQ(c4[3], 0.0f);
    EXPECT_EQ(vec_dot(p, q), 40.0f);
}

TEST(VecMathTest, NormalisationIsExactAndZeroStaysZero) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    for (int n = 0; n < 10000; ++n) {
        Vec3 v = {d(gen), d(gen), d(gen)};
        const Vec3 before = v;
        vec_normalize(v);
        // The root's reciprocal is rounded first and then multiplied in; dividing by the root
        // could differ in the last bit.
        const float r =
            1.0f / std::sqrt((before.x * before.x + before.y * before.y) + before.z * before.z);
        ASSERT_EQ(v.x, before.x * r);
        ASSERT_EQ(v.y, before.y * r);
        ASSERT_EQ(v.z, before.z * r);
    }
    Vec3 zero = {0, 0, 0};
    // Plain arithmetic would give 1 / 0 = infinity and then 0 * infinity = NaN.
    vec_normalize(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_FALSE(std::isnan(zero.y));
}

TEST(VecMathTest, LoadsAndStoresTouchTwelveBytes) {
    // The nines are guards: a 16-byte store at block[1] would overwrite block[4].
    float block[5] = {9, 1, 2, 3, 9};
    Vec3* p = reinterpret_cast<Vec3*>(&block[1]);
    store_vec3(p, _mm_add_ps(load_vec3(p), _mm_set1_ps(1.0f)));
    EXPECT_EQ(block[0], 9.0f);
    EXPECT_EQ(block[1], 2.0f);
    EXPECT_EQ(block[3], 4.0f);
    EXPECT_EQ(block[4], 9.0f);
}

}  // namespace
}  // namespace quelmar
