/*
 * Two thin walks over a triangle carry this code: one hands out depth alone to the passes that
 * build sorted depth lists per pixel, the other hands out normal, depth and image coordinates to
 * the passes that shade. Shading looks up a fragment's place in its pixel's list, so all triangles
 * must go through the depth pass before the first is shaded. The weighted mode keeps four depths
 * per pixel. The peeled mode either counts and then inserts into slices, or does both in one walk,
 * and shades from either form through the same layer search.
 */
#include "raster/transparency.h"

#include <bit>
#include <cstddef>
#include <type_traits>

#include "raster/attribute_walk.h"
#include "raster/depth.h"
#include "raster/fragment_quads.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

using pixel::splat;
using pixel::square;

// The lower bound is open and the upper one closed: z = 100 matches stored depths above 98.9 and
// up to 101.1. The vector test in fill_weighted_layer_triangle must keep the same bounds. A NaN on
// either side matches nothing.
inline bool matches(float z, float s) {
    return z - 1.1f < s && s <= z + 1.1f;
}

// The walk of the two shading routines: `pixel_fn(index, n, uv)` for every
// pixel.
template <typename Pixel>
void layer_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const DrawRegion& region, int32_t width, int32_t height, int32_t stride,
                Pixel pixel_fn) {
    const SortedCorners s = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of(region, width, height);
    if (!walk::may_draw(s, clip)) return;
    walk::walk_attributes<walk::EdgeX::Truncated, walk::Steps::Divide>(
        s, clip, walk::TexUV{}, [&](walk::AttributeSpan sp) {
            // Widening y before the product keeps the index arithmetic out of 32 bits.
            const ptrdiff_t row = ptrdiff_t(sp.y) * stride;
            for (int32_t x = sp.l; x < sp.r; ++x) {
                pixel_fn(row + x, sp.n, sp.uv);
                // The fourth lane of n is the depth, so this one addition steps normal and depth
                // together.
                sp.n = _mm_add_ps(sp.n, sp.n_step);
                sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
            }
        });
}

// The same walk with the depth alone: `pixel_fn(index, z)` for every pixel.
template <typename Pixel>
void depth_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const DrawRegion& region, int32_t width, int32_t height, int32_t stride,
                Pixel pixel_fn) {
    const SortedCorners s = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of(region, width, height);
    if (!walk::may_draw(s, clip)) return;
    walk::walk_depth<walk::EdgeX::Truncated, walk::Steps::Divide>(
        s, clip, [&](int32_t y, int32_t l, int32_t r, float z, float z_step) {
            const ptrdiff_t row = ptrdiff_t(y) * stride;
            // Depth grows by one addition per pixel, as the depth lane does in layer_walk.
            // Computing it from x directly would round differently from the shading pass.
            for (int32_t x = l; x < r; ++x, z += z_step) pixel_fn(row + x, z);
        });
}

// Light of a layer fragment: c_k = highlight ? d^16 x specular + ambient
// [+ max(0, d) x diffuse when `diffuse_too`] : max(0, d) x diffuse + ambient;
// l = min(255, max(0, c_1, c_2, c_3)).
template <bool DiffuseToo>
__m128 layer_light(const pixel::LightSet& ls, __m128 n, bool highlight) {
    const __m128 d = ls.dots(pixel::unit_normal(n));
    // Four squarings give the 16th power. It is taken from the unclamped d, and the even power
    // drops the sign, so d = -1 gives 1 just as d = 1 does.
    const __m128 d16 = square(square(square(square(d))));
    const __m128 dp = _mm_max_ps(d, _mm_setzero_ps());
    __m128 l = _mm_setzero_ps();
    // The light index arrives as a type because splat needs its lane number at compile time.
    auto one = [&](auto k_constant) {
        constexpr int k = decltype(k_constant)::value;
        __m128 ck;
        if (highlight && !DiffuseToo) {
            ck = _mm_add_ps(_mm_mul_ps(splat<k>(d16), ls.specular[k]), ls.ambient[k]);
        } else {
            ck = _mm_add_ps(_mm_mul_ps(splat<k>(dp), ls.diffuse[k]), ls.ambient[k]);
            if (highlight) ck = _mm_add_ps(ck, _mm_mul_ps(splat<k>(d16), ls.specular[k]));
        }
        // Lights are not summed: each channel keeps its brightest light, and starting from zero
        // removes negative results.
        l = _mm_max_ps(l, ck);
    };
    one(std::integral_constant<int, 0>{});
    one(std::integral_constant<int, 1>{});
    one(std::integral_constant<int, 2>{});
    return _mm_min_ps(l, _mm_set1_ps(255.0f));
}

