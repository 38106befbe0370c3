#include "mesh/normals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/messages.h"
#include "mesh/chunks.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/sort.h"
#include "mesh/vecmath.h"
#include "platform/workers.h"

namespace quelmar {

namespace {

constexpr uint32_t INCIDENCE_FLAG = 0x80000000u;
// Below this face count the calling thread does the vertex normals alone.
constexpr uint32_t VERTEX_NORMAL_WORKER_MIN_FACES = 7;

// Round to nearest, ties to even (the default rounding of the conversion).
inline int16_t texel(float t) {
    return int16_t(uint16_t(_mm_cvtss_si32(_mm_set_ss(t))));
}
inline int16_t texel(double t) {
    return int16_t(uint16_t(_mm_cvtsd_si32(_mm_set_sd(t))));
}

void face_normal_range(Mesh& mesh, uint32_t begin, uint32_t end) {
    const Face* faces = mesh.faces.data();
    const Vec3* p = mesh.vertices.data();
    Vec3* out = mesh.face_normals.data();
    const uint32_t v = mesh.vertex_count;
    for (uint32_t i = begin; i < end; ++i) {
        const Face f = faces[i];
        if (f.a >= v || f.b >= v || f.c >= v) {
            out[i] = Vec3{0.0f, 0.0f, 0.0f};
            continue;
        }
        const __m128 a = load_vec3(&p[f.a]);
        const __m128 b = load_vec3(&p[f.b]);
        const __m128 c = load_vec3(&p[f.c]);
        const __m128 n = cross4(_mm_sub_ps(b, a), _mm_sub_ps(c, b));
        store_vec3(&out[i], normalize4(n));
    }
}

// Sum and count of the normals of the faces that name vertex v, found by
// scanning the 3F face indices: 32 at a time with vector compares, then one
// by one inside a block that holds a match.
void search_vertex(const Mesh& mesh, uint32_t v, __m128& sum, uint32_t& count) {
    const Face* faces = mesh.faces.data();
    const Vec3* fn = mesh.face_normals.data();
    const uint64_t total = uint64_t(mesh.face_count) * 3;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(faces);
    const __m128i key = _mm_set1_epi32(static_cast<int>(v));
    auto index_at = [faces](uint64_t j) {
        const Face& f = faces[j / 3];
        const uint32_t corner = uint32_t(j % 3);
        return corner == 0 ? f.a : corner == 1 ? f.b : f.c;
    };
    auto take = [&](uint64_t j) {
        if (index_at(j) != v) return;
        sum = _mm_add_ps(sum, load_vec3(&fn[j / 3]));
        ++count;
    };
    uint64_t j = 0;
    for (; j + 32 <= total; j += 32) {
        __m128i hit = _mm_setzero_si128();
        for (int q = 0; q < 8; ++q) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + (j + 4 * q) * 4));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi32(block, key));
        }
        if (_mm_movemask_epi8(hit) == 0) continue;
        for (uint64_t k = j; k < j + 32; ++k) take(k);
    }
    for (; j < total; ++j) take(j);
}

void vertex_normal_range(Mesh& mesh, uint32_t begin, uint32_t end, bool incidence) {
    const Vec3* fn = mesh.face_normals.data();
    Vec3* out = mesh.vertex_normals.data();
    const VertexFacePair* pairs = mesh.vertex_face_pairs.data();
    const uint32_t* first = mesh.first_pair_of_vertex.data();
    const uint32_t n = mesh.vertex_face_pair_count;
    bool search = !incidence;
    for (uint32_t v = begin; v < end; ++v) {
        __m128 sum = _mm_setzero_ps();
        uint32_t count = 0;
        if (!search) {
            const uint32_t k0 = first[v];
            if (k0 == NO_PAIR) {
                // No face uses this vertex: the incidence says so exactly.
            } else if (k0 >= n) {
                search = true;  // not a table of these faces; search from here on
            } else {
                for (uint32_t k = k0; k < n && pairs[k].vertex == v; ++k) {
                    sum = _mm_add_ps(sum, load_vec3(&fn[pairs[k].face]));
                    ++count;
                }
            }
        }
        if (search) search_vertex(mesh, v, sum, count);
        if (count == 0) {
            out[v] = Vec3{0.0f, 0.0f, 0.0f};
            continue;
        }
        const __m128 mean = _mm_mul_ps(sum, _mm_set1_ps(1.0f / float(count)));
        store_vec3(&out[v], normalize4(mean));
    }
}

}  // namespace

