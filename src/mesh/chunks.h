// Chunks: the connected pieces of a mesh, two faces being connected when
// they share a vertex. Their detection also builds the vertex-face incidence
// and closes gaps in the vertex numbering.
#pragma once

#include <cstdint>

#include "mesh/mesh_change.h"

namespace quelmar {

class Report;
struct Mesh;

// first_pair_of_vertex entry of a vertex that no face uses.
inline constexpr uint32_t NO_PAIR = 0xFFFFFFFFu;

// What a detection leaves behind.
enum class ChunkDetection : uint8_t {
    Number,               // the chunks numbered; the incidence released
    NumberKeepIncidence,  // the chunks numbered and the incidence kept for the caller
    IncidenceOnly,        // the incidence alone, kept; no numbering
};

// Removes degenerate faces, writes the 3F vertex-face pairs sorted by
// vertex, closes every gap in the vertex numbering between the smallest and
// the largest vertex in use, and fills first_pair_of_vertex (one entry per
// vertex). Then, unless IncidenceOnly, numbers the chunks breadth-first into
// chunk_ids (1 .. chunk_count, 16-bit, wrapping) and sets chunk_count. A
// kept incidence (the pairs and the first-pair table) stays in the mesh for
// the caller (normally for compute_vertex_normals, which releases it);
// otherwise it is released. Returns false when an array could not be
// allocated; the mesh then has only lost its degenerate faces.
bool detect_chunks(Mesh& mesh, ChunkDetection detection);
// The same with the status line ("Chunks detecting ..") and a reported
// memory failure.
bool detect_chunks(Mesh& mesh, Report& report, ChunkDetection detection);

// Releases vertex_face_pairs and first_pair_of_vertex.
void release_incidence(Mesh& mesh);
// True when the mesh holds an incidence built for its current faces.
bool has_incidence(const Mesh& mesh);

// Every face whose chunk number equals the low 16 bits of `chunk` becomes
// (0, 0, 0), to be dropped by remove_degenerate_faces.
void delete_chunk(Mesh& mesh, uint32_t chunk);
// Swaps the first two indices of every face of the chunk (reverses its
// winding).
void invert_chunk(Mesh& mesh, uint32_t chunk);

enum class ClipResult { Unchanged, Clipped, MemoryFail };
// Keeps, in order, the faces whose three view_vertices positions lie between
// the two corners of `target_area` (corner B x, y, corner A x, y) in x and in
// y: at least the smaller corner value and below the larger one.
ClipResult clip_faces_to_target_area(Mesh& mesh, const float target_area[4]);

// The chunk commands. Each hands back what it changed; the chain it asks
// for is the caller's to run (run_chain, mesh/chains.h).
// "Srch Chunk": release the chunk numbers, detect without keeping the
// incidence; no chain.
MeshChange search_chunks(Mesh& mesh, Report& report);
// A viewport click with "Del. chunk" on "del.": delete_chunk, then
// remove_degenerate_faces; asks for rebuild_derived_data.
MeshChange remove_chunk(Mesh& mesh, uint32_t chunk);
// A viewport click with "Invert chn" on "on  ": invert_chunk and release the
// chunk numbers; asks for a detection keeping the incidence and the refresh
// that takes it over.
MeshChange turn_chunk(Mesh& mesh, uint32_t chunk);
// "Clip faces": clip_faces_to_target_area, remove_unused_vertices; asks for
// rebuild_derived_data followed by remove_unused_vertices.
MeshChange clip_faces(Mesh& mesh, const float target_area[4], Report& report);

}  // namespace quelmar
