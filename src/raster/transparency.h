// The two order-independent transparency modes. Every fragment of every
// face adds a share of its lit, bilinearly filtered texel to the colour
// buffer, and the share falls with the fragment's depth order at its pixel,
// which a depth pass over all faces has found before the colour pass.
//
// All these routines walk as raster/attribute_walk.h says, with a 22.10 edge
// x stepped by (delta x x 1024) / dy (truncating) and the depth, normal and
// image coordinates (tex as unsigned 16-bit values) stepped by exact
// divisions. So the counting, insertion and shading passes of depth peeling
// cover exactly the same pixels of a face, whatever region each is given,
// and every pass of a mode sees the same depth at a pixel. Reciprocal
// square roots are exact; a normal of length zero lights as if every dot
// product were 0.
//
// A fragment of depth z matches a stored depth s when z - 1.1 < s <= z + 1.1.
// Contributions are min(l x t x w, 65535) rounded, >> 8, per channel, added
// to the pixel per byte with saturation, so a frame does not depend on the
// order of the faces or on the tile split. Nothing is written outside the
// region cut to the target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/phong_light.h"
#include "raster/pixel_light.h"
#include "raster/screen_vertex.h"

namespace quelmar {

// "Weighted transparency": the four nearest depths of a pixel, ascending,
// as float words at 4 x (y x stride + x) .. + 3 of `layers` (the depth
// buffer, cleared to FAR_FLOAT_DEPTH): a fragment nearer than one of them
// is inserted in order and the farthest falls out; one not nearer than the
// fourth changes nothing (nor does a NaN). The four kept are the four
// smallest depths whatever the face order, so regions may run in parallel.
void record_nearest_layers(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, uint32_t* layers, int32_t width,
                           int32_t height, int32_t stride);

// Shading of "Weighted transparency" (no depth test, only the colour is
// written). With the set of stored layers the fragment matches: only layer
// 0 -> c_k = d^16 x specular + ambient and weight 0.8; otherwise c_k =
// max(0, d) x diffuse + ambient, weight 0.5, 0.3, 0.2 for only layer 1, 2,
// 3, and 0.1 for no layer or several; l = min(255, max(0, c_1, c_2, c_3)).
void fill_weighted_layer_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target, const uint32_t* layers);

// The per-pixel fragment lists of "Depth peeling transparency": pixel i =
// y x stride + x has `counts[i]` fragments (0..255, saturating) and, when
// that is not 0, the slice store[offsets[i]] .. store[offsets[i] + counts[i]
// - 1], kept ascending. Offsets are indices into the store, never
// addresses; a count of 0 means no slice.
struct FragmentSlices {
    uint8_t* counts;
    uint32_t* offsets;
    float* store;
    int32_t stride;
};

// Adds 1 to the count of every pixel the triangle covers in the region cut
// to width x height, saturating at 255.
void count_fragments(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& region, uint8_t* counts, int32_t width, int32_t height,
                     int32_t stride);

// Enters the fragment depth into the slice of every covered pixel of the
// region: at the first entry it is smaller than, the entries from there
// moving up one place and the last falling out. Writes only inside the
// pixel's own slice. After every face has been entered a slice holds its
// pixel's nearest depths in ascending order.
void insert_fragment_depths(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            const DrawRegion& tile, int32_t width, int32_t height,
                            const FragmentSlices& slices);

// The nearest layers of "Depth peeling transparency" as the frame keeps
// them: pixel i = y x stride + x has `counts[i]` fragments (0..255,
// saturating) and its min(counts[i], PEELED_LAYERS) nearest depths,
// ascending, as layer(i, 0), layer(i, 1), ...; the entries past them hold
// whatever an earlier frame left. The shading reads no more than the first
// PEELED_LAYERS depths of a slice, and those are exactly the layers kept,
// so both forms shade alike.
inline constexpr uint32_t PEELED_LAYERS = 10;

struct FragmentLayers {
    uint8_t* counts;
    float* layers;  // PEELED_LAYERS x plane entries
    size_t plane;   // at least the viewport's stride x height
    int32_t stride;

    // A pixel's first two layers lie side by side (most pixels have one or
    // two, read together), the others in planes of one depth per pixel.
    float& layer(size_t i, uint32_t k) const {
        return layers[k < 2 ? 2 * i + k : size_t(k) * plane + i];
    }
};

// Counting and insertion in one walk: adds 1 to the count of every pixel
// the triangle covers in the region cut to width x height (saturating at
// 255) and enters the depth among the pixel's kept layers as
// insert_fragment_depths enters it into a whole slice whose entries start
// at FAR_FLOAT_DEPTH: at the first layer it is smaller than, the layers
// from there moving up one place and the last kept falling out; a depth
// not below FAR_FLOAT_DEPTH (or NaN) takes none while the pixel has fewer
// than PEELED_LAYERS, which then gains a FAR_FLOAT_DEPTH layer. Writes only
// the counts and layers of the region's pixels.
void enter_fragment_depths(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, int32_t width, int32_t height,
                           const FragmentLayers& layers);

// Shading of "Depth peeling transparency" (no depth test). The layer index
// k is the first of the first min(c, 10) slice entries the fragment
// matches; when none does, k = c for c < 10 and the pixel is skipped for
// c >= 10 (as it is for c = 0). c_j = max(0, d) x diffuse + ambient, plus
// d^16 x specular when k = 0; l = min(255, max(0, c_1, c_2, c_3)); weight
// (10 - k) x 0.1.
void fill_peeled_layer_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const DrawRegion& tile, const uint32_t* texture_image,
                                const PhongLight lights[3], const RasterTarget& target,
                                const FragmentSlices& slices);
// The same from the kept nearest layers, for many triangles in turn: each
// pixel to shade waits in a queue with its walk's values and weight, the
// front layer's pixels (lit with the highlight) in one and the others in
// another, and every fourth pixel of a queue it is lit, one pixel per lane,
// with the operations the one-pixel shading takes for each lane; the
// shares are then added pixel by pixel in queue order. The additions
// saturate, so two fragments of one pixel add up in either order. Whatever
// waits is shaded by finish() (and on destruction).
class PeeledLayerShading {
public:
    PeeledLayerShading(const DrawRegion& region, const uint32_t* texture_image,
                       const PhongLight lights[3], const RasterTarget& target,
                       const FragmentLayers& layers)
        : region_(region), image_(texture_image), lights_(lights), target_(target),
          layers_(layers) {}
    PeeledLayerShading(const PeeledLayerShading&) = delete;
    PeeledLayerShading& operator=(const PeeledLayerShading&) = delete;
    ~PeeledLayerShading() { finish(); }

    void triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
    void finish() {
        if (front_.count != 0) light<true>(front_);
        if (behind_.count != 0) light<false>(behind_);
    }

private:
    struct Queue {
        __m128 n[4], uv[4];
        alignas(16) float weight[4] = {};
        ptrdiff_t at[4] = {};
        int count = 0;
    };
    template <bool Highlight>
    void light(Queue& q);

    DrawRegion region_;
    const uint32_t* image_;
    pixel::LightQuad lights_;
    const RasterTarget& target_;
    FragmentLayers layers_;
    Queue front_;   // layer 0
    Queue behind_;  // layers 1 ..
};

// One triangle of it.
void fill_peeled_layer_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const DrawRegion& tile, const uint32_t* texture_image,
                                const PhongLight lights[3], const RasterTarget& target,
                                const FragmentLayers& layers);

}  // namespace quelmar
