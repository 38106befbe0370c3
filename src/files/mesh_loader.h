// Mesh readers for the two model formats: the 3D Studio chunk file (.3ds) and
// its ASCII export (.asc). Both work on a whole file image in memory and write
// nothing but the vertex and face records the caller hands them; every read is
// bounded by the image, whatever the file claims.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "mesh/types.h"

namespace quelmar {

struct MeshCounts {
    uint32_t vertices = 0;
    uint32_t faces = 0;
};

// Counting walk over a chunk file: vertex and face totals over all named mesh
// objects. Returns false when the file is refused: the first chunk id is not
// 0x4D4D, the main-chunk length differs from the image size, or the chunk
// structure is malformed (a length below 6; inside an object a header cut
// off or a chunk running past its parent, a vertex or face count whose
// records do not fit in their chunk, an object name without its terminating
// NUL). Objects without a triangle mesh or without a vertex list (lights,
// cameras) contribute nothing; a mesh without a face list contributes its
// vertices only.
//
// The walk over the editor's chunks is flat and ends where a chunk reaches
// or passes the end of the file: the objects before such a chunk are kept,
// and an object chunk that runs past the end is read as far as the file
// holds its lists whole (a list cut off drops that object only).
bool count_chunk_mesh(std::span<const uint8_t> image, MeshCounts& totals);

// Reading walk over the same objects as count_chunk_mesh. The destinations hold
// at least the counted totals. Vertices are copied as stored; each face gets
// the number of vertices of the objects before it added to its indices.
// Returns false (the caller discards what was written) when the file is
// refused by the same tests as the count, or when a face names a vertex at or
// beyond the file's vertex total. `read` receives the totals written.
bool read_chunk_mesh(std::span<const uint8_t> image, Vec3* vertices, Face* faces, MeshCounts& read);

// Vertex and face counts from the header line of the first mesh of an ASCII
// export. False when "Vertices", "Face" or either number is missing, or when
// the counts need more lines than the image could hold.
bool count_ascii_mesh(std::span<const uint8_t> image, MeshCounts& counts);

// Reads exactly counts.vertices vertices and counts.faces faces of the first
// mesh. False when the file ends early, a keyword, letter or number is
// missing, or a face index is at or beyond counts.vertices.
bool read_ascii_mesh(std::span<const uint8_t> image, const MeshCounts& counts, Vec3* vertices,
                     Face* faces);

// An ASCII export held a piece at a time, for read_ascii_pieces. The bytes
// up to end() are held; end() lies just after the last line break held, or
// at the end of the file once the rest of it is held (whole()), so it never
// cuts a word or a number in two.
class AsciiPieces {
public:
    virtual ~AsciiPieces() = default;
    const uint8_t* end() const { return end_; }
    bool whole() const { return whole_; }
    // Keeps the bytes from `keep` on (none when nullptr), reads on, and
    // returns where the byte at `keep` (without one, the first byte read)
    // now lies; nullptr when nothing more could be read.
    virtual const uint8_t* more(const uint8_t* keep) = 0;

protected:
    const uint8_t* end_ = nullptr;
    bool whole_ = false;
};

enum class AsciiRead : uint8_t { read, refused, no_room };

// The destinations of `counts` vertices and faces, or false.
using AsciiRoom = std::function<bool(const MeshCounts& counts, Vec3*& vertices, Face*& faces)>;

// The ASCII export of `size` bytes read from its pieces in one pass: the
// counts of its header, refused as count_ascii_mesh refuses them; the
// destinations from `room` (no_room when it has none); then the records,
// read exactly as read_ascii_mesh reads them from the whole image. Each
// record is read once the pieces hold it whole; a search that reaches the
// end held reads on first.
AsciiRead read_ascii_pieces(AsciiPieces& pieces, uint64_t size, const AsciiRoom& room);

// Why a mesh as read is not loaded, or nullptr when it may be: it has no
// face (NO_FACES_REASON), or a vertex coordinate is not a finite number
// (NOT_FINITE_REASON). Every reader's result passes here before it replaces
// or joins the mesh.
const char* loaded_mesh_refusal(const Vec3* vertices, uint64_t vertex_count, uint64_t face_count);

// Value of the digit run that ends at `last_digit` (inclusive), read backwards
// and never before `begin`; at most the last nine digits count.
uint32_t parse_decimal(const uint8_t* begin, const uint8_t* last_digit);

// Number starting at `pos`, never reading at or past `end`: an optional '-',
// the integer part, then after a '.' at most seven fractional digits; any
// other character ends it (there is no exponent: "2.5e-003" reads 2.5). The
// sum is formed in extended precision and stored as a float.
float parse_number(const uint8_t* pos, const uint8_t* end);

}  // namespace quelmar
