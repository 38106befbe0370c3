/*
 * Evaluates the lights' colours with SSE, bakes them into two square images, and projects and
 * fills the planar shadow. The image builders reduce each light record to constants once, then
 * evaluate them at every texel and keep the larger byte per channel. The images are snapshots, so
 * records must be normalised before a build and the images rebuilt after a change. The shadow pass
 * turns projected faces into row spans, with one mark byte per pixel deciding what is still to be
 * darkened. The random set-ups advance the seed held in Lights, so the order of their draws fixes
 * the result.
 */
#include "render/lights.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "mesh/vecmath.h"

namespace quelmar {

namespace {

// Channel 0 goes to the lowest lane, so after packing it ends up in the lowest byte of the pixel,
// where blue belongs.
__m128 load_channels(const uint16_t c[4]) {
    return _mm_setr_ps(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

// The per-light constants of the lit colour: D, A, S and 1 / (D + A + S),
// the reciprocal 0 in a channel whose sum is 0.
struct LitTerms {
    __m128 diffuse, ambient, specular, reciprocal;
};

// Nothing here depends on t, which lets the image builders call this once per light instead of
// once for each of the 262144 texels.
LitTerms lit_terms(const LightRecord& light) {
    LitTerms k;
    k.diffuse = load_channels(light.diffuse);
    k.ambient = load_channels(light.ambient);
    k.specular = load_channels(light.specular);
    const __m128 sum = _mm_add_ps(_mm_add_ps(k.diffuse, k.ambient), k.specular);
    // Where the sum is 0 the division gives infinity, and the comparison mask turns that into 0.
    // Without it lit_bytes would multiply 0 by infinity and get a NaN. The fourth channel of the
    // default records, 0 in all three colours, takes this path.
    k.reciprocal =
        _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), sum), _mm_cmpgt_ps(sum, _mm_setzero_ps()));
    return k;
}

// The four channels of the lit colour for t (in every lane), as bytes in the
// low 32 bits: S * ((A + D * t) + S * t^16) * (1 / (D + A + S)), limited to
// 0..255 and rounded to nearest even.
__m128i lit_bytes(const LitTerms& k, __m128 t) {
    // Four squarings give t^2, t^4, t^8 and t^16.
    __m128 t16 = _mm_mul_ps(t, t);
    t16 = _mm_mul_ps(t16, t16);
    t16 = _mm_mul_ps(t16, t16);
    t16 = _mm_mul_ps(t16, t16);
    // With S = 255, A = 15 and D = 51 the sum is 321. At t = 1 inner is 321 as well, so the
    // channel reaches S, 255; at t = 0 it is 255 * 15 / 321 = 11.9, stored as 12.
    const __m128 inner =
        _mm_add_ps(_mm_add_ps(k.ambient, _mm_mul_ps(k.diffuse, t)), _mm_mul_ps(k.specular, t16));
    __m128 v = _mm_mul_ps(_mm_mul_ps(k.specular, inner), k.reciprocal);
    // max first: a NaN becomes 0.
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i i = _mm_cvtps_epi32(v);
    // The values already lie in 0..255, so neither narrowing step, 32 to 16 bits and then 16 to 8,
    // changes them.
    i = _mm_packs_epi32(i, i);
    return _mm_packus_epi16(i, i);
}

// The computed fourth channel is discarded and alpha forced to 0xFF, whatever the record holds
// there.
inline uint32_t opaque_texel(__m128i bytes) {
    return (uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu) | 0xFF000000u;
}

void normalise_record_direction(LightRecord& record) {
    vec_normalize(record.direction);
}

void normalise_phong_direction(PhongLight& light) {
    // The fourth lane is cleared first so that it cannot add to the length. The aligned load and
    // store need direction to sit on a 16-byte boundary.
    const __m128 v = mask_xyz(_mm_load_ps(light.direction));
    _mm_store_ps(light.direction, normalize4(v));
}

// The parameter is 64 bits wide so that a caller can add a viewport offset before limiting without
// overflow.
int16_t saturate16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// One saturating darkening of a shadowed pixel: blue, green, red - 175,
// alpha - 255.
inline uint32_t darken(uint32_t pixel) {
    uint32_t out = 0;
    // For 0xFFC8B064, blue 100 drops to 0, green 176 to 1 and red 200 to 25, giving 0x00190100.
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (pixel >> shift) & 0xFFu;
        out |= (c > 175u ? c - 175u : 0u) << shift;
    }
    return out;  // alpha - 255 saturates to 0
}