// min(l x t x w, 65535), rounded, >> 8 per channel.
inline uint32_t weighted_contribution(__m128 l, __m128 t, float w) {
    // For l = 200, t = 100, w = 0.8 the product is 16000, and 16000 >> 8 = 62. The limit of 65535
    // holds a channel to 255 after the shift, so it can't spill into its neighbour.
    const __m128 c = _mm_mul_ps(_mm_mul_ps(l, t), _mm_set1_ps(w));
    return pixel::pack_channels(_mm_min_ps(c, _mm_set1_ps(65535.0f)));
}

// "Weighted transparency" four fragments at a time; a fragment's own value
// is its weight, 0.8 exactly when it matches layer 0 alone, which is when
// it takes the highlight.
class WeightedShade {
public:
    static constexpr bool TEXTURED = true;

    // This is compared for exact equality with the weight a fragment carries, so it must stay the
    // same float as entry 1 of WEIGHT_OF_MATCHES, and no other entry may equal it.
    static constexpr float HIGHLIGHT_WEIGHT = 0.8f;

    explicit WeightedShade(const uint32_t* image) : image_(image) {}

    uint32_t one(const pixel::LightSet& ls, __m128 n, __m128 uv, float w) const {
        const __m128 l = layer_light<false>(ls, n, w == HIGHLIGHT_WEIGHT);
        return weighted_contribution(l, pixel::bilinear_texel(image_, uv), w);
    }

    // The four-lane form of one(): p.own holds the weights, and the comparison turns them into a
    // mask choosing the highlight lane by lane. The two forms must be changed together, or a
    // pixel's colour would depend on how its fragment was grouped.
    __m128i four(const pixel::FragmentLanes& p, const pixel::LightQuad& q) const {
        __m128 l[3], t[3];
        pixel::highlight_lights4(q, p, _mm_cmpeq_ps(p.own, _mm_set1_ps(HIGHLIGHT_WEIGHT)), l);
        pixel::bilinear_texels4(image_, p.u, p.v, t[0], t[1], t[2]);
        const __m128 limit = _mm_set1_ps(65535.0f);
        __m128i c[3];
        for (int j = 0; j < 3; ++j) {
            // Multiplied in the same order as in weighted_contribution, so that the rounding
            // agrees.
            const __m128 share = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(l[j], t[j]), p.own), limit);
            c[j] = _mm_srai_epi32(_mm_cvtps_epi32(share), 8);
        }
        return pixel::pack_limited4(c[0], c[1], c[2]);
    }

private:
    const uint32_t* image_;
};

}  // namespace

// Sorted insertion without a loop. With layers 10, 20, 30, 40 and z = 25, the comparison sets bits
// 2 and 3, k is 2, and the result is 10, 20, 25, 30.
void record_nearest_layers(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, uint32_t* layers, int32_t width,
                           int32_t height, int32_t stride) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    depth_walk(a, b, c, region, width, height, stride, [&](ptrdiff_t i, float z) {
        // The first layer k the depth is nearer than; the layers from k on
        // move up one place (the fourth falls out) and z takes place k.
        __m128i* cell = reinterpret_cast<__m128i*>(layers + 4 * i);
        const __m128i s = _mm_loadu_si128(cell);
        const unsigned nearer =
            unsigned(_mm_movemask_ps(_mm_cmplt_ps(_mm_set1_ps(z), _mm_castsi128_ps(s))));
        // The comparison is strict, so a depth equal to the fourth layer leaves the cell alone,
        // and one equal to an earlier layer goes in behind it as a layer of its own.
        if (nearer == 0) return;
        const __m128i k = _mm_set1_epi32(std::countr_zero(nearer));
        // The byte shift moves each depth up one lane and puts zero in lane 0. That zero is never
        // stored: lane 0 either lies below k and keeps its old depth, or is k and takes z.
        const __m128i moved = _mm_slli_si128(s, 4);
        const __m128i zs = _mm_set1_epi32(int(std::bit_cast<uint32_t>(z)));
        const __m128i below = _mm_cmplt_epi32(lane, k);
        const __m128i at = _mm_cmpeq_epi32(lane, k);
        const __m128i placed = _mm_or_si128(_mm_and_si128(at, zs), _mm_andnot_si128(at, moved));
        _mm_storeu_si128(cell,
                         _mm_or_si128(_mm_and_si128(below, s), _mm_andnot_si128(below, placed)));
    });
}

