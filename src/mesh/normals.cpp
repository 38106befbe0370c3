#include "mesh/normals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/messages.h"
#include "mesh/chain_workers.h"
#include "mesh/chunks.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/vecmath.h"
#include "platform/workers.h"

namespace quelmar {

namespace {

constexpr uint32_t INCIDENCE_FLAG = 0x80000000u;
// Below this face count the calling thread does the vertex normals alone.
constexpr uint32_t VERTEX_NORMAL_WORKER_MIN_FACES = 7;

inline Edge ordered_edge(uint32_t p, uint32_t q) {
    return p < q ? Edge{p, q} : Edge{q, p};
}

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

namespace {

// The running minimum and maximum of points begin .. end - 1 as the
// four-lane min and max take them: on equal values (+0 and -0) the later
// point's wins. Also whether a coordinate was not a number.
struct Bounds {
    __m128 lo, hi;
    bool nan;
};
Bounds bounds_of(const Vec3* points, uint32_t begin, uint32_t end) {
    Bounds b{load_vec3(&points[begin]), load_vec3(&points[begin]), false};
    __m128 unordered = _mm_cmpunord_ps(b.lo, b.lo);
    for (uint32_t i = begin + 1; i < end; ++i) {
        const __m128 p = load_vec3(&points[i]);
        b.lo = _mm_min_ps(b.lo, p);
        b.hi = _mm_max_ps(b.hi, p);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(p, p));
    }
    b.nan = _mm_movemask_ps(unordered) != 0;
    return b;
}

// The bounds of all points, the same as one running min and max over them.
// Without a NaN, the running min of ranges taken in order is the running
// min of the whole: each keeps the smallest value, and on equal values the
// later one, so the ranges' results are folded in order the same way. A
// NaN resets the running value, so then one pass is made again.
void bounds_of_all(const Vec3* points, uint32_t count, __m128& lo, __m128& hi) {
    const uint32_t workers = chain_workers(3 * uint64_t(count));
    const uint32_t parts = chain_parts(workers);
    Bounds part[MAX_CHAIN_PARTS];
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(count, parts, k);
        if (r.begin < r.end) part[k] = bounds_of(points, r.begin, r.end);
    });
    bool nan = false;
    bool first = true;
    for (uint32_t k = 0; k < parts; ++k) {
        const ChainPart r = part_of(count, parts, k);
        if (r.begin == r.end) continue;
        nan |= part[k].nan;
        lo = first ? part[k].lo : _mm_min_ps(lo, part[k].lo);
        hi = first ? part[k].hi : _mm_max_ps(hi, part[k].hi);
        first = false;
    }
    if (nan && parts > 1) {
        const Bounds all = bounds_of(points, 0, count);
        lo = all.lo;
        hi = all.hi;
    }
}

}  // namespace

FitResult fit_to_unit_cube(Vec3* points, uint32_t count) {
    FitResult result{{0.0f, 0.0f, 0.0f}, 1.0f, false};
    if (!points || count == 0) return result;
    __m128 lo = _mm_setzero_ps(), hi = lo;
    bounds_of_all(points, count, lo, hi);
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
    const uint32_t workers = chain_workers(3 * uint64_t(count));
    const uint32_t parts = chain_parts(workers);
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(count, parts, k);
        for (uint32_t i = r.begin; i < r.end; ++i)
            store_vec3(&points[i], _mm_mul_ps(_mm_sub_ps(load_vec3(&points[i]), m), scale));
    });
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
    // Every face's normal is its own, so any cut of the faces gives the
    // same array.
    const uint32_t workers = chain_workers(3 * uint64_t(f));
    const uint32_t parts = chain_parts(workers);
    run_chain_parts(parts, workers, [&mesh, f, parts](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        face_normal_range(mesh, r.begin, r.end);
    });
    return true;
}

void compute_face_normals(Mesh& mesh, Report& report) {
    report.show_status(STATUS_CALCULATING_NORMALS);
    compute_face_normals(mesh);
    report.clear_status();
}

namespace {

bool vertex_normals(Mesh& mesh, bool incidence_available) {
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    if (!mesh.vertex_normals.holds(v) || !mesh.face_normals.holds(f) ||
        (f != 0 && !mesh.faces.holds(f)))
        return false;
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
    return true;
}

}  // namespace

bool compute_vertex_normals(Mesh& mesh, bool incidence_available) {
    const bool done = vertex_normals(mesh, incidence_available);
    if (incidence_available) release_incidence(mesh);
    return done;
}

