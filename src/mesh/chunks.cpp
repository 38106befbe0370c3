#include "mesh/chunks.h"

#include <algorithm>

#include "data/messages.h"
#include "mesh/chain_workers.h"
#include "mesh/chunk_numbering.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/sort.h"

namespace quelmar {

namespace {

// Closes the gaps between used vertex numbers. Walking the sorted pairs,
// `removed` counts the unused vertices met so far; each used vertex moves
// down by that much, and so do its pairs and the face corners naming it.
// Corners already renumbered are smaller than every vertex still to come,
// so a corner is never renumbered twice. Vertices above the largest one in
// use move down with the rest; those below the smallest stay. The view
// positions of the last frame move with their vertices (the weld compares
// them), and the tail keeps counting its own surviving vertices.
void close_numbering_gaps(Mesh& mesh, VertexFacePair* pairs, uint32_t n) {
    if (n == 0) return;
    Face* faces = mesh.faces.data();
    Vec3* vertices = mesh.vertices.data();
    const uint32_t v = mesh.vertex_count;
    Vec3* view = mesh.view_vertices.holds(v) ? mesh.view_vertices.data() : nullptr;
    const uint32_t tail_start = v - std::min(mesh.tail_vertex_count, v);
    uint32_t removed = 0;
    uint32_t removed_in_tail = 0;
    uint32_t previous = pairs[0].vertex;
    auto move_down = [&](uint32_t from) {
        vertices[from - removed] = vertices[from];
        if (view) view[from - removed] = view[from];
    };
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t original = pairs[k].vertex;
        if (original != previous) {
            if (original > previous + 1) {
                const uint32_t gap = original - previous - 1;
                removed += gap;
                // The unused vertices previous + 1 .. original - 1 that lie in the tail.
                if (original > tail_start)
                    removed_in_tail += original - std::max(previous + 1, tail_start);
            }
            if (removed != 0) move_down(original);
            previous = original;
        }
        if (removed == 0) continue;
        const uint32_t renumbered = original - removed;
        pairs[k].vertex = renumbered;
        Face& face = faces[pairs[k].face];
        if (face.a == original)
            face.a = renumbered;
        else if (face.b == original)
            face.b = renumbered;
        else if (face.c == original)
            face.c = renumbered;
    }
    if (removed == 0) return;
    for (uint32_t x = previous + 1; x < v; ++x) move_down(x);
    mesh.vertex_count = v - removed;
    mesh.tail_vertex_count = std::min(mesh.tail_vertex_count, v) - removed_in_tail;
}

// Fills first[v] for the v vertices from the n sorted pairs (NO_PAIR where a
// vertex has none). Returns false when two successive pair vertices are more
// than one apart: a gap in the numbering to be closed.
bool fill_first_pairs(const VertexFacePair* pairs, uint32_t n, uint32_t* first, uint32_t v) {
    const uint32_t workers = chain_workers(n);
    const uint32_t parts = chain_parts(workers);
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(v, parts, k);
        std::fill(first + r.begin, first + r.end, NO_PAIR);
    });
    bool gap[MAX_CHAIN_PARTS] = {};
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(n, parts, k);
        bool seen = false;
        for (uint32_t j = r.begin; j < r.end; ++j) {
            const uint32_t x = pairs[j].vertex;
            if (j == 0) {
                first[x] = 0;
                continue;
            }
            const uint32_t before = pairs[j - 1].vertex;
            if (x != before) {
                first[x] = j;
                seen |= x - before > 1;
            }
        }
        gap[k] = seen;
    });
    for (uint32_t k = 0; k < parts; ++k)
        if (gap[k]) return false;
    return true;
}

bool detect(Mesh& mesh, bool keep_incidence, bool incidence_only, Report* report) {
    if (report) report->show_status(STATUS_DETECTING_CHUNKS);
    remove_degenerate_faces(mesh);
    release_incidence(mesh);
    if (incidence_only) keep_incidence = true;

    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    if (f > 0x55555554u) return false;  // 3F pairs must be countable
    Buffer<VertexFacePair> pairs;
    Buffer<uint32_t> first;
    Buffer<uint16_t> ids;
    Buffer<uint32_t> sets;  // the numbering's vertex sets, lowest faces and chunk numbers
    const size_t pair_count = 3 * size_t(f);
    bool ok = pairs.allocate_count(pair_count) && first.allocate_count(v);
    if (ok && !incidence_only)
        ok = ids.allocate_count(f) && sets.allocate_count(size_t(v) * 2 + f);
    if (ok && f > 0 && !mesh.vertices) ok = false;
    if (!ok) return false;

    const Face* faces = mesh.faces.data();
    const uint32_t n = 3 * f;
    sort_face_corners(faces, f, pairs.data());
    // The first-pair table, found on workers; a gap in the numbering shows
    // on the way, and then the gaps are closed and the table is filled
    // again for the new numbers.
    if (!fill_first_pairs(pairs.data(), n, first.data(), v)) {
        close_numbering_gaps(mesh, pairs.data(), n);
        std::fill_n(first.data(), mesh.vertex_count, NO_PAIR);
        for (uint32_t k = 0; k < n; ++k) {
            if (k == 0 || pairs[k].vertex != pairs[k - 1].vertex) first[pairs[k].vertex] = k;
        }
    }
    if (report) report->show_status(STATUS_DETECTING_CHUNKS);
    const uint32_t vertex_count = mesh.vertex_count;

    if (!incidence_only) {
        // Every corner is below the vertex count: remove_degenerate_faces
        // dropped the faces with one beyond it, and the gaps were closed on
        // corners and vertices alike.
        const ChunkSets arrays{faces,        f,
                               vertex_count, ids.data(),
                               sets.data(),  sets.data() + vertex_count,
                               sets.data() + 2 * size_t(vertex_count)};
        mesh.chunk_count = number_chunks_by_sets(arrays);
        mesh.chunk_ids.swap(ids);
    }
    if (keep_incidence) {
        mesh.vertex_face_pairs.swap(pairs);
        mesh.first_pair_of_vertex.swap(first);
        mesh.vertex_face_pair_count = n;
        mesh.first_pair_count = vertex_count;
    }
    return true;
}