FitResult fit_to_unit_cube(Vec3* points, uint32_t count) {
    FitResult result{{0.0f, 0.0f, 0.0f}, 1.0f, false};
    if (!points || count == 0) return result;
    __m128 lo = load_vec3(&points[0]);
    __m128 hi = lo;
    for (uint32_t i = 1; i < count; ++i) {
        const __m128 p = load_vec3(&points[i]);
        lo = _mm_min_ps(lo, p);
        hi = _mm_max_ps(hi, p);
    }
    const __m128 h = _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(0.5f));
    const __m128 m = _mm_sub_ps(hi, h);
    const Vec3 half = to_vec3(h);
    const float largest = std::max(std::max(half.x, half.y), half.z);
    result.centre = to_vec3(m);
    if (!(largest > 0.0f) || !std::isfinite(largest)) return result;
    const float s = 1.0f / largest;
    result.scale = s;
    result.fitted = true;
    const __m128 scale = _mm_set1_ps(s);
    for (uint32_t i = 0; i < count; ++i) {
        store_vec3(&points[i], _mm_mul_ps(_mm_sub_ps(load_vec3(&points[i]), m), scale));
    }
    return result;
}

void fold_fit(Mesh& mesh, const FitResult& fit) {
    if (!fit.fitted) return;
    // Before the fit p = q * model_scale + model_offset; the fit made
    // q' = (q - centre) * scale, so p = q' * (model_scale / scale) +
    // centre * model_scale + model_offset.
    const float ms = mesh.model_scale;
    const Vec3 mo = mesh.model_offset;
    mesh.model_offset = {fit.centre.x * ms + mo.x, fit.centre.y * ms + mo.y, fit.centre.z * ms + mo.z};
    mesh.model_scale = ms / fit.scale;
}

Vec3 model_position(const Mesh& mesh, Vec3 p) {
    const float s = mesh.model_scale;
    return {p.x * s + mesh.model_offset.x, p.y * s + mesh.model_offset.y,
            p.z * s + mesh.model_offset.z};
}

bool compute_face_normals(Mesh& mesh) {
    const uint32_t f = mesh.face_count;
    if (f == 0) return true;
    if (!mesh.faces.holds(f) || !mesh.vertices.holds(mesh.vertex_count) ||
        !mesh.face_normals.holds(f))
        return false;
    run_on_workers([&mesh, f](uint32_t k) {
        const WorkerRange r = worker_range(f, k);
        face_normal_range(mesh, r.begin, r.end);
    });
    return true;
}

void compute_face_normals(Mesh& mesh, Report& report) {
    report.show_status(STATUS_CALCULATING_NORMALS);
    compute_face_normals(mesh);
    report.clear_status();
}

bool compute_vertex_normals(Mesh& mesh, bool incidence_available) {
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    bool done = false;
    if (mesh.vertex_normals.holds(v) && mesh.face_normals.holds(f) &&
        (f == 0 || mesh.faces.holds(f))) {
        const bool incidence = incidence_available && has_incidence(mesh);
        if (f >= VERTEX_NORMAL_WORKER_MIN_FACES) {
            run_on_workers(
                [&mesh, v](uint32_t start) {
                    const WorkerRange r = worker_range(v, start);
                    vertex_normal_range(mesh, r.begin, r.end, (start & INCIDENCE_FLAG) != 0);
                },
                incidence ? INCIDENCE_FLAG : 0u);
        } else {
            vertex_normal_range(mesh, 0, v, false);
        }
        done = true;
    }
    if (incidence_available) release_incidence(mesh);
    return done;
}