// Darkens the pixels of a span not yet marked in the shadow buffer and marks
// them. Sixteen at a time: marked bytes stay as they are, unmarked ones
// become 1, and the darkening is the byte-wise saturating subtraction.
void darken_span(uint32_t* colour, uint8_t* shadow, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    // 0xAF is 175 for each of the three colour bytes and the top 0xFF is 255 for alpha, matching
    // darken, so a pixel gets the same result whichever loop reaches it.
    const __m128i amount = _mm_set1_epi32(int32_t(0xFFAFAFAFu));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + i));
        const __m128i fresh = _mm_cmpeq_epi8(marks, zero);
        // All sixteen pixels are marked already, so neither buffer needs a write.
        if (_mm_movemask_epi8(fresh) == 0) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shadow + i),
                         _mm_or_si128(marks, _mm_and_si128(fresh, one)));
        // Each mask byte has to cover a whole 32-bit pixel. Interleaving the mask with itself
        // doubles every byte, and doing so again as 16-bit units makes four copies, so lanes[0] to
        // lanes[3] line up with pixels i to i + 15 in order.
        const __m128i lo = _mm_unpacklo_epi8(fresh, fresh);
        const __m128i hi = _mm_unpackhi_epi8(fresh, fresh);
        const __m128i lanes[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo),
                                  _mm_unpacklo_epi16(hi, hi), _mm_unpackhi_epi16(hi, hi)};
        for (int g = 0; g < 4; ++g) {
            __m128i* p = reinterpret_cast<__m128i*>(colour + i + size_t(4 * g));
            const __m128i old = _mm_loadu_si128(p);
            const __m128i dark = _mm_subs_epu8(old, amount);
            // Fresh pixels take the darkened value and marked ones keep the old one, so the store
            // can cover all four.
            _mm_storeu_si128(
                p, _mm_or_si128(_mm_and_si128(lanes[g], dark), _mm_andnot_si128(lanes[g], old)));
        }
    }
    // At most fifteen pixels remain here, so this runs up to three times before the single-pixel
    // tail.
    for (; i + 4 <= n; i += 4) {
        uint32_t word;
        std::memcpy(&word, shadow + i, sizeof word);
        // Four marks of 1 give 0x01010101 - 0x01010101 = 0, so the group is skipped. For
        // 0x01000101 the expression gives 0x80800000, which is not 0, and the group is processed.
        if ((word - 0x01010101u) & ~word & 0x80808080u) {  // a zero byte among the four
            const __m128i marks = _mm_cvtsi32_si128(int32_t(word));
            // The twelve upper bytes are 0 and so compare as fresh too, but only the low four are
            // stored or widened below.
            const __m128i fresh = _mm_cmpeq_epi8(marks, zero);
            const int32_t marked =
                _mm_cvtsi128_si32(_mm_or_si128(marks, _mm_and_si128(fresh, one)));
            std::memcpy(shadow + i, &marked, sizeof marked);
            const __m128i lo = _mm_unpacklo_epi8(fresh, fresh);
            const __m128i lanes = _mm_unpacklo_epi16(lo, lo);
            __m128i* p = reinterpret_cast<__m128i*>(colour + i);
            const __m128i old = _mm_loadu_si128(p);
            const __m128i dark = _mm_subs_epu8(old, amount);
            _mm_storeu_si128(
                p, _mm_or_si128(_mm_and_si128(lanes, dark), _mm_andnot_si128(lanes, old)));
        }
    }
    for (; i < n; ++i) {
        // The all-ones or all-zero mask selects between the two colours without a branch, and its
        // lowest bit is the mark to set.
        const uint32_t fresh = shadow[i] == 0 ? ~0u : 0u;
        colour[i] = (darken(colour[i]) & fresh) | (colour[i] & ~fresh);
        shadow[i] = uint8_t(shadow[i] | (fresh & 1u));
    }
}

}  // namespace

