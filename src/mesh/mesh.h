// The one triangle mesh of the workbench: flat record arrays with their
// counts, and what loaders, generators and operations allocate.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

class Report;

// The mesh sizes an analysis result was made for. A result is read only
// while the mesh still has those sizes: after an operation that changes V, F
// or E it is stale, and the overlays and repairs leave it alone.
struct AnalysisSizes {
    uint32_t vertex_count = 0, face_count = 0, edge_count = 0;
    friend bool operator==(const AnalysisSizes&, const AnalysisSizes&) = default;
};

struct Mesh {
    Buffer<Vec3> vertices;
    Buffer<Face> faces;
    Buffer<Edge> edges;
    Buffer<Vec3> face_normals;
    Buffer<Vec3> view_face_normals;
    Buffer<Vec3> vertex_normals;
    Buffer<Vec3> view_vertex_normals;
    Buffer<Vec3> view_vertices;
    Buffer<TexCoord> tex_coords;
    Buffer<uint16_t> chunk_ids;
    Buffer<uint8_t> collided_edge_bits;
    Buffer<uint8_t> inside_vertex_bits;
    // Transient vertex-face incidence, from a detect_chunks that keeps it to
    // the compute_vertex_normals that follows. first_pair_of_vertex holds, for
    // every vertex, the index of its first pair in vertex_face_pairs.
    Buffer<VertexFacePair> vertex_face_pairs;
    Buffer<uint32_t> first_pair_of_vertex;

    uint32_t vertex_count = 0;
    uint32_t face_count = 0;
    uint32_t edge_count = 0;
    // Of the edges: those of one face and those of three or more faces.
    uint32_t boundary_edge_count = 0;
    uint32_t nonmanifold_edge_count = 0;
    uint32_t chunk_count = 0;
    uint32_t collided_edge_count = 0;
    uint32_t inside_vertex_count = 0;
    uint32_t tail_vertex_count = 0;
    uint32_t tail_face_count = 0;
    // What collided_edge_bits and inside_vertex_bits were made for.
    AnalysisSizes collided_edges_made_for;
    AnalysisSizes inside_vertices_made_for;

    float texture_scale = 255.0f;

    // Where the positions came from: a position p as the mesh holds it (fitted
    // into the unit cube) is p * model_scale + model_offset in the coordinates
    // of the file or generator that made the mesh. Every fit is folded in.
    float model_scale = 1.0f;
    Vec3 model_offset{0.0f, 0.0f, 0.0f};

    // --- Incidence bookkeeping (mesh/chunks): the number of pairs in
    // vertex_face_pairs and of entries in first_pair_of_vertex while an
    // incidence is held, 0 otherwise. An entry without pairs holds NO_PAIR.
    uint32_t vertex_face_pair_count = 0;
    uint32_t first_pair_count = 0;
    // --- end of incidence bookkeeping
};

inline AnalysisSizes sizes_of(const Mesh& m) {
    return {m.vertex_count, m.face_count, m.edge_count};
}
// Whether the collided-edge bits (the inside-vertex bits) exist and were made
// for the mesh as it is.
inline bool collided_edges_current(const Mesh& m) {
    return bool(m.collided_edge_bits) && m.collided_edges_made_for == sizes_of(m) &&
           m.collided_edge_bits.capacity() * 8 >= m.edge_count;
}
inline bool inside_vertices_current(const Mesh& m) {
    return bool(m.inside_vertex_bits) && m.inside_vertices_made_for == sizes_of(m) &&
           m.inside_vertex_bits.capacity() * 8 >= m.vertex_count;
}

// Which arrays allocate_mesh_buffers allocates for the current counts.
enum class MeshAllocation : uint8_t {
    Derived,     // the derived arrays only; vertices and faces stay
    ReplaceAll,  // everything released, then vertices, faces and the derived arrays
    All,         // vertices, faces and the derived arrays, without a release first
};
// Every failed block is reported (report.memory_fail()) and the routine goes
// on; the result tells whether every block was obtained. The edge list starts
// with room for the 3F edges of the faces; the other arrays hold V or F.
bool allocate_mesh_buffers(Mesh& mesh, MeshAllocation allocation, Report& report);
void release_mesh_buffers(Mesh& mesh, bool keep_geometry);
// Drops the analysis results: the chunk numbers always, the inside-vertex
// and collided-edge marks when they are shown. The caller turns the
// controls of the analyses off.
void discard_analysis(Mesh& mesh, bool inside_vertices_shown, bool collided_edges_shown);

// The one way a new mesh becomes current: `fresh` holds a complete mesh (every
// array read and allocated); it takes the place of `current`, whose arrays
// are released. The texture scale stays; the appended part (tail counts) is
// cleared.
void install_mesh(Mesh& current, Mesh& fresh);

// The invariants every chain leaves and every frame relies on: every face
// index below the vertex count, the vertices and faces holding their counts
// (and so the slack behind them), and every derived array holding its count.
// A derived array may be missing only when its allocation failed (which was
// reported); the frame then skips what needs it. Returns the first broken
// rule, or null when all hold.
const char* broken_mesh_invariant(const Mesh& mesh);
// Debug and sanitizer builds stop with the broken rule; release builds do
// nothing.
void check_mesh_invariants(const Mesh& mesh);

}  // namespace quelmar