void compute_vertex_normals(Mesh& mesh, bool incidence_available, Report& report) {
    report.show_status(STATUS_CALCULATING_NORMALS);
    compute_vertex_normals(mesh, incidence_available);
    report.clear_status();
}

void compute_vertex_normals_keeping_incidence(Mesh& mesh, bool incidence_available,
                                              Report& report) {
    report.show_status(STATUS_CALCULATING_NORMALS);
    vertex_normals(mesh, incidence_available);
    report.clear_status();
}

namespace {

void tex_coord_range(const Vec3* p, TexCoord* out, uint32_t begin, uint32_t end, uint8_t mapping,
                     float k) {
    for (uint32_t i = begin; i < end; ++i) {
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
}

}  // namespace

bool compute_tex_coords(Mesh& mesh, uint8_t mapping, float scale) {
    const uint32_t v = mesh.vertex_count;
    if (!mesh.tex_coords.holds(v) || !mesh.vertices.holds(v)) return false;
    const Vec3* p = mesh.vertices.data();
    TexCoord* out = mesh.tex_coords.data();
    const float k = 0.5f * scale;
    // Every vertex's coordinates are its own: any cut of the vertices gives
    // the same array.
    const uint32_t workers = chain_workers(3 * uint64_t(v));
    const uint32_t parts = chain_parts(workers);
    run_chain_parts(parts, workers, [&](uint32_t part) {
        const ChainPart r = part_of(v, parts, part);
        tex_coord_range(p, out, r.begin, r.end, mapping, k);
    });
    return true;
}

namespace {

// How many of the distinct values of a sorted run of `n` come once, and how
// many three or more times: the edges of one face and of three or more.
struct EdgeUses {
    uint32_t single = 0, many = 0;
};
template <typename T>
void count_uses(const T* a, uint32_t n, EdgeUses& uses) {
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && a[j] == a[i]) ++j;
        uses.single += j - i == 1 ? 1u : 0u;
        uses.many += j - i >= 3 ? 1u : 0u;
        i = j;
    }
}

// Edges of a face set in which some index lies beyond the vertex count: all
// 3F edges sorted by (lo, hi), then the repeats dropped. Only a broken mesh
// takes this way; the chains never do.
bool build_edge_list_by_sort(Mesh& mesh, Buffer<Edge>& edges, uint32_t& unique, EdgeUses& uses) {
    const uint32_t f = mesh.face_count;
    const uint32_t n = 3 * f;
    Buffer<Edge> work;
    if (!work.allocate_count(n)) return false;
    Edge* e = work.data();
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = mesh.faces[i];
        e[3 * i + 0] = ordered_edge(face.a, face.b);
        e[3 * i + 1] = ordered_edge(face.b, face.c);
        e[3 * i + 2] = ordered_edge(face.c, face.a);
    }
    // The low index compares as a signed value, as the sorts do, so a
    // deleted face's edge (all bits set) comes first.
    std::sort(e, e + n, [](const Edge& p, const Edge& q) {
        return p.lo != q.lo ? int32_t(p.lo) < int32_t(q.lo) : p.hi < q.hi;
    });
    count_uses(e, n, uses);
    unique = uint32_t(std::unique(e, e + n) - e);
    if (!edges.allocate_count(unique)) return false;
    std::copy(e, e + unique, edges.data());
    return true;
}

// Sorts a bucket of high indices ascending, counts its single and manifold
// uses and drops the repeats; returns how many remain. Buckets are the
// valence of a vertex, mostly a handful.
uint32_t sort_unique(uint32_t* a, uint32_t n, EdgeUses& uses) {
    if (n > 24) {
        std::sort(a, a + n);
    } else {
        for (uint32_t k = 1; k < n; ++k) {
            const uint32_t x = a[k];
            uint32_t m = k;
            while (m > 0 && a[m - 1] > x) {
                a[m] = a[m - 1];
                --m;
            }
            a[m] = x;
        }
    }
    count_uses(a, n, uses);
    return n == 0 ? 0 : uint32_t(std::unique(a, a + n) - a);
}

// A failed edge list: none, and no counts. Returns false.
bool drop_edge_list(Mesh& mesh) {
    mesh.edges.release();
    mesh.edge_count = 0;
    mesh.boundary_edge_count = mesh.nonmanifold_edge_count = 0;
    return false;
}

}  // namespace

