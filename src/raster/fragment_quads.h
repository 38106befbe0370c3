// The fragments of one triangle lit four at a time (private to src/raster),
// for the fillers that add every fragment's colour to its pixel without a
// depth test (glass and weighted transparency).
//
// The walk goes pixel by pixel as ever: each pixel's values are the sums of
// the walk (the previous pixel's plus the step). A fragment waits in a queue
// with its normal and depth, its image coordinates (when `Shade::TEXTURED`;
// else they are 0) and one float of its own
// (what the shading reads of the buffers for it, found when it is queued);
// every fourth fragment the queue is shaded, one fragment per lane
// (`Shade::four`), with the operations the one-fragment shading
// (`Shade::one`, the channels across the lanes) takes for it, so the colours
// are the same bits. Each colour is then added to its pixel per byte with
// saturation; those additions do not depend on their order, and a triangle
// covers a pixel once anyway. The queue is emptied before the triangle's
// call returns; the last few fragments of a triangle that shaded no quad
// (most triangles of a fine mesh) go one at a time, without making the
// lights in all lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"

namespace quelmar::pixel {

// Four queued fragments, one per lane.
struct FragmentLanes {
    __m128 x, y, z, depth;  // the normal as walked, and the depth
    __m128 u, v;            // image coordinates
    __m128 own;             // the fragment's own value
};

template <typename Shade>
class FragmentQueue {
public:
    FragmentQueue(const PhongLight* lights, const Shade& shade, uint32_t* colour)
        : lights_(lights), shade_(shade), colour_(colour) {}

    // Queues the fragment for pixel `at` with its walked normal n (lane 3
    // the depth), image coordinates uv (lanes 0, 1) and own value.
    void push(ptrdiff_t at, __m128 n, __m128 uv, float own) {
        n_[count_] = n;
        if constexpr (Shade::TEXTURED) uv_[count_] = uv;
        own_[count_] = own;
        at_[count_] = at;
        if (++count_ == 4) shade();
    }

    // Shades the queued fragments and adds them to their pixels.
    void shade() {
        if (count_ == 0) return;
        if (!quad_lights_ && count_ < 4) {
            const LightSet ls(lights_);
            for (int i = 0; i < count_; ++i)
                colour_[at_[i]] =
                    add_saturated(colour_[at_[i]], shade_.one(ls, n_[i], uv_[i], own_[i]));
            count_ = 0;
            return;
        }
        for (int i = count_; i < 4; ++i) {  // lanes past the queue repeat its first fragment
            n_[i] = n_[0];
            if constexpr (Shade::TEXTURED) uv_[i] = uv_[0];
            own_[i] = own_[0];
        }
        FragmentLanes lanes;
        lanes.x = n_[0], lanes.y = n_[1], lanes.z = n_[2], lanes.depth = n_[3];
        _MM_TRANSPOSE4_PS(lanes.x, lanes.y, lanes.z, lanes.depth);
        if constexpr (Shade::TEXTURED) {
            const __m128 uv01 = _mm_movelh_ps(uv_[0], uv_[1]);  // u0 v0 u1 v1
            const __m128 uv23 = _mm_movelh_ps(uv_[2], uv_[3]);
            lanes.u = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0));
            lanes.v = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
        } else {
            lanes.u = lanes.v = _mm_setzero_ps();
        }
        lanes.own = _mm_loadu_ps(own_);
        if (!quad_lights_) quad_lights_.emplace(lights_);
        alignas(16) uint32_t colours[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), shade_.four(lanes, *quad_lights_));
        for (int i = 0; i < count_; ++i)
            colour_[at_[i]] = add_saturated(colour_[at_[i]], colours[i]);
        count_ = 0;
    }

private:
    const PhongLight* lights_;
    std::optional<LightQuad> quad_lights_;
    const Shade& shade_;
    uint32_t* colour_;
    __m128 n_[4];
    __m128 uv_[4] = {};
    float own_[4] = {};
    ptrdiff_t at_[4] = {};
    int count_ = 0;
};

// min(255, max(0, c_1, c_2, c_3)) per channel (blue, green, red) for four
// fragments, c_k = d^16 x specular + ambient where `highlight` (all lanes
// when `All`), otherwise max(0, d) x diffuse + ambient, d = direction_k .
// unit normal: the operations of the one-fragment light of textured glass
// and weighted transparency, lane by lane.
enum class Highlight : uint8_t { None, All, Some };

template <Highlight H>
[[gnu::always_inline]] inline void highlight_lights4(const LightQuad& q, __m128 x, __m128 y,
                                                     __m128 z, __m128 highlight, __m128 l[3]) {
    unit_normals(x, y, z);
    const __m128 zero = _mm_setzero_ps();
    l[0] = l[1] = l[2] = zero;
    for (int k = 0; k < 3; ++k) {
        const __m128 d = q.dot(k, x, y, z);
        const __m128 d16 = square(square(square(square(d))));
        const __m128 dp = _mm_max_ps(d, zero);
        for (int j = 0; j < 3; ++j) {
            __m128 c;
            const auto lit = [&] { return _mm_add_ps(_mm_mul_ps(dp, q.diffuse[k][j]), q.ambient[k][j]); };
            const auto high = [&] {
                return _mm_add_ps(_mm_mul_ps(d16, q.specular[k][j]), q.ambient[k][j]);
            };
            if constexpr (H == Highlight::None) c = lit();
            if constexpr (H == Highlight::All) c = high();
            if constexpr (H == Highlight::Some) c = choose(highlight, high(), lit());
            l[j] = _mm_max_ps(l[j], c);
        }
    }
    const __m128 limit = _mm_set1_ps(255.0f);
    for (int j = 0; j < 3; ++j) l[j] = _mm_min_ps(l[j], limit);
}

// highlight_lights4 with the highlight choice made once for the four when
// the mask is all or none of them.
inline void highlight_lights4(const LightQuad& q, const FragmentLanes& p, __m128 highlight,
                              __m128 l[3]) {
    switch (_mm_movemask_ps(highlight)) {
        case 0:
            highlight_lights4<Highlight::None>(q, p.x, p.y, p.z, highlight, l);
            break;
        case 0xF:
            highlight_lights4<Highlight::All>(q, p.x, p.y, p.z, highlight, l);
            break;
        default:
            highlight_lights4<Highlight::Some>(q, p.x, p.y, p.z, highlight, l);
            break;
    }
}

}  // namespace quelmar::pixel
