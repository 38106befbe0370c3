/*
 * Turns a model file into a mesh built apart from the current one, so a failed load leaves the
 * current mesh untouched. The path and the first two bytes choose the format: an ASCII export is
 * parsed in pieces straight from the file, while the other formats become one image in memory.
 * Both ways are wrapped as a reader that finds the counts, asks for destinations and fills them,
 * and one function makes the mesh from either. That function also checks the result, takes the
 * digest, fits the coordinates and renumbers the faces, in that order.
 */
#include "files/model_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "data/messages.h"
#include "files/foreign_mesh.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "platform/buffer.h"
#include "platform/files.h"

namespace quelmar {

// An image shorter than two bytes counts as an ASCII export, and the foreign kind is never
// returned, as it is chosen by the path alone.
FileKind file_kind_of(std::span<const uint8_t> image) {
    return image.size() >= 2 && image[0] == 0x4D && image[1] == 0x4D ? FileKind::ChunkFile
                                                                     : FileKind::AsciiExport;
}

namespace {

// A foreign mesh is repacked as an image of its own: the vertex count and the face count in 32
// bits each, then the vertex records, then the face records.
constexpr size_t FOREIGN_HEADER_BYTES = 8;

uint32_t read_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The size must match exactly, so the copies made later stay inside the image. The products are
// formed in 64 bits, where 32-bit counts cannot make them wrap. Three vertices of 12 bytes without
// faces need 8 + 36 = 44 bytes.
bool count_foreign_image(std::span<const uint8_t> image, MeshCounts& counts) {
    if (image.size() < FOREIGN_HEADER_BYTES) return false;
    counts.vertices = read_u32(image.data());
    counts.faces = read_u32(image.data() + 4);
    return image.size() == FOREIGN_HEADER_BYTES + uint64_t(counts.vertices) * sizeof(Vec3) +
                               uint64_t(counts.faces) * sizeof(Face);
}

bool read_foreign_image(std::span<const uint8_t> image, const MeshCounts& counts, Vec3* vertices,
                        Face* faces) {
    MeshCounts held;
    // The destinations were sized from `counts`, so an image that states other numbers is refused
    // before anything is copied.
    if (!count_foreign_image(image, held) || held.vertices != counts.vertices ||
        held.faces != counts.faces)
        return false;
    const uint8_t* p = image.data() + FOREIGN_HEADER_BYTES;
    std::memcpy(vertices, p, size_t(counts.vertices) * sizeof(Vec3));
    std::memcpy(faces, p + size_t(counts.vertices) * sizeof(Vec3),
                size_t(counts.faces) * sizeof(Face));
    // The indices are checked after the copy, so a refusal leaves records in the destinations that
    // the caller must discard.
    for (uint32_t i = 0; i < counts.faces; ++i) {
        const Face& f = faces[i];
        if (f.a >= counts.vertices || f.b >= counts.vertices || f.c >= counts.vertices)
            return false;
    }
    return true;
}

}  // namespace

// `image` and `kind` are replaced only on success. Running out of memory is flagged apart from
// other failures, so that a caller can report it in its own way.
bool read_model_file(const std::string& path, std::vector<uint8_t>& image, FileKind& kind,
                     std::string& error, Report* report, bool* memory_failed,
                     const ForeignLimits& limits) {
    if (memory_failed) *memory_failed = false;
    ReadError failure;
    if (!is_foreign_model_path(path)) {
        std::vector<uint8_t> bytes;
        if (!read_whole_file(path, bytes, failure)) {
            if (memory_failed) *memory_failed = failure.kind == ReadFailure::Memory;
            error = failure.kind == ReadFailure::Memory ? path + ": " + MEMORY_FAIL_MESSAGE
                                                        : failure.text;
            return false;
        }
        // The kind is taken before the bytes are moved away.
        kind = file_kind_of(bytes);
        image = std::move(bytes);
        return true;
    }
    // The import library opens the file itself: the same checks first, so
    // that a named pipe or a device never reaches it.
    {
        InputFile file;
        if (!file.open(path, input_file_limit(), failure)) {
            error = failure.text;
            return false;
        }
    }
    ForeignMesh mesh;
    if (!read_foreign_mesh(path, mesh, error, report, limits)) return false;
    try {
        const uint32_t counts[2] = {uint32_t(mesh.vertices.size()), uint32_t(mesh.faces.size())};
        // The block is filled on the side and moved into `image` last, so a failed allocation
        // leaves the caller's image as it was.
        std::vector<uint8_t> bytes(FOREIGN_HEADER_BYTES + mesh.vertices.size() * sizeof(Vec3) +
                                   mesh.faces.size() * sizeof(Face));
        std::memcpy(bytes.data(), counts, sizeof counts);
        uint8_t* p = bytes.data() + FOREIGN_HEADER_BYTES;
        std::memcpy(p, mesh.vertices.data(), mesh.vertices.size() * sizeof(Vec3));
        std::memcpy(p + mesh.vertices.size() * sizeof(Vec3), mesh.faces.data(),
                    mesh.faces.size() * sizeof(Face));
        image = std::move(bytes);
    } catch (const std::bad_alloc&) {
        if (memory_failed) *memory_failed = true;
        error = path + ": " + MEMORY_FAIL_MESSAGE;
        return false;
    }
    kind = FileKind::Foreign;
    return true;
}

bool count_model_image(std::span<const uint8_t> image, FileKind kind, MeshCounts& counts) {
    switch (kind) {
        case FileKind::ChunkFile:
            return count_chunk_mesh(image, counts);
        case FileKind::AsciiExport:
            return count_ascii_mesh(image, counts);
        case FileKind::Foreign:
            return count_foreign_image(image, counts);
    }
    return false;
}

bool read_model_image(std::span<const uint8_t> image, FileKind kind, const MeshCounts& counts,
                      Vec3* vertices, Face* faces) {
    if (kind == FileKind::AsciiExport) return read_ascii_mesh(image, counts, vertices, faces);
    if (kind == FileKind::Foreign) return read_foreign_image(image, counts, vertices, faces);
    // The chunk reader takes no counts and returns the totals it wrote, which must agree with
    // those the destinations were sized for.
    MeshCounts read;
    return read_chunk_mesh(image, vertices, faces, read) && read.vertices == counts.vertices &&
           read.faces == counts.faces;
}

namespace {

// Returns false so that a caller can set the reason and leave in one statement; the reason is
// dropped when nobody asked for it.
bool refuse(std::string* refusal, const char* why) {
    if (refusal) *refusal = why;
    return false;
}

// One 64-bit step of the digest: the word mixed in, then multiplied and
// folded so that every bit of it reaches every bit of the state.
inline uint64_t digest_step(uint64_t state, uint64_t word) {
    state = (state ^ word) * 0x9E3779B97F4A7C15ull;
    // A multiplication carries bits only upward; the shift brings the upper 35 bits back down to
    // the low end.
    return state ^ (state >> 29);
}

// The words of every 32 bytes go into four lanes of their own, so that
// four multiplications are under way at a time; the lanes are folded into
// the state in order, then the words left over and the last bytes follow.
uint64_t digest_bytes(uint64_t state, const void* data, size_t bytes) {
    // For 77 bytes, two rounds of 32 go through the lanes, one 8-byte word follows, and the last 5
    // bytes go into the closing step.
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    if (bytes >= 32) {
        uint64_t lanes[4];
        // Each lane starts from its own number, so equal words in different lanes do not give
        // equal lane states.
        for (uint64_t l = 0; l < 4; ++l) lanes[l] = digest_step(state, l);
        for (; i + 32 <= bytes; i += 32) {
            for (size_t l = 0; l < 4; ++l) {
                uint64_t word;
                std::memcpy(&word, p + i + 8 * l, 8);
                lanes[l] = digest_step(lanes[l], word);
            }
        }
        for (uint64_t lane : lanes) state = digest_step(state, lane);
    }
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        state = digest_step(state, word);
    }
    // At most 7 bytes are left, so on a little-endian machine the top byte is free to hold their
    // number. This tells trailing zero bytes from absent ones. The step is also taken when nothing
    // is left.
    uint64_t last = 0;
    std::memcpy(&last, p + i, bytes - i);
    return digest_step(state, last ^ (uint64_t(bytes - i) << 56));
}

}  // namespace