void compute_vertex_normals(Mesh& mesh, bool incidence_available, Report& report) {
    report.show_status(STATUS_CALCULATING_NORMALS);
    compute_vertex_normals(mesh, incidence_available);
    report.clear_status();
}

bool compute_tex_coords(Mesh& mesh, uint8_t mapping, float scale) {
    const uint32_t v = mesh.vertex_count;
    if (!mesh.tex_coords.holds(v) || !mesh.vertices.holds(v)) return false;
    const Vec3* p = mesh.vertices.data();
    TexCoord* out = mesh.tex_coords.data();
    const float k = 0.5f * scale;
    for (uint32_t i = 0; i < v; ++i) {
        const Vec3 q = p[i];
        switch (mapping) {
            case TEX_MAP_XZ:
                out[i] = {texel(q.y * k + 256.0f), texel(q.z * k + 256.0f)};
                break;
            case TEX_MAP_YZ:
                out[i] = {texel(q.z * k + 256.0f), texel(q.y * k + 256.0f)};
                break;
            case TEX_MAP_SPHERE: {
                const double x = q.x, y = q.y, z = q.z;
                const double pi = std::numbers::pi;
                const double u = std::atan2(x, z) / (2.0 * pi) * 256.0 + 256.0;
                const double w =
                    std::atan2(y, std::sqrt(x * x + y * y + z * z)) / pi * 256.0 + 256.0;
                out[i] = {texel(u), texel(w)};
                break;
            }
            default:
                out[i] = {texel(q.x * k + 256.0f), texel(q.y * k + 256.0f)};
                break;
        }
    }
    return true;
}

bool build_edge_list(Mesh& mesh) {
    const uint32_t f = mesh.face_count;
    const size_t work_bytes = size_t(f) * 48 + 536;
    auto fail = [&mesh] {
        mesh.edges.release();
        mesh.edge_count = 0;
        return false;
    };
    if (f > 0x55555554u || (f > 0 && !mesh.faces.holds(f))) return fail();
    Buffer<Edge> work;
    Buffer<Edge> scratch;
    if (!work.allocate(work_bytes) || !scratch.allocate(work_bytes)) return fail();

    const uint32_t n = 3 * f;
    Edge* e = work.data();
    auto ordered = [](uint32_t p, uint32_t q) { return p < q ? Edge{p, q} : Edge{q, p}; };
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = mesh.faces[i];
        e[3 * i + 0] = ordered(face.a, face.b);
        e[3 * i + 1] = ordered(face.b, face.c);
        e[3 * i + 2] = ordered(face.c, face.a);
    }
    sort_pairs(e, n, scratch);
    scratch.release();

    // Order every run of equal first index by the second.
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        while (end < n && e[end].lo == e[start].lo) ++end;
        if (end - start > 1) {
            std::sort(e + start, e + end, [](const Edge& p, const Edge& q) { return p.hi < q.hi; });
        }
        start = end;
    }

    uint32_t unique = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k + 1 == n || e[k].lo != e[k + 1].lo || e[k].hi != e[k + 1].hi) ++unique;
    }
    Buffer<Edge> edges;
    if (!edges.allocate(size_t(unique) * 8 + 65536)) return fail();
    uint32_t out = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (k + 1 == n || e[k].lo != e[k + 1].lo || e[k].hi != e[k + 1].hi) edges[out++] = e[k];
    }
    mesh.edges.swap(edges);
    mesh.edge_count = unique;
    return true;
}

void build_edge_list(Mesh& mesh, Report& report) {
    report.show_status(STATUS_CALCULATING_EDGES);
    if (!build_edge_list(mesh)) report.memory_fail();
    report.clear_status();
}

}  // namespace quelmar