void normalise_shadow_plane(Lights& lights) {
    // The aligned load relies on the alignas(16) of shadow_plane. No lane is masked, so d counts
    // towards the length and is scaled with a, b and c.
    const __m128 v = _mm_load_ps(lights.shadow_plane);
    const __m128 squared = horizontal_sum(_mm_mul_ps(v, v));
    _mm_store_ps(lights.shadow_plane, _mm_mul_ps(v, reciprocal_length(squared)));
}

void normalise_light_directions(Lights& lights) {
    for (LightRecord& record : lights.light_records) normalise_record_direction(record);
    for (PhongLight& light : lights.phong_lights) normalise_phong_direction(light);
}

uint32_t lit_colour(const LightRecord& light, float t) {
    return uint32_t(_mm_cvtsi128_si32(lit_bytes(lit_terms(light), _mm_set1_ps(t)))) & 0x00FFFFFFu;
}

void build_light_map(const Lights& lights, uint32_t* light_map) {
    LitTerms terms[3];
    __m128 directions[3];
    for (int i = 0; i < 3; ++i) {
        terms[i] = lit_terms(lights.light_records[i]);
        directions[i] = load_vec3(&lights.light_records[i].direction);
    }
    const float step = 1.0f / 256.0f;
    for (int row = 0; row < LIGHT_IMAGE_SIZE; ++row) {
        // The row drives x and the column y, each running from -1 to 255/256. Lookups by a normal
        // have to follow the same layout.
        const float x = float(row - 256) * step;
        for (int column = 0; column < LIGHT_IMAGE_SIZE; ++column) {
            const float y = float(column - 256) * step;
            // The absolute value keeps the root real outside the unit disc. At x = y = -1 it is |1
            // + 1 - 1| = 1, so z = -1; such a vector is longer than 1, and its d may exceed 1 and
            // fail the range test below.
            const float z = -std::sqrt(std::fabs(x * x + y * y - 1.0f));
            const __m128 normal = _mm_setr_ps(x, y, z, 0.0f);
            __m128i texel = _mm_setzero_si128();
            for (int i = 0; i < 3; ++i) {
                const __m128 d = dot4(directions[i], normal);
                const float dv = _mm_cvtss_f32(d);
                // The scalar test uses the lowest lane, while lit_bytes needs the same d in all
                // four. A NaN fails both comparisons and leaves the texel as it was.
                if (dv >= 0.0f && dv < 1.0f) texel = _mm_max_epu8(texel, lit_bytes(terms[i], d));
            }
            light_map[column + LIGHT_IMAGE_SIZE * row] = opaque_texel(texel);
        }
    }
}

void build_environment_map(const Lights& lights, uint32_t* environment_map) {
    LitTerms terms[3];
    float centre_x[3], centre_y[3];
    for (int i = 0; i < 3; ++i) {
        terms[i] = lit_terms(lights.light_records[i]);
        centre_x[i] = 256.0f * lights.light_records[i].direction.x;
        centre_y[i] = 256.0f * lights.light_records[i].direction.y;
    }
    const float fade = 1.0f / 255.0f;
    for (int row = 0; row < LIGHT_IMAGE_SIZE; ++row) {
        const float py = float(row - 256);
        for (int column = 0; column < LIGHT_IMAGE_SIZE; ++column) {
            const float px = float(column - 256);
            __m128i texel = _mm_setzero_si128();
            for (int i = 0; i < 3; ++i) {
                const float ex = px - centre_x[i];
                const float ey = py - centre_y[i];
                const float r = std::sqrt(ex * ex + ey * ey);
                // The factor 1.05 makes t reach 1 before the centre, for r up to about 12.1
                // pixels, which gives the spot a flat core. At r = 100, t is 155 * 1.05 / 255 =
                // 0.638.
                float t = (255.0f - r) * 1.05f * fade;
                t = std::min(std::max(t, 0.0f), 1.0f);
                // There is no range test here: beyond a radius of 255, t is 0 and the light still
                // contributes its S * A / (D + A + S), so the background is not necessarily black.
                texel = _mm_max_epu8(texel, lit_bytes(terms[i], _mm_set1_ps(t)));
            }
            environment_map[column + LIGHT_IMAGE_SIZE * row] = opaque_texel(texel);
        }
    }
}