// The counts are mixed in first, so the same bytes split differently between vertices and faces
// start from another state. A list with the count 0 is not touched, so its pointer may be null.
// The raw bytes count: 0.0 and -0.0 give different digests.
uint64_t model_mesh_digest(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                           uint32_t face_count) {
    uint64_t state = digest_step(0x6A09E667F3BCC909ull,
                                 uint64_t(vertex_count) << 32 | uint64_t(face_count));
    if (vertex_count > 0) state = digest_bytes(state, vertices, size_t(vertex_count) * sizeof(Vec3));
    if (face_count > 0) state = digest_bytes(state, faces, size_t(face_count) * sizeof(Face));
    return state;
}

namespace {

// What a reader gives the mesh maker: it finds the counts, asks `room` for
// the destinations and reads the records into them.
using MeshReader = std::function<AsciiRead(const AsciiRoom& room)>;

// The reader holds only a view of the image, so the bytes must outlive it.
MeshReader image_reader(std::span<const uint8_t> image, FileKind kind) {
    return [image, kind](const AsciiRoom& room) {
        MeshCounts counts;
        if (!count_model_image(image, kind, counts)) return AsciiRead::refused;
        Vec3* vertices = nullptr;
        Face* faces = nullptr;
        if (!room(counts, vertices, faces)) return AsciiRead::no_room;
        return read_model_image(image, kind, counts, vertices, faces) ? AsciiRead::read
                                                                      : AsciiRead::refused;
    };
}

// The mesh a reader reads, behind `current` (append) or alone, in `fresh`
// with every array allocated; with `fit`, fitted into the unit cube as the
// hot-key load fits it. The refusals, their order and the digest are those
// parse_model_image and load_model_image state.
bool make_model_mesh(const Mesh& current, bool append, bool fit, const MeshReader& read,
                     Mesh& fresh, MeshCounts& added, Report& report, std::string* refusal,
                     uint64_t* digest) {
    // Both are 0 when the mesh stands alone, so the same offsets serve loading and appending.
    const uint32_t v_old = append ? current.vertex_count : 0;
    const uint32_t f_old = append ? current.face_count : 0;
    // The room callback can only answer true or false; these flags keep the reason for a false
    // until the reader has returned.
    bool no_faces = false;
    bool no_memory = false;
    const AsciiRoom room = [&](const MeshCounts& counts, Vec3*& vertices, Face*& faces) {
        added = counts;
        if (counts.faces == 0) {
            no_faces = true;
            return false;
        }
        const uint64_t v_total = uint64_t(v_old) + counts.vertices;
        const uint64_t f_total = uint64_t(f_old) + counts.faces;
        // Set ahead of the two exits below and cleared once the arrays exist, so either exit
        // counts as a memory failure.
        no_memory = true;
        // The sums are tested in 64 bits before they are narrowed to the 32-bit counts of the
        // mesh.
        if (v_total > 0xFFFFFFF0u || f_total > 0xFFFFFFF0u) {
            report.memory_fail();
            return false;
        }
        // The counts are set first, because the allocation takes its sizes from the mesh it is
        // given.
        fresh.vertex_count = uint32_t(v_total);
        fresh.face_count = uint32_t(f_total);
        if (!allocate_mesh_buffers(fresh, MeshAllocation::All, report)) return false;
        no_memory = false;
        // The old records go to the front, and the reader then writes behind them. The fit covers
        // only the first `v_old` vertices, as the new ones are not read yet.
        if (append) {
            std::memcpy(fresh.faces.data(), current.faces.data(), size_t(f_old) * sizeof(Face));
            std::memcpy(fresh.vertices.data(), current.vertices.data(),
                        size_t(v_old) * sizeof(Vec3));
            // The whole keeps the coordinates of the mesh appended to.
            fresh.model_scale = current.model_scale;
            fresh.model_offset = current.model_offset;
            fold_fit(fresh, fit_to_unit_cube(fresh.vertices.data(), v_old));
        }
        vertices = fresh.vertices.data() + v_old;
        faces = fresh.faces.data() + f_old;
        return true;
    };
    const AsciiRead result = read(room);
    // The flags come before the result, since a reader that got no room returns the same value for
    // both causes. With neither flag set, anything but a full read is an error in the file.
    if (no_faces) return refuse(refusal, NO_FACES_REASON);
    if (no_memory) return false;
    if (result != AsciiRead::read) return refuse(refusal, READ_ERROR_MESSAGE);
    Vec3* vertices = fresh.vertices.data() + v_old;
    if (const char* why = loaded_mesh_refusal(vertices, added.vertices, added.faces))
        return refuse(refusal, why);
    // The digest is taken before fitting and renumbering, so a file gives the same value whether
    // it is loaded alone or appended.
    if (digest)
        *digest = model_mesh_digest(vertices, added.vertices, fresh.faces.data() + f_old,
                                    added.faces);
    if (!fit) return true;
    const FitResult added_fit = fit_to_unit_cube(vertices, added.vertices);
    // When appending, the fit of the new part is not folded in, because the stored scale and
    // offset describe the mesh appended to.
    if (!append) fold_fit(fresh, added_fit);
    if (v_old == 0) return true;  // the file's own numbers
    // With 100 old vertices, a face 0, 1, 2 of the file becomes 100, 101, 102. The sums cannot
    // wrap: each index is below the added count, and the total was limited above.
    for (uint32_t i = f_old; i < fresh.face_count; ++i) {
        fresh.faces[i].a += v_old;
        fresh.faces[i].b += v_old;
        fresh.faces[i].c += v_old;
    }
    return true;
}

// An ASCII export read from its file a piece at a time, with room for the
// piece and the part of a record the last one cut off; a record longer than
// a piece makes the next read as long as what is kept, so even a file
// without line breaks is read in a number of steps that grows with its
// size's logarithm.
class FilePieces final : public AsciiPieces {
public:
    // A piece size of 0 is raised to 1 so that each read makes progress. The file must stand at
    // its start, as its whole size is taken as still to be read. The file and the error are only
    // referred to and must outlive this object.
    FilePieces(InputFile& file, size_t piece_bytes, ReadError& error)
        : file_(file), piece_(std::max<size_t>(piece_bytes, 1)), left_(file.size()),
          error_(error) {}