void fill_weighted_layer_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target, const uint32_t* layers) {
    // The weight by the set of matched layers (bit k for layer k): 0.8,
    // 0.5, 0.3, 0.2 for layer 0, 1, 2, 3 alone, 0.1 for none or several.
    static constexpr float WEIGHT_OF_MATCHES[16] = {0.1f, 0.8f, 0.5f, 0.1f, 0.3f, 0.1f, 0.1f, 0.1f,
                                                    0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    const WeightedShade shade(texture_image);
    pixel::FragmentQueue<WeightedShade> queue(lights, shade, target.colour);
    layer_walk(a, b, c, tile, target.width, target.height, target.stride,
               [&](ptrdiff_t i, __m128 n, __m128 uv) {
                   const float z = walk::depth_of(n);
                   // The layer words hold float bits, so they are reinterpreted, not converted.
                   const __m128 s = _mm_castsi128_ps(
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(layers + 4 * i)));
                   // For z = 100 and layers 100, 150, 200, 300 the mask is 1 and the weight 0.8.
                   // With 99.5 and 100.8 in front the mask is 3 and the weight 0.1; two faces at
                   // the same depth end up there too.
                   const unsigned mask = unsigned(
                       _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(z - 1.1f), s),
                                                  _mm_cmple_ps(s, _mm_set1_ps(z + 1.1f)))));
                   queue.push(i, n, uv, WEIGHT_OF_MATCHES[mask]);
               });
    // The queue lives only for this call, so fragments still waiting in it are shaded before it
    // goes.
    queue.shade();
}

void count_fragments(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& region, uint8_t* counts, int32_t width, int32_t height,
                     int32_t stride) {
    // Takes whole spans instead of single pixels, since the depth isn't needed. Edge and step
    // modes must stay those of depth_walk, or the slices sized from these counts would not fit the
    // insertion pass.
    walk::walk_depth<walk::EdgeX::Truncated, walk::Steps::Divide>(
        sort_by_row(a, b, c), walk::clip_of(region, width, height),
        [&](int32_t y, int32_t l, int32_t r, float, float) {
            // + 1 saturating at 255, sixteen counts at a time.
            uint8_t* row = counts + ptrdiff_t(y) * stride;
            const __m128i one = _mm_set1_epi8(1);
            int32_t x = l;
            // A block is taken only if it fits in the span, so no count outside it is rewritten. A
            // span 5 .. 41 takes two blocks, up to 36, and leaves 37 .. 41 to the loop below.
            for (; x + 16 <= r; x += 16) {
                __m128i* at = reinterpret_cast<__m128i*>(row + x);
                _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), one));
            }
            for (; x < r; ++x)
                if (row[x] != 255) ++row[x];
        });
}

void insert_fragment_depths(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            const DrawRegion& tile, int32_t width, int32_t height,
                            const FragmentSlices& slices) {
    depth_walk(a, b, c, tile, width, height, slices.stride, [&](ptrdiff_t i, float z) {
        // A pixel with no count has no slice, so its offset must not be used.
        const uint32_t count = slices.counts[i];
        if (count == 0) return;
        float* s = slices.store + slices.offsets[i];
        for (uint32_t k = 0; k < count; ++k) {
            if (z < s[k]) {
                // Moves from the top down so that each entry is read before it is overwritten.
                // Slice 10, 30, FAR_FLOAT_DEPTH with z = 20 becomes 10, 20, 30. The slice must
                // have been filled with far depths beforehand, or z finds no place.
                for (uint32_t j = count - 1; j > k; --j) s[j] = s[j - 1];
                s[k] = z;
                return;
            }
        }
    });
}