// The order of the stages matters: phong directions come from the raw record directions, positions
// from the normalised phong directions, and the images from the normalised records.
void randomise_lights(Lights& lights, uint32_t* light_map, uint32_t* environment_map) {
    uint16_t& seed = lights.random_seed;
    const float per_400 = 1.0f / 400.0f;
    const float per_800 = 1.0f / 800.0f;
    for (LightRecord& record : lights.light_records) {
        Vec3& dir = record.direction;
        dir.x = float(random_in_range(seed, 0, 800) - 400) * per_400;
        dir.y = float(random_in_range(seed, 0, 800) - 400) * per_400;
        // The next line overwrites this value, but the draw still advances the seed. Removing it
        // would change every later number in the sequence.
        dir.z = float(random_in_range(seed, 0, 800) - 400) * per_400;
        // z is zero or negative, with a magnitude of up to 1.25 before normalising.
        dir.z = -(float(random_in_range(seed, 0, 1000)) * per_800);
        // Specular is drawn first because it bounds diffuse, which in turn bounds ambient. The
        // lower limits 220, 100 and 1 keep each range from being empty. Only specular gets a new
        // fourth channel.
        for (int c = 0; c < 4; ++c) record.specular[c] = uint16_t(random_in_range(seed, 220, 255));
        for (int c = 0; c < 3; ++c) {
            record.diffuse[c] = uint16_t(random_in_range(seed, 100, record.specular[c]));
        }
        for (int c = 0; c < 3; ++c) {
            record.ambient[c] = uint16_t(random_in_range(seed, 1, record.diffuse[c]));
        }
    }
    for (int i = 0; i < 3; ++i) {
        const LightRecord& record = lights.light_records[i];
        PhongLight& phong = lights.phong_lights[i];
        const __m128 dir = _mm_setr_ps(record.direction.x, record.direction.y,
                                       -std::fabs(record.direction.z), 0.0f);
        _mm_store_ps(phong.direction, normalize4(dir));
        for (int c = 0; c < 3; ++c) {
            // This is integer division, so an odd channel loses its half: 101 becomes 50.
            phong.diffuse[c] = float(record.diffuse[c] / 2);
            phong.ambient[c] = float(record.ambient[c] / 2);
            phong.specular[c] = float(record.specular[c]);
        }
        phong.diffuse[3] = phong.ambient[3] = phong.specular[3] = 0.0f;
    }
    for (LightRecord& record : lights.light_records) normalise_record_direction(record);
    for (int i = 0; i < 3; ++i) {
        const __m128 dir = _mm_load_ps(lights.phong_lights[i].direction);
        // Each coordinate is -1000 * (dir + 0.5) - 1000: a component of -1 gives -500, 0 gives
        // -1500 and 1 gives -2500.
        const __m128 pos =
            _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(-1000.0f), _mm_add_ps(dir, _mm_set1_ps(0.5f))),
                       _mm_set1_ps(1000.0f));
        store_vec3(&lights.light_positions[i], pos);
    }
    build_light_map(lights, light_map);
    build_environment_map(lights, environment_map);
}

void randomise_shadow(Lights& lights) {
    uint16_t& seed = lights.random_seed;
    lights.light_positions[0].x = float(random_in_range(seed, -1000, 1000));
    lights.light_positions[0].y = float(random_in_range(seed, -1000, 1000));
    // Only a and b are replaced; c and d keep what the previous normalisation left, so the new
    // plane depends on earlier calls as well as on the seed. The light's z is likewise kept.
    lights.shadow_plane[0] = float(random_in_range(seed, 0, 255)) / 255.0f;
    lights.shadow_plane[1] = float(random_in_range(seed, 0, 255)) / 255.0f;
    normalise_shadow_plane(lights);
}