    const uint8_t* more(const uint8_t* keep) override {
        if (whole_ || left_ == 0) return nullptr;
        const size_t from = keep ? size_t(keep - buffer_.data()) : held_;
        // This includes the bytes behind end(), the start of a line that was cut off, so the next
        // read completes it.
        const size_t kept = held_ - from;
        // With pieces of 1 MiB and 3 MiB kept, the next read asks for 3 MiB, or for what is left
        // of the file if that is less.
        const size_t wanted = size_t(std::min<uint64_t>(std::max(piece_, kept), left_));
        if (!buffer_.holds(kept + wanted)) {
            Buffer<uint8_t> bigger;
            if (!bigger.allocate_count(std::max(kept + wanted, 2 * buffer_.capacity()))) {
                error_ = {ReadFailure::Memory, {}};
                return nullptr;
            }
            if (kept > 0) std::memcpy(bigger.data(), buffer_.data() + from, kept);
            buffer_.swap(bigger);
        } else if (kept > 0) {
            // The old and new places can overlap within one block, which memcpy does not allow.
            std::memmove(buffer_.data(), buffer_.data() + from, kept);
        }
        uint8_t* data = buffer_.data();
        if (!file_.read_part(data + kept, wanted, error_)) return nullptr;
        held_ = kept + wanted;
        left_ -= wanted;
        whole_ = left_ == 0;
        const uint8_t* end = data + held_;
        // From "Face 12\nVert" only the first 8 bytes are offered, and "Vert" waits for the next
        // read. Without a line break the end falls back to the start and nothing is offered yet.
        // At the end of the file the last line needs no break.
        if (!whole_)
            while (end > data && end[-1] != '\n') --end;
        end_ = end;
        return data;
    }

private:
    InputFile& file_;
    size_t piece_;
    uint64_t left_;
    ReadError& error_;
    Buffer<uint8_t> buffer_;
    // Bytes in the buffer, including those behind end() that are not offered yet.
    size_t held_ = 0;
};

// The pieces an ASCII export is read in.
constexpr size_t ASCII_PIECE_BYTES = size_t(1) << 20;

}  // namespace