namespace {

// The layer index k of a fragment of depth z at a pixel with `count`
// fragments, `depth(k)` its layer k: the first of the first min(count, 10)
// layers it matches, else count; false when it lies behind the tenth (or
// the pixel has none).
template <typename Depth>
inline bool peeled_layer(uint32_t count, float z, Depth depth, uint32_t& k) {
    if (count == 0) return false;
    const uint32_t searched = count < PEELED_LAYERS ? count : PEELED_LAYERS;
    k = 0;
    while (k < searched && !matches(z, depth(k))) ++k;
    // With 3 fragments and no match, k is 3 and the fragment is shaded as if behind them; with 12
    // and no match it is dropped. A true result therefore leaves k at 9 or less.
    return k < searched || count < PEELED_LAYERS;
}

}  // namespace

void fill_peeled_layer_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const DrawRegion& tile, const uint32_t* texture_image,
                                const PhongLight lights[3], const RasterTarget& target,
                                const FragmentSlices& slices) {
    const pixel::LightSet ls(lights);
    layer_walk(a, b, c, tile, target.width, target.height, target.stride,
               [&](ptrdiff_t i, __m128 n, __m128 uv) {
                   const float* s = slices.store + slices.offsets[i];
                   uint32_t k;
                   if (!peeled_layer(slices.counts[i], walk::depth_of(n),
                                     [s](uint32_t j) { return s[j]; }, k))
                       return;
                   const __m128 l = layer_light<true>(ls, n, k == 0);
                   const __m128 t = pixel::bilinear_texel(texture_image, uv);
                   // Layer 3 gives 7 x 0.1. WEIGHT_OF_LAYER uses the same expression, so both
                   // shading forms get identical weights.
                   const float w = float(10 - int32_t(k)) * 0.1f;
                   target.colour[i] =
                       pixel::add_saturated(target.colour[i], weighted_contribution(l, t, w));
               });
}

void fill_peeled_layer_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const DrawRegion& tile, const uint32_t* texture_image,
                                const PhongLight lights[3], const RasterTarget& target,
                                const FragmentLayers& layers) {
    // The destructor shades what is still queued when this returns. For many triangles one shared
    // object is better, as its queues then fill across triangles.
    PeeledLayerShading shading(tile, texture_image, lights, target, layers);
    shading.triangle(a, b, c);
}

void PeeledLayerShading::triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c) {
    // The weights (10 - k) x 0.1 of layers k = 0 .. 10.
    static constexpr float WEIGHT_OF_LAYER[PEELED_LAYERS + 1] = {
        float(10) * 0.1f, float(9) * 0.1f, float(8) * 0.1f, float(7) * 0.1f,
        float(6) * 0.1f,  float(5) * 0.1f, float(4) * 0.1f, float(3) * 0.1f,
        float(2) * 0.1f,  float(1) * 0.1f, float(0) * 0.1f};
    const uint8_t* counts = layers_.counts;
    const FragmentLayers& kept = layers_;
    layer_walk(a, b, c, region_, target_.width, target_.height, target_.stride,
               [&](ptrdiff_t i, __m128 n, __m128 uv) {
                   uint32_t k;
                   if (!peeled_layer(counts[i], walk::depth_of(n),
                                     [&kept, i](uint32_t j) { return kept.layer(size_t(i), j); },
                                     k))
                       return;
                   // Highlight is a template argument of light, so the four pixels lit together
                   // must agree on it; hence one queue for each case.
                   Queue& q = k == 0 ? front_ : behind_;
                   q.n[q.count] = n;
                   q.uv[q.count] = uv;
                   q.at[q.count] = i;
                   q.weight[q.count] = WEIGHT_OF_LAYER[k];
                   // Up to three pixels per queue stay waiting after this method returns, so the
                   // colour buffer is complete only after finish() or destruction.
                   if (++q.count < 4) return;
                   if (k == 0)
                       light<true>(q);
                   else
                       light<false>(q);
               });
}

