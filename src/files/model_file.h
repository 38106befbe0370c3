// Model file images into meshes: the one parse entry for both formats, and
// the hot-key load that may append a file to the current mesh. Choosing and
// reading the file is the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/foreign_mesh.h"
#include "files/mesh_loader.h"
#include "platform/files.h"

namespace quelmar {

class Report;
struct Mesh;

// Foreign: a file of another format, read through the import library when
// it was opened. Its image holds the vertex and face counts (two 32-bit
// numbers) and then the vertex and face records as the program keeps them,
// so the mesh can be parsed again like the own formats' images.
enum class FileKind : uint8_t { ChunkFile, AsciiExport, Foreign };

// A file beginning with the main chunk id (0x4D 0x4D) is a chunk file;
// anything else is read as an ASCII export.
FileKind file_kind_of(std::span<const uint8_t> image);

// Reads a model file into its image and kind: a path whose extension belongs
// to another format goes through the import library (see
// files/foreign_mesh.h), anything else is read whole and told apart by its
// first bytes. Either way the file is first opened without blocking and
// must be a regular file of at most input_file_limit() bytes. False with
// `error` naming the file and the reason; `memory_failed` (when given) says
// whether the reason was a failed allocation, shown as "Memory fail.". A
// foreign read asked to stop through the report returns false with `error`
// empty.
bool read_model_file(const std::string& path, std::vector<uint8_t>& image, FileKind& kind,
                     std::string& error, Report* report = nullptr,
                     bool* memory_failed = nullptr, const ForeignLimits& limits = {});

// Vertex and face totals of the image by its kind; false when it is refused.
bool count_model_image(std::span<const uint8_t> image, FileKind kind, MeshCounts& counts);
// Reads exactly `counts` records into the destinations; false when the file
// is refused or holds other totals.
bool read_model_image(std::span<const uint8_t> image, FileKind kind, const MeshCounts& counts,
                      Vec3* vertices, Face* faces);

// A 64-bit digest of a mesh as read: its counts, vertices and faces. Two
// reads of a file give the same digest exactly when they give the same
// mesh (up to the digest's collisions), so a file read again can be told
// from one that changed.
uint64_t model_mesh_digest(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                           uint32_t face_count);

// The mesh of a file image as read, in `fresh`, with every array of a mesh
// allocated. False (fresh to be dropped) when the file is refused or memory
// runs out; a failed allocation is reported, and a refusal's reason (without
// the path: READ_ERROR_MESSAGE, or one of loaded_mesh_refusal's) goes to
// `refusal` when given. `digest`, when given, receives the mesh's
// model_mesh_digest.
bool parse_model_image(std::span<const uint8_t> image, FileKind kind, Mesh& fresh, Report& report,
                       std::string* refusal = nullptr, uint64_t* digest = nullptr);

// The hot-key load: the file's mesh fitted into the unit cube, behind the
// current mesh fitted on its own (`append`) or alone, in `fresh` with every
// array allocated; `added` receives the file's counts and `digest` (when
// given) the digest of the file's mesh as parse_model_image gives it. False
// when the file is refused (the reason in `refusal`, as for
// parse_model_image) or memory runs out (reported); the current mesh is
// never touched.
bool load_model_image(const Mesh& current, bool append, std::span<const uint8_t> image,
                      FileKind kind, Mesh& fresh, MeshCounts& added, Report& report,
                      std::string* refusal = nullptr, uint64_t* digest = nullptr);

// An ASCII export read from `file` (opened, nothing read yet) a piece of
// `piece_bytes` at a time through read_ascii_pieces; a failed read or
// allocation is left in `error` (the result is then refused).
AsciiRead read_ascii_file(InputFile& file, size_t piece_bytes, const AsciiRoom& room,
                          ReadError& error);

// How load_model_path makes the mesh.
struct ModelLoad {
    const Mesh* current = nullptr;  // the mesh to append to, or none
    bool fit = true;                // as load_model_image (false: as parse_model_image)
    uint64_t* digest = nullptr;     // receives the digest of the file's mesh
    ForeignLimits limits;
};

// The mesh of the model file at `path`, with the results and refusals of
// read_model_file followed by load_model_image (parse_model_image without
// `fit`), except that an ASCII export is never held whole: it is parsed as
// it is read, a piece at a time. The bytes of a chunk or foreign file are
// left in `image` (empty for an ASCII export) and the kind in `kind`. False
// with `error` set to the path and the reason, or empty when memory ran out
// (reported) or the user stopped a foreign read.
bool load_model_path(const std::string& path, const ModelLoad& load, Mesh& fresh,
                     MeshCounts& added, std::vector<uint8_t>& image, FileKind& kind,
                     std::string& error, Report& report);

}  // namespace quelmar