SpotLightColour spot_light_colour(const Vec3& position, const Vec3& normal,
                                  const Vec3& light_position, const LightRecord& record) {
    const __m128 to_light = _mm_sub_ps(load_vec3(&light_position), load_vec3(&position));
    const __m128 u = _mm_mul_ps(to_light, reciprocal_length(dot4(to_light, to_light)));
    // max with the NaN-safe operand order: an unordered d gives 0.
    const __m128 d = _mm_max_ps(dot4(load_vec3(&normal), u), _mm_setzero_ps());
    // One squaring here and four in the loop give d^2, d^4, d^8, d^16 and d^32.
    __m128 d32 = _mm_mul_ps(d, d);
    for (int k = 0; k < 4; ++k) d32 = _mm_mul_ps(d32, d32);
    __m128 v = _mm_add_ps(
        _mm_add_ps(load_channels(record.diffuse), _mm_mul_ps(load_channels(record.ambient), d)),
        _mm_mul_ps(load_channels(record.specular), d32));
    // No lower limit is needed, since the channels are unsigned and d is at least 0. With diffuse
    // 51, ambient 15 and specular 255, d = 1 gives 321, cut to 255.
    v = _mm_min_ps(v, _mm_set1_ps(255.0f));
    alignas(16) int32_t value[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(value), _mm_cvtps_epi32(v));
    return {uint16_t(value[2]), uint16_t(value[0]), uint16_t(value[1])};
}

ShadowPoint shadow_corner(const Vec3& p, const Vec3& light_position, const float plane[4],
                          int width, int height) {
    const __m128 point = load_vec3(&p);
    const __m128 from_light = _mm_sub_ps(point, load_vec3(&light_position));
    const __m128 dir = _mm_mul_ps(from_light, reciprocal_length(dot4(from_light, from_light)));
    // The fourth lane becomes 1, so the product with the plane takes in its d as well.
    const __m128 dir1 = _mm_add_ps(mask_xyz(dir), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    // The plane arrives as a plain pointer with no promise of alignment, hence the unaligned load.
    const __m128 pl = _mm_loadu_ps(plane);
    const __m128 dot = horizontal_sum(_mm_mul_ps(pl, dir1));
    __m128 rows[4];
    // The mask has all bits set in lane i alone, so dot is added only on the diagonal. For plane
    // (0, 0, 1, 0), light (0, 0, -10) and p (30, 0, 30), D is (0.6, 0, 0.8) and dot 0.8; x becomes
    // 30 * 0.8 + 30 * 0.6 = 42, or 362 in a viewport 640 wide.
    for (int i = 0; i < 4; ++i) {
        alignas(16) int32_t lane_mask[4] = {0, 0, 0, 0};
        lane_mask[i] = -1;
        const __m128 unit = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<__m128i*>(lane_mask)));
        rows[i] = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane[i]), dir1), _mm_and_ps(dot, unit));
    }
    __m128 q =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), rows[0]), _mm_mul_ps(_mm_set1_ps(p.y), rows[1]));
    q = _mm_add_ps(_mm_add_ps(q, _mm_mul_ps(_mm_set1_ps(p.z), rows[2])), rows[3]);
    // Far outside the 16-bit range the result saturates anyway; clamping
    // first keeps the conversion defined (a NaN becomes the low limit).
    q = _mm_min_ps(_mm_max_ps(q, _mm_set1_ps(-1.0e6f)), _mm_set1_ps(1.0e6f));
    alignas(16) int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_cvtps_epi32(q));
    return {saturate16(int64_t(r[0]) + width / 2), saturate16(int64_t(r[1]) + height / 2)};
}

void draw_tiled_background(const uint32_t* texture_image, uint32_t* colour_buffer, int width,
                           int height) {
    for (int y = 0; y < height; ++y) {
        // The mask works as a modulo because the image side is a power of two.
        const uint32_t* src = texture_image + size_t(y & (LIGHT_IMAGE_SIZE - 1)) * LIGHT_IMAGE_SIZE;
        uint32_t* dst = colour_buffer + size_t(y) * size_t(width);
        for (int x = 0; x < width; x += LIGHT_IMAGE_SIZE) {
            // The last piece is cut at the right edge: a width of 700 copies 512 texels and then
            // 188, both from the start of the same source row.
            const int n = std::min(LIGHT_IMAGE_SIZE, width - x);
            std::memcpy(dst + x, src, size_t(n) * sizeof(uint32_t));
        }
    }
}