// A failed read reaches the parser as pieces that simply stop, so callers must look at `error`
// before they trust the result.
AsciiRead read_ascii_file(InputFile& file, size_t piece_bytes, const AsciiRoom& room,
                          ReadError& error) {
    error = {};
    FilePieces pieces(file, piece_bytes, error);
    return read_ascii_pieces(pieces, file.size(), room);
}

// Nothing is appended or fitted, so the vertices keep the coordinates the reader delivered.
bool parse_model_image(std::span<const uint8_t> image, FileKind kind, Mesh& fresh, Report& report,
                       std::string* refusal, uint64_t* digest) {
    const Mesh none;
    MeshCounts counts;
    return make_model_mesh(none, false, false, image_reader(image, kind), fresh, counts, report,
                           refusal, digest);
}

// `current` is used only when `append` is set; the added part is fitted in both cases.
bool load_model_image(const Mesh& current, bool append, std::span<const uint8_t> image,
                      FileKind kind, Mesh& fresh, MeshCounts& added, Report& report,
                      std::string* refusal, uint64_t* digest) {
    return make_model_mesh(current, append, true, image_reader(image, kind), fresh, added, report,
                           refusal, digest);
}

// On false, `error` names the cause, but stays empty when memory ran out while the mesh was made.
// For an ASCII export `image` stays empty, as the file is never held whole as an image.
bool load_model_path(const std::string& path, const ModelLoad& load, Mesh& fresh,
                     MeshCounts& added, std::vector<uint8_t>& image, FileKind& kind,
                     std::string& error, Report& report) {
    error.clear();
    image.clear();
    const Mesh none;
    const Mesh& current = load.current ? *load.current : none;
    const bool append = load.current != nullptr;
    std::string why;
    const auto failed = [&] {
        if (!why.empty()) error = path + ": " + why;
        return false;
    };
    kind = FileKind::Foreign;
    if (!is_foreign_model_path(path)) {
        // The first two bytes tell a chunk file from an ASCII export.
        ReadError failure;
        InputFile file;
        uint8_t head[2] = {};
        if (!file.open(path, input_file_limit(), failure) ||
            (file.size() >= 2 && !file.read_part(head, 2, failure))) {
            error = failure.text;
            return false;
        }
        kind = file_kind_of(std::span<const uint8_t>(head, file.size() >= 2 ? 2 : 0));
    }
    if (kind == FileKind::AsciiExport) {
        ReadError failure;
        // Opened anew, because the first handle has already read two bytes and the pieces must
        // begin at the start of the file.
        InputFile file;
        if (!file.open(path, input_file_limit(), failure)) {
            error = failure.text;
            return false;
        }
        const MeshReader read = [&](const AsciiRoom& room) {
            return read_ascii_file(file, ASCII_PIECE_BYTES, room, failure);
        };
        const bool made = make_model_mesh(current, append, load.fit, read, fresh, added, report,
                                          &why, load.digest);
        // The read failure is looked at before the parser's verdict, which would otherwise blame
        // the contents of the file for a disk error.
        if (failure.kind == ReadFailure::Memory) {
            report.memory_fail();
            return false;
        }
        if (failure.kind != ReadFailure::None) {
            error = failure.text;
            return false;
        }
        return made || failed();
    }
    bool memory_failed = false;
    if (!read_model_file(path, image, kind, error, &report, &memory_failed, load.limits)) {
        if (memory_failed) {
            // The memory failure is told through the report alone, so the text already set is
            // removed.
            error.clear();
            report.memory_fail();
        }
        return false;
    }
    return make_model_mesh(current, append, load.fit, image_reader(image, kind), fresh, added,
                           report, &why, load.digest) ||
           failed();
}

}  // namespace quelmar
