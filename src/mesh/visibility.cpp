#include "mesh/visibility.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "platform/polled_threads.h"
#include "platform/workers.h"
#include "raster/face_samples.h"
#include "raster/screen_vertex.h"

namespace quelmar {

namespace {

constexpr size_t SAMPLE_ENTRIES = size_t(SAMPLE_SIZE) * SAMPLE_SIZE;
constexpr SampleExtent WHOLE{0, SAMPLE_SIZE, 0, SAMPLE_SIZE};

struct Projected {
    int16_t x, y;
    float z;
};

// One set of sampling buffers with the flags it accumulates.
struct Sampler {
    Buffer<uint32_t> ids;
    Buffer<float> depth;
    Buffer<Vec3> rotated;
    Buffer<Projected> projected;
    FaceVisibility flags;
    // Rows of the start values, copied over the part a view wrote.
    uint32_t far_ids[SAMPLE_SIZE];
    float far_depths[SAMPLE_SIZE];
    SampleExtent written;  // what the last view wrote, still to be cleared

    bool allocate(uint32_t vertex_count, uint32_t face_count) {
        std::fill_n(far_ids, SAMPLE_SIZE, 0xFFFFFFFFu);
        std::fill_n(far_depths, SAMPLE_SIZE, SAMPLE_FAR_DEPTH);
        return ids.allocate_count(SAMPLE_ENTRIES) && depth.allocate_count(SAMPLE_ENTRIES) &&
               rotated.allocate_count(vertex_count) && projected.allocate_count(vertex_count) &&
               flags.drawn.allocate_count(face_count) && flags.seen.allocate_count(face_count);
    }

    void clear(const SampleExtent& w) {
        if (w.empty()) return;
        const size_t n = size_t(w.right - w.left) * 4;
        for (int32_t y = w.first_row; y < w.end_row; ++y) {
            const size_t at = size_t(y) * SAMPLE_SIZE + size_t(w.left);
            std::memcpy(ids.data() + at, far_ids, n);
            std::memcpy(depth.data() + at, far_depths, n);
        }
    }

    // Rotates and places the vertices.
    void project(const Vec3* vertices, uint32_t vertex_count, const float sine_table[512],
                 const Orientation& o) {
        const Mat3 r = build_rotation_matrix(sine_table, o.a & 255u, o.b & 255u, o.c & 255u);
        transform_points(r, vertices, rotated.data(), vertex_count);
        for (uint32_t i = 0; i < vertex_count; ++i) {
            const Vec3& p = rotated[i];
            Projected& s = projected[i];
            s.x = round_to_int16(490.0f * p.x + 500.0f);
            s.y = round_to_int16(490.0f * p.y + 500.0f);
            s.z = 490.0f * p.z + 500.0f;
        }
    }

    // Fills every face, widening `written` by what the walks covered.
    void draw(const Face* faces, uint32_t face_count, uint32_t vertex_count) {
        ScreenVertex c[3];
        for (uint32_t f = 0; f < face_count; ++f) {
            const uint32_t idx[3] = {faces[f].a, faces[f].b, faces[f].c};
            if (idx[0] >= vertex_count || idx[1] >= vertex_count || idx[2] >= vertex_count)
                continue;
            for (int k = 0; k < 3; ++k) {
                const Projected& p = projected[idx[k]];
                c[k].x = p.x;
                c[k].y = p.y;
                c[k].z = p.z;
            }
            if (fill_face_samples(c[0], c[1], c[2], f, ids.data(), depth.data(), SAMPLE_SIZE,
                                  SAMPLE_SIZE, written)) {
                flags.drawn[f] = 1;
            }
        }
    }

    void scan(const SampleExtent& w, uint32_t face_count) {
        if (w.empty()) return;
        for (int32_t y = w.first_row; y < w.end_row; ++y) {
            const uint32_t* p = ids.data() + size_t(y) * SAMPLE_SIZE;
            int32_t x = w.left;
            for (; x + 4 <= w.right; x += 4) {
                // Four untouched entries in one test.
                if ((p[x] & p[x + 1] & p[x + 2] & p[x + 3]) == 0xFFFFFFFFu) continue;
                for (int32_t k = x; k < x + 4; ++k)
                    if (p[k] < face_count) flags.seen[p[k]] = 1;
            }
            for (; x < w.right; ++x)
                if (p[x] < face_count) flags.seen[p[x]] = 1;
        }
    }