void fill_shadow_triangle(const ShadowPoint corners[3], uint32_t* colour_buffer,
                          uint8_t* shadow_buffer, int width, int height) {
    // Sorting works on a copy because the corners are const.
    ShadowPoint c[3] = {corners[0], corners[1], corners[2]};
    if (c[0].x < 0 && c[0].y < 0 && c[1].x < 0 && c[1].y < 0 && c[2].x < 0 && c[2].y < 0) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i < 2; ++i) {
            if (c[i].y > c[i + 1].y) {
                std::swap(c[i], c[i + 1]);
                swapped = true;
            }
        }
    }
    // 16.16 edge columns; 64-bit so that no 16-bit corner pair overflows.
    const auto slope = [](const ShadowPoint& a, const ShadowPoint& b) -> int64_t {
        const int64_t dy = int64_t(b.y) - a.y;
        // An edge with equal y at both ends covers no rows, so its 0 is never used to place a
        // span.
        return dy == 0 ? 0 : (int64_t(b.x - a.x) * 65536) / dy;
    };
    const int64_t long_slope = slope(c[0], c[2]);
    const int64_t first_slope = slope(c[0], c[1]);
    const int64_t second_slope = slope(c[1], c[2]);
    const int64_t x0 = int64_t(c[0].x) * 65536;
    const int64_t x1 = int64_t(c[1].x) * 65536;

    const int first_row = std::max<int>(c[0].y, 1);
    const int end_row = std::min<int>(c[2].y, height);
    for (int y = first_row; y < end_row; ++y) {
        // Columns are computed from the corner rather than accumulated, so starting below a
        // clipped top still gives the right place.
        const int64_t long_x = x0 + int64_t(y - c[0].y) * long_slope;
        // With corners (10, 0), (30, 10) and (10, 20), row 5 has the long edge at 10 and the short
        // one at 10 + 5 * 2 = 20, so pixels 10 to 19 are filled.
        const int64_t short_x = y < c[1].y ? x0 + int64_t(y - c[0].y) * first_slope
                                           : x1 + int64_t(y - c[1].y) * second_slope;
        int64_t left = long_x >> 16;
        int64_t right = short_x >> 16;
        if (left > right) std::swap(left, right);
        // Rejecting empty and outside spans before clamping keeps right - left positive, as the
        // conversion to size_t requires.
        if (left == right || left >= width || right <= 0) continue;
        left = std::max<int64_t>(left, 0);
        right = std::min<int64_t>(right, width);
        const size_t row = size_t(y) * size_t(width);
        darken_span(colour_buffer + row + size_t(left), shadow_buffer + row + size_t(left),
                    size_t(right - left));
    }
}

void draw_planar_shadow(const Lights& lights, const uint32_t* texture_image, const Face* faces,
                        uint32_t face_count, const Vec3* view_vertices, uint32_t vertex_count,
                        uint32_t* colour_buffer, uint8_t* shadow_buffer, int width, int height,
                        ShadowPoint* points) {
    draw_tiled_background(texture_image, colour_buffer, width, height);
    // Marks from an earlier frame would otherwise leave those pixels of the fresh background
    // undarkened.
    std::memset(shadow_buffer, 0, size_t(width) * size_t(height));
    const Vec3& light = lights.light_positions[0];
    const bool per_vertex = points != nullptr;
    if (per_vertex) {
        for (uint32_t v = 0; v < vertex_count; ++v) {
            points[v] = shadow_corner(view_vertices[v], light, lights.shadow_plane, width, height);
        }
    }
    for (uint32_t f = 0; f < face_count; ++f) {
        const Face& face = faces[f];
        // This test must precede the lookups below, which index points or view_vertices with the
        // same three values.
        if (face.a >= vertex_count || face.b >= vertex_count || face.c >= vertex_count) continue;
        if (per_vertex) {
            const ShadowPoint corners[3] = {points[face.a], points[face.b], points[face.c]};
            fill_shadow_triangle(corners, colour_buffer, shadow_buffer, width, height);
            continue;
        }
        const ShadowPoint corners[3] = {
            shadow_corner(view_vertices[face.a], light, lights.shadow_plane, width, height),
            shadow_corner(view_vertices[face.b], light, lights.shadow_plane, width, height),
            shadow_corner(view_vertices[face.c], light, lights.shadow_plane, width, height)};
        fill_shadow_triangle(corners, colour_buffer, shadow_buffer, width, height);
    }
}

}  // namespace quelmar