bool build_edge_list(Mesh& mesh) {
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    auto fail = [&mesh] { return drop_edge_list(mesh); };
    auto store_uses = [&mesh](const EdgeUses& uses) {
        mesh.boundary_edge_count = uses.single;
        mesh.nonmanifold_edge_count = uses.many;
    };
    if (f > 0x55555554u || (f > 0 && !mesh.faces.holds(f))) return fail();
    const Face* faces = mesh.faces.data();
    bool in_range = true;
    for (uint32_t i = 0; i < f && in_range; ++i)
        in_range = faces[i].a < v && faces[i].b < v && faces[i].c < v;

    Buffer<Edge> edges;
    uint32_t unique = 0;
    if (!in_range) {
        EdgeUses uses;
        if (!build_edge_list_by_sort(mesh, edges, unique, uses)) return fail();
        mesh.edges.swap(edges);
        mesh.edge_count = unique;
        store_uses(uses);
        return true;
    }

    // A table by the low index: end[lo] counts, then (after the scatter)
    // marks the end of lo's bucket of high indices in `his`. Every bucket is
    // then sorted and freed of repeats on its own, so the edges come out
    // sorted by lo, then hi, each once - the list the sort of all 3F edges
    // gives, whatever order the buckets were filled in.
    const uint32_t n = 3 * f;
    Buffer<uint32_t> end_of;
    Buffer<uint32_t> his;
    Buffer<uint32_t> unique_of;
    if (!end_of.allocate_count(v) || !his.allocate_count(n) || !unique_of.allocate_count(v))
        return fail();
    uint32_t* end = end_of.data();
    uint32_t* hi = his.data();
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = faces[i];
        ++end[std::min(face.a, face.b)];
        ++end[std::min(face.b, face.c)];
        ++end[std::min(face.c, face.a)];
    }
    uint32_t sum = 0;
    for (uint32_t x = 0; x < v; ++x) {
        const uint32_t c = end[x];
        end[x] = sum;
        sum += c;
    }
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = faces[i];
        const Edge e[3] = {ordered_edge(face.a, face.b), ordered_edge(face.b, face.c),
                           ordered_edge(face.c, face.a)};
        for (const Edge& x : e) hi[end[x.lo]++] = x.hi;
    }

    // The buckets of vertex ranges on workers, each range on its own.
    const uint32_t workers = chain_workers(n);
    const uint32_t parts = chain_parts(workers);
    uint32_t range_unique[MAX_CHAIN_PARTS] = {};
    EdgeUses range_uses[MAX_CHAIN_PARTS] = {};
    auto range_of = [v, parts](uint32_t k) { return part_of(v, parts, k); };
    uint32_t* uniq = unique_of.data();
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = range_of(k);
        uint32_t total = 0;
        uint32_t begin = r.begin == 0 ? 0 : end[r.begin - 1];
        for (uint32_t x = r.begin; x < r.end; ++x) {
            const uint32_t u = sort_unique(hi + begin, end[x] - begin, range_uses[k]);
            uniq[x] = u;
            total += u;
            begin = end[x];
        }
        range_unique[k] = total;
    });
    uint32_t range_first[MAX_CHAIN_PARTS];
    for (uint32_t k = 0; k < parts; ++k) {
        range_first[k] = unique;
        unique += range_unique[k];
    }
    if (!edges.allocate_count(unique)) return fail();
    Edge* out_edges = edges.data();
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = range_of(k);
        uint32_t out = range_first[k];
        uint32_t begin = r.begin == 0 ? 0 : end[r.begin - 1];
        for (uint32_t x = r.begin; x < r.end; ++x) {
            for (uint32_t j = 0; j < uniq[x]; ++j) out_edges[out++] = Edge{x, hi[begin + j]};
            begin = end[x];
        }
    });
    mesh.edges.swap(edges);
    mesh.edge_count = unique;
    EdgeUses uses;
    for (uint32_t k = 0; k < parts; ++k) {
        uses.single += range_uses[k].single;
        uses.many += range_uses[k].many;
    }
    store_uses(uses);
    return true;
}

namespace {

// The high ends of the edges whose low end is v, repeats included, in
// `his`: from every face of v's run of pairs, the two other corners that
// are above v. These are the face edges (lo, hi) with lo = v, the bucket
// of v in build_edge_list. Returns the count, or UINT32_MAX when `his`
// could not grow.
uint32_t high_ends(const Mesh& mesh, uint32_t v, Buffer<uint32_t>& his) {
    const VertexFacePair* pairs = mesh.vertex_face_pairs.data();
    const uint32_t n = mesh.vertex_face_pair_count;
    uint32_t k = mesh.first_pair_of_vertex[v];
    if (k == NO_PAIR) return 0;
    uint32_t end = k;
    while (end < n && pairs[end].vertex == v) ++end;
    if (!his.reserve(2 * size_t(end - k))) return UINT32_MAX;
    uint32_t count = 0;
    for (; k < end; ++k) {
        const Face& f = mesh.faces[pairs[k].face];
        const uint32_t corners[3] = {f.a, f.b, f.c};
        for (uint32_t w : corners)
            if (w > v) his[count++] = w;
    }
    return count;
}

}  // namespace