    // One view, clearing what the last one wrote and scanning what this
    // one wrote.
    void view(const Vec3* vertices, uint32_t vertex_count, const Face* faces, uint32_t face_count,
              const float sine_table[512], const Orientation& o) {
        project(vertices, vertex_count, sine_table, o);
        clear(written);
        written = {};
        draw(faces, face_count, vertex_count);
        scan(written, face_count);
    }
};

}  // namespace

std::vector<Orientation> distinct_orientations(std::span<const Orientation> orientations) {
    std::vector<Orientation> out;
    std::set<uint32_t> present;
    for (const Orientation& o : orientations) {
        const Orientation m{o.a & 255u, o.b & 255u, o.c & 255u};
        if (present.insert(m.a << 16 | m.b << 8 | m.c).second) out.push_back(m);
    }
    return out;
}

std::vector<Orientation> inside_face_orientations() {
    std::vector<Orientation> out;
    for (uint32_t w = 0; w < 4; ++w)
        for (uint32_t a = 64 * w; a <= 64 * w + 64; a += 32)
            for (uint32_t b = 0; b <= 256; b += 32)
                for (uint32_t c = 0; c <= 256; c += 32) out.push_back({a, b, c});
    return out;
}

std::vector<Orientation> crop_front_orientations() {
    std::vector<Orientation> out;
    const int32_t turns[3] = {-17, -1, 15};
    for (int32_t a : turns)
        for (int32_t b : turns)
            for (int32_t c : turns) out.push_back({uint32_t(a), uint32_t(b), uint32_t(c)});
    return out;
}

bool sample_visible_faces(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                          uint32_t face_count, const float sine_table[512],
                          std::span<const Orientation> orientations, uint32_t workers,
                          FaceVisibility& out, const std::function<void(int)>& progress) {
    const std::vector<Orientation> views = distinct_orientations(orientations);
    workers = std::clamp<uint32_t>(workers, 1, std::max<size_t>(views.size(), 1));
    std::vector<std::unique_ptr<Sampler>> samplers;
    for (uint32_t w = 0; w < workers; ++w) {
        samplers.push_back(std::make_unique<Sampler>());
        if (!samplers.back()->allocate(vertex_count, face_count)) return false;
        samplers.back()->clear(WHOLE);
    }
    std::atomic<uint32_t> views_done{0};
    auto run = [&](uint32_t w) {
        Sampler& s = *samplers[w];
        const size_t begin = views.size() * w / workers, end = views.size() * (w + 1) / workers;
        for (size_t i = begin; i < end; ++i) {
            s.view(vertices, vertex_count, faces, face_count, sine_table, views[i]);
            views_done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    if (!progress && workers == 1) {
        run(0);
    } else {
        run_threads_polled(workers, run, [&] {
            if (progress)
                progress(share_done(views_done.load(std::memory_order_relaxed), views.size()));
        });
    }
    // The first sampler's flags become the result; the others are or-ed in.
    out.drawn.swap(samplers[0]->flags.drawn);
    out.seen.swap(samplers[0]->flags.seen);
    for (uint32_t w = 1; w < workers; ++w) {
        const FaceVisibility& f = samplers[w]->flags;
        for (uint32_t i = 0; i < face_count; ++i) {
            out.drawn[i] |= f.drawn[i];
            out.seen[i] |= f.seen[i];
        }
    }
    return true;
}

bool keep_visible_faces(Mesh& mesh, const FaceVisibility& visibility) {
    const uint32_t f = mesh.face_count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < f; ++i) kept += visibility.seen[i] || !visibility.drawn[i];
    Buffer<Face> faces;
    if (!faces.allocate_count(kept)) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < f; ++i) {
        if (visibility.seen[i] || !visibility.drawn[i]) faces[n++] = mesh.faces[i];
    }
    mesh.faces.swap(faces);
    mesh.face_count = kept;
    return true;
}

bool remove_inside_faces(Mesh& mesh, const float sine_table[512], uint32_t workers,
                         Report& report) {
    if (mesh.face_count == 0 || !mesh.faces || !mesh.vertices) return true;
    report.show_status("Remove inside faces ..");
    const std::vector<Orientation> views = inside_face_orientations();
    FaceVisibility visibility;
    const bool ok = sample_visible_faces(mesh.vertices.data(), mesh.vertex_count, mesh.faces.data(),
                                         mesh.face_count, sine_table, views, workers, visibility,
                                         [&report](int percent) { report.progress(percent); }) &&
                    keep_visible_faces(mesh, visibility);
    report.progress(100);
    report.clear_status();
    if (!ok) report.memory_fail();
    return ok;
}

bool crop_front(Mesh& mesh, const float sine_table[512], Report& report) {
    const uint32_t v = mesh.vertex_count;
    if (mesh.face_count == 0 || !mesh.faces) return true;
    if (mesh.view_vertices.capacity() < v) return false;
    Buffer<Vec3> points;
    FaceVisibility visibility;
    bool ok = points.allocate_count(v);
    if (ok) {
        std::copy_n(mesh.view_vertices.data(), v, points.data());
        fit_to_unit_cube(points.data(), v);
        const std::vector<Orientation> views = crop_front_orientations();
        ok = sample_visible_faces(points.data(), v, mesh.faces.data(), mesh.face_count, sine_table,
                                  views, 1, visibility) &&
             keep_visible_faces(mesh, visibility);
    }
    if (!ok) report.memory_fail();
    return ok;
}

}  // namespace quelmar