// Needs at least one queued pixel, since lane 0 supplies the spare lanes; finish() checks for
// that, and triangle() calls with four.
template <bool Highlight>
void PeeledLayerShading::light(Queue& q) {
    for (int j = q.count; j < 4; ++j) {  // lanes past the queue repeat its first pixel
        q.n[j] = q.n[0];
        q.uv[j] = q.uv[0];
        q.weight[j] = q.weight[0];
    }
    __m128 x = q.n[0], y = q.n[1], z = q.n[2], depth = q.n[3];
    // Turns four pixels of x, y, z, depth into one register per component. The depth has done its
    // work in choosing the layer and isn't used again.
    _MM_TRANSPOSE4_PS(x, y, z, depth);
    const __m128 uv01 = _mm_movelh_ps(q.uv[0], q.uv[1]);  // u0 v0 u1 v1
    const __m128 uv23 = _mm_movelh_ps(q.uv[2], q.uv[3]);
    const __m128 u = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 v = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
    // layer_light<true> per lane: c_k = max(0, d) x diffuse + ambient, plus
    // d^16 x specular on layer 0; l = min(255, max(0, c_1, c_2, c_3)).
    pixel::unit_normals(x, y, z);
    const __m128 zero = _mm_setzero_ps();
    __m128 l[3] = {zero, zero, zero};
    for (int k = 0; k < 3; ++k) {
        const __m128 d = lights_.dot(k, x, y, z);
        const __m128 dp = _mm_max_ps(d, zero);
        for (int j = 0; j < 3; ++j) {
            __m128 ck = _mm_add_ps(_mm_mul_ps(dp, lights_.diffuse[k][j]), lights_.ambient[k][j]);
            if constexpr (Highlight) {
                const __m128 d16 = square(square(square(square(d))));
                ck = _mm_add_ps(ck, _mm_mul_ps(d16, lights_.specular[k][j]));
            }
            l[j] = _mm_max_ps(l[j], ck);
        }
    }
    __m128 t[3];
    pixel::bilinear_texels4(image_, u, v, t[0], t[1], t[2]);
    // min(l x t x w, 65535), rounded, >> 8, as weighted_contribution.
    const __m128 w = _mm_load_ps(q.weight);
    __m128i share[3];
    for (int j = 0; j < 3; ++j) {
        const __m128 lj = _mm_min_ps(l[j], _mm_set1_ps(255.0f));
        const __m128 cj = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(lj, t[j]), w), _mm_set1_ps(65535.0f));
        share[j] = _mm_srai_epi32(_mm_cvtps_epi32(cj), 8);
    }
    alignas(16) uint32_t shares[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(shares),
                    pixel::pack_limited4(share[0], share[1], share[2]));
    // Added one at a time because two lanes may hold the same pixel, and the second must read the
    // first one's sum. Spare lanes are left out by stopping at count.
    for (int j = 0; j < q.count; ++j)
        target_.colour[q.at[j]] = pixel::add_saturated(target_.colour[q.at[j]], shares[j]);
    // Emptying the queue here also makes a later finish() or the destructor add nothing twice.
    q.count = 0;
}

void enter_fragment_depths(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, int32_t width, int32_t height,
                           const FragmentLayers& layers) {
    uint8_t* counts = layers.counts;
    depth_walk(a, b, c, region, width, height, layers.stride, [&](ptrdiff_t i, float z) {
        const uint32_t n = counts[i];
        // The count must be zero before a frame's first triangle, because it alone tells kept
        // layers from old contents. It goes on rising past PEELED_LAYERS, up to 255.
        counts[i] = uint8_t(n + (n != 255));
        auto s = [&layers, at = size_t(i)](uint32_t k) -> float& { return layers.layer(at, k); };
        // The place to fill: a new layer while there are fewer than
        // PEELED_LAYERS, else the last, which falls out.
        uint32_t k = n < PEELED_LAYERS ? n : PEELED_LAYERS - 1;
        // A new layer still holds an old value, so z is tested against FAR_FLOAT_DEPTH instead.
        // The layer is written even when z fails, because the count has already grown and shading
        // will read it.
        if (n < PEELED_LAYERS) {
            if (!(z < FAR_FLOAT_DEPTH)) {
                s(k) = FAR_FLOAT_DEPTH;
                return;
            }
        } else if (!(z < s(k))) {
            return;
        }
        // The layers are ascending, so those z is smaller than are the last ones.
        for (; k > 0 && z < s(k - 1); --k) s(k) = s(k - 1);
        // With layers 10, 30 and z = 20, k starts at 2, 30 moves up to place 2, and z lands in
        // place 1.
        s(k) = z;
    });
}

}  // namespace quelmar