// Releases the chunk numbers as the commands do before a new detection.
void drop_chunk_numbers(Mesh& mesh) {
    if (mesh.chunk_count != 0) mesh.chunk_ids.release();
    mesh.chunk_count = 0;
}

}  // namespace

bool detect_chunks(Mesh& mesh, ChunkDetection detection) {
    return detect(mesh, detection != ChunkDetection::Number,
                  detection == ChunkDetection::IncidenceOnly, nullptr);
}

bool detect_chunks(Mesh& mesh, Report& report, ChunkDetection detection) {
    const bool ok = detect(mesh, detection != ChunkDetection::Number,
                           detection == ChunkDetection::IncidenceOnly, &report);
    if (!ok) report.memory_fail();
    report.clear_status();
    return ok;
}

void release_incidence(Mesh& mesh) {
    mesh.vertex_face_pairs.release();
    mesh.first_pair_of_vertex.release();
    mesh.vertex_face_pair_count = 0;
    mesh.first_pair_count = 0;
}

bool has_incidence(const Mesh& mesh) {
    return mesh.vertex_face_pairs && mesh.first_pair_of_vertex &&
           uint64_t(mesh.vertex_face_pair_count) == uint64_t(mesh.face_count) * 3 &&
           mesh.first_pair_count == mesh.vertex_count &&
           mesh.vertex_face_pairs.capacity() >= mesh.vertex_face_pair_count &&
           mesh.first_pair_of_vertex.capacity() >= mesh.first_pair_count;
}

void delete_chunk(Mesh& mesh, uint32_t chunk) {
    const uint32_t f = mesh.face_count;
    if (!mesh.faces || !mesh.chunk_ids.holds(f)) return;
    const uint16_t n = uint16_t(chunk);
    for (uint32_t i = 0; i < f; ++i) {
        if (mesh.chunk_ids[i] == n) mesh.faces[i] = Face{0, 0, 0};
    }
}

void invert_chunk(Mesh& mesh, uint32_t chunk) {
    const uint32_t f = mesh.face_count;
    if (!mesh.faces || !mesh.chunk_ids.holds(f)) return;
    const uint16_t n = uint16_t(chunk);
    for (uint32_t i = 0; i < f; ++i) {
        if (mesh.chunk_ids[i] == n) std::swap(mesh.faces[i].a, mesh.faces[i].b);
    }
}

ClipResult clip_faces_to_target_area(Mesh& mesh, const float target_area[4]) {
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    const Vec3* view = mesh.view_vertices.data();
    if (!mesh.faces || !view || mesh.view_vertices.capacity() < v) return ClipResult::Unchanged;
    const float x_lo = std::min(target_area[0], target_area[2]);
    const float x_hi = std::max(target_area[0], target_area[2]);
    const float y_lo = std::min(target_area[1], target_area[3]);
    const float y_hi = std::max(target_area[1], target_area[3]);
    auto inside = [&](uint32_t i) {
        if (i >= v) return false;
        const Vec3& p = view[i];
        return p.x >= x_lo && p.x < x_hi && p.y >= y_lo && p.y < y_hi;
    };
    Buffer<Face> kept_faces;
    if (!kept_faces.allocate_count(f)) return ClipResult::MemoryFail;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = mesh.faces[i];
        if (inside(face.a) && inside(face.b) && inside(face.c)) kept_faces[kept++] = face;
    }
    if (kept == f) return ClipResult::Unchanged;
    mesh.faces.swap(kept_faces);
    mesh.face_count = kept;
    return ClipResult::Clipped;
}

MeshChange search_chunks(Mesh& mesh, Report& report) {
    drop_chunk_numbers(mesh);
    detect_chunks(mesh, report, ChunkDetection::Number);
    return {Chain::None, Analyses::Kept, Redraw::None, PART_GEOMETRY | PART_CHUNK_IDS};
}

MeshChange remove_chunk(Mesh& mesh, uint32_t chunk) {
    delete_chunk(mesh, chunk);
    remove_degenerate_faces(mesh);
    return {Chain::Rebuild, Analyses::Kept, Redraw::StatisticsAndPanel, PART_FACES};
}

MeshChange turn_chunk(Mesh& mesh, uint32_t chunk) {
    invert_chunk(mesh, chunk);
    drop_chunk_numbers(mesh);
    return {Chain::DetectThenTakeIncidence, Analyses::Kept, Redraw::None,
            PART_FACES | PART_CHUNK_IDS};
}

MeshChange clip_faces(Mesh& mesh, const float target_area[4], Report& report) {
    if (clip_faces_to_target_area(mesh, target_area) == ClipResult::MemoryFail)
        report.memory_fail();
    remove_unused_vertices(mesh, report);
    MeshChange change{Chain::Rebuild, Analyses::Kept, Redraw::StatisticsAndPanel, PART_GEOMETRY};
    change.after_chain = [](Mesh& m, Report& r) { remove_unused_vertices(m, r); };
    return change;
}

}  // namespace quelmar
