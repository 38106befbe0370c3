// What a mesh operation changed, as the operation hands it back: which
// recomputation chain its result needs, what becomes of the analysis
// results, what the window shows again, and which arrays it wrote. The
// application runs every change through one routine (app/mesh_change.h)
// that acts on this record.
#pragma once

#include <cstdint>

namespace quelmar {

class Report;
struct Mesh;

// The chain that derives the mesh's data again after the change.
enum class Chain : uint8_t {
    None,                     // nothing is derived again
    Rebuild,                  // the counts changed: rebuild_derived_data
    Refresh,                  // refresh_derived_data, everything
    RefreshKeepEdges,         // refresh_derived_data keeping the edge list
    RefreshTakeIncidence,     // the operation detected the chunks keeping the
                              // incidence; the refresh takes it over
    DetectThenTakeIncidence,  // chunk detection keeping the incidence, then the
                              // refresh that takes it over
};

// What becomes of the analysis results (chunk numbers, collided-edge and
// inside-vertex marks) and the controls that show them.
enum class Analyses : uint8_t {
    Kept,        // kept; they go only when the counts they were made for changed
    DropStale,   // after the chain, the marks made for other counts go
    DropBefore,  // all of them go before the chain
    DropAfter,   // all of them go after the chain
    NewMesh,     // the operation installed a new mesh, which dropped the old
                 // results with their arrays: the analyses' controls go off
};

// What the window draws again after the chain.
enum class Redraw : uint8_t {
    None,
    Statistics,           // the statistics box
    StatisticsAndPanel,   // the statistics box and the control panel
};

// The arrays a change writes (MeshChange::touched), as bits.
enum MeshPart : uint8_t {
    PART_VERTICES = 1u << 0,    // positions and their count (tail counts too)
    PART_FACES = 1u << 1,       // faces and their count
    PART_EDGES = 1u << 2,       // the edge list
    PART_CHUNK_IDS = 1u << 3,   // chunk numbers and chunk count
    PART_MARKS = 1u << 4,       // collided-edge and inside-vertex marks
    PART_TEX_COORDS = 1u << 5,  // texture coordinates
};
inline constexpr uint8_t PART_GEOMETRY = PART_VERTICES | PART_FACES;
inline constexpr uint8_t PART_ALL = PART_VERTICES | PART_FACES | PART_EDGES | PART_CHUNK_IDS |
                                    PART_MARKS | PART_TEX_COORDS;

struct MeshChange {
    Chain chain = Chain::None;
    Analyses analyses = Analyses::Kept;
    Redraw redraw = Redraw::None;
    uint8_t touched = 0;  // MeshPart bits the operation itself wrote
    // A last step of the operation that follows its chain, or null.
    void (*after_chain)(Mesh& mesh, Report& report) = nullptr;

    friend bool operator==(const MeshChange&, const MeshChange&) = default;
};

// An operation that left the mesh as it was: nothing follows.
inline constexpr MeshChange NO_CHANGE{};

// Every array the change writes: the operation's own, and what its chain
// and the dropped analyses write after it.
uint8_t parts_written(const MeshChange& change);

}  // namespace quelmar