bool build_edge_list_from_incidence(Mesh& mesh) {
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    if (!has_incidence(mesh) || f == 0 || !mesh.faces.holds(f)) return build_edge_list(mesh);
    const uint32_t workers = chain_workers(3 * uint64_t(f));
    const uint32_t parts = chain_parts(workers);
    const Face* faces = mesh.faces.data();
    bool unfit[MAX_CHAIN_PARTS] = {};
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        uint32_t bad = 0;
        for (uint32_t i = r.begin; i < r.end; ++i) {
            const Face& x = faces[i];
            bad |= uint32_t(std::max(std::max(x.a, x.b), x.c) >= v) | uint32_t(x.a == x.b) |
                   uint32_t(x.b == x.c) | uint32_t(x.c == x.a);
        }
        unfit[k] = bad != 0;
    });
    for (uint32_t k = 0; k < parts; ++k)
        if (unfit[k]) return build_edge_list(mesh);

    // Every range of vertices gathers, sorts and frees of repeats the
    // bucket of each of its vertices and lists the edges in its own block
    // (room for two per pair of its vertices); the blocks are then copied
    // behind one another. The edges come out sorted by lo, then hi, each
    // once, as build_edge_list gives them.
    const VertexFacePair* pairs = mesh.vertex_face_pairs.data();
    const uint32_t n = mesh.vertex_face_pair_count;
    auto pairs_below = [pairs, n](uint32_t x) {
        return uint32_t(std::lower_bound(pairs, pairs + n, x,
                                         [](const VertexFacePair& p, uint32_t w) {
                                             return p.vertex < w;
                                         }) -
                        pairs);
    };
    uint32_t range_unique[MAX_CHAIN_PARTS] = {};
    EdgeUses range_uses[MAX_CHAIN_PARTS] = {};
    bool range_failed[MAX_CHAIN_PARTS] = {};
    Buffer<Edge> range_edges[MAX_CHAIN_PARTS];
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(v, parts, k);
        Buffer<uint32_t> his;
        Buffer<Edge>& out = range_edges[k];
        const size_t room = 2 * size_t(pairs_below(r.end) - pairs_below(r.begin));
        if (!out.allocate_count(room)) {
            range_failed[k] = true;
            return;
        }
        uint32_t listed = 0;
        for (uint32_t x = r.begin; x < r.end; ++x) {
            const uint32_t count = high_ends(mesh, x, his);
            if (count == UINT32_MAX) {
                range_failed[k] = true;
                return;
            }
            const uint32_t u = sort_unique(his.data(), count, range_uses[k]);
            for (uint32_t j = 0; j < u; ++j) out[listed++] = Edge{x, his[j]};
        }
        range_unique[k] = listed;
    });
    uint32_t range_first[MAX_CHAIN_PARTS];
    uint32_t unique = 0;
    EdgeUses uses;
    for (uint32_t k = 0; k < parts; ++k) {
        if (range_failed[k]) return drop_edge_list(mesh);
        range_first[k] = unique;
        unique += range_unique[k];
        uses.single += range_uses[k].single;
        uses.many += range_uses[k].many;
    }
    Buffer<Edge> edges;
    if (!edges.allocate_count(unique)) return drop_edge_list(mesh);
    run_chain_parts(parts, workers, [&](uint32_t k) {
        std::copy_n(range_edges[k].data(), range_unique[k], edges.data() + range_first[k]);
        range_edges[k].release();
    });
    mesh.edges.swap(edges);
    mesh.edge_count = unique;
    mesh.boundary_edge_count = uses.single;
    mesh.nonmanifold_edge_count = uses.many;
    return true;
}

void build_edge_list(Mesh& mesh, Report& report) {
    report.show_status(STATUS_CALCULATING_EDGES);
    if (!build_edge_list(mesh)) report.memory_fail();
    report.clear_status();
}

void build_edge_list_from_incidence(Mesh& mesh, Report& report) {
    report.show_status(STATUS_CALCULATING_EDGES);
    if (!build_edge_list_from_incidence(mesh)) report.memory_fail();
    report.clear_status();
}

}  // namespace quelmar
