#include "files/foreign_mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <assimp/Exporter.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "data/messages.h"
#include "files/confined_io.h"
#include "files/foreign_checks.h"
#include "files/isolated_reader.h"
#include "mesh/report.h"
#include "platform/files.h"

namespace quelmar {

namespace {

constexpr std::array<std::string_view, 6> EXPORT_EXTENSIONS = {".stl", ".ply", ".glb",
                                                               ".gltf", ".dae", ".x"};

// The library's exporter for an extension of EXPORT_EXTENSIONS.
const char* exporter_id(std::string_view ext) {
    if (ext == ".stl") return "stlb";
    if (ext == ".ply") return "plyb";
    if (ext == ".glb") return "glb2";
    if (ext == ".gltf") return "gltf2";
    if (ext == ".dae") return "collada";
    if (ext == ".x") return "x";
    return nullptr;
}

// The last part of a path as a relative URI: every byte outside the
// unreserved characters percent-encoded, so it also needs no JSON escape.
std::string uri_of_file_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

struct Walk {
    const aiScene* scene;
    const ForeignLimits& limits;
    ForeignMesh& out;
    std::string& reason;
    uint64_t instances = 0;
};

// Appends the triangles of one mesh in the node's coordinates.
bool append_mesh(Walk& w, const aiMesh& mesh, const aiMatrix4x4& transform) {
    uint64_t triangles = 0;
    for (unsigned i = 0; i < mesh.mNumFaces; ++i) {
        if (mesh.mFaces[i].mNumIndices == 3) ++triangles;
    }
    if (triangles == 0) return true;
    const uint64_t base = w.out.vertices.size();
    if (base + mesh.mNumVertices > w.limits.faces) {
        w.reason = "too large: more than " + std::to_string(w.limits.faces) + " vertices";
        return false;
    }
    if (w.out.faces.size() + triangles > w.limits.faces) {
        w.reason = "too large: more than " + std::to_string(w.limits.faces) + " faces";
        return false;
    }
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D p = transform * mesh.mVertices[i];
        w.out.vertices.push_back({p.x, p.y, p.z});
    }
    for (unsigned i = 0; i < mesh.mNumFaces; ++i) {
        const aiFace& f = mesh.mFaces[i];
        if (f.mNumIndices != 3) continue;
        for (unsigned k = 0; k < 3; ++k) {
            if (f.mIndices[k] >= mesh.mNumVertices) {
                w.reason = "a face names a vertex the mesh does not have";
                return false;
            }
        }
        w.out.faces.push_back({uint32_t(base + f.mIndices[0]), uint32_t(base + f.mIndices[1]),
                               uint32_t(base + f.mIndices[2])});
    }
    return true;
}

bool walk_node(Walk& w, const aiNode& node, const aiMatrix4x4& parent, int depth) {
    if (depth > int(FOREIGN_NODE_DEPTH)) {
        w.reason = "the node tree is too deep";
        return false;
    }
    if (++w.instances > w.limits.node_instances) {
        w.reason = "too large: more than " + std::to_string(w.limits.node_instances) +
                   " node instances";
        return false;
    }
    const aiMatrix4x4 transform = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const unsigned m = node.mMeshes[i];
        if (m >= w.scene->mNumMeshes || w.scene->mMeshes[m] == nullptr) {
            w.reason = "a node names a mesh the file does not have";
            return false;
        }
        if (!append_mesh(w, *w.scene->mMeshes[m], transform)) return false;
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        if (node.mChildren[i] != nullptr && !walk_node(w, *node.mChildren[i], transform, depth + 1))
            return false;
    }
    return true;
}

// The library's progress handed on, short of 100 until the read is done.
class LibraryProgress final : public Assimp::ProgressHandler {
public:
    explicit LibraryProgress(ForeignProgress& to) : to_(to) {}
    bool Update(float fraction) override {
        if (fraction >= 0.0f) to_.progress(std::min(99, int(fraction * 100.0f)));
        return true;
    }

private:
    ForeignProgress& to_;
};

// The reason a path cannot be read as a model file, or "" when it can.
std::string unreadable_reason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return {};
}

constexpr const char* TOO_LARGE_FOR_MEMORY = "too large for the memory a read may use";

// The first FOREIGN_HEAD_BYTES of a regular file (fewer when it is
// shorter) and its size; "" or the reason it cannot be read.
std::string read_head(const std::string& path, std::vector<uint8_t>& head, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    std::string reason;
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else {
        size = uint64_t(st.st_size);
        head.resize(std::min<uint64_t>(size, FOREIGN_HEAD_BYTES));
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        if (n < 0) reason = std::strerror(errno);
        head.resize(n < 0 ? 0 : size_t(n));
    }
    ::close(fd);
    return reason;
}

// The checks of files/foreign_checks.h on the file's head, or on the whole
// file when they need it.
std::string checks_refusal(const std::string& path, const ForeignLimits& limits) {
    std::vector<uint8_t> head;
    uint64_t size = 0;
    std::string reason = read_head(path, head, size);
    if (!reason.empty()) return reason;
    const std::string ext = lower_extension(path);
    if (!foreign_checks_need_whole_file(head, ext))
        return foreign_file_refusal(head, size, ext, limits);
    std::vector<uint8_t> whole;
    ReadError failure;
    if (!read_whole_file(path, whole, failure))
        return failure.kind == ReadFailure::Memory ? TOO_LARGE_FOR_MEMORY : "cannot be read";
    return foreign_file_refusal(whole, whole.size(), ext, limits);
}

// The library's own text for a refusal, told in the program's words where
// it only names an exception.
std::string library_reason(std::string text, const std::string& path) {
    if (text.find("bad_alloc") != std::string::npos || text.find("bad_array_new_length") !=
                                                           std::string::npos) {
        std::vector<uint8_t> head;
        uint64_t size = 0;
        read_head(path, head, size);
        const ClaimedCounts claimed = claimed_counts(head);
        if (claimed.vertices != 0) return "too large: " + std::to_string(claimed.vertices) +
                                          " vertices claimed";
        return TOO_LARGE_FOR_MEMORY;
    }
    if (text.empty()) text = "not a model file the program can read";
    return text;
}

}  // namespace

bool is_foreign_model_path(std::string_view path) {
    const std::string ext = lower_extension(path);
    if (ext.size() < 2 || ext == ".3ds" || ext == ".asc") return false;
    Assimp::Importer importer;
    return importer.IsExtensionSupported(ext.c_str());
}

bool read_foreign_mesh_here(const std::string& path, const ForeignLimits& limits,
                            ForeignMesh& out, std::string& reason, ForeignProgress* progress) {
    out = ForeignMesh{};
    reason = unreadable_reason(path);
    if (reason.empty()) reason = checks_refusal(path, limits);
    if (!reason.empty()) return false;
    // Kept beyond the importer, which owns the file system that writes it.
    std::string io_refusal;
    try {
        Assimp::Importer importer;
        importer.SetIOHandler(make_confined_io(path, input_file_limit(), io_refusal).release());
        // The importer owns its progress handler and deletes it.
        if (progress) importer.SetProgressHandler(std::make_unique<LibraryProgress>(*progress).release());
        // Lines and points are dropped by the import itself.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                    aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        // Only positions are taken, so corners are joined by position
        // alone: a file that splits them for normals or texture seams
        // still gives a connected mesh.
        importer.SetPropertyInteger(
            AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                        aiComponent_COLORS | aiComponent_TEXCOORDS |
                                        aiComponent_BONEWEIGHTS);
        const aiScene* scene = importer.ReadFile(
            path, aiProcess_RemoveComponent | aiProcess_Triangulate |
                      aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                      aiProcess_SortByPType);
        if (scene == nullptr || scene->mRootNode == nullptr) {
            reason = io_refusal.empty() ? library_reason(importer.GetErrorString(), path)
                                        : io_refusal;
        } else {
            Walk w{scene, limits, out, reason};
            if (walk_node(w, *scene->mRootNode, aiMatrix4x4(), 0) && out.faces.empty())
                reason = NO_FACES_REASON;
        }
    } catch (const std::bad_alloc&) {
        reason = library_reason("std::bad_alloc", path);
    } catch (const std::exception& e) {
        reason = library_reason(e.what(), path);
    }
    if (reason.empty()) return true;
    out = ForeignMesh{};
    return false;
}

bool read_foreign_mesh(const std::string& path, ForeignMesh& out, std::string& error,
                       Report* report, const ForeignLimits& limits) {
    out = ForeignMesh{};
    error.clear();
    std::string reason = unreadable_reason(path);
    if (reason.empty()) {
        if (report) {
            const size_t slash = path.find_last_of('/');
            report->show_status("Reading " + path.substr(slash == std::string::npos ? 0 : slash + 1) +
                                " ..");
        }
        bool ok = false;
        try {
            ok = read_foreign_isolated(path, limits, out, reason, report);
        } catch (const std::bad_alloc&) {
            reason = MEMORY_FAIL_MESSAGE;  // the reply did not fit in this process
        }
        if (report) {
            report->progress(100);
            report->clear_status();
        }
        if (ok) return true;
        if (reason.empty()) return false;  // asked to stop
    }
    out = ForeignMesh{};
    error = path + ": " + reason;
    return false;
}

std::span<const std::string_view> foreign_export_extensions() {
    return EXPORT_EXTENSIONS;
}

bool write_foreign_mesh(const std::string& path, std::span<const Vec3> vertices,
                        std::span<const Face> faces, std::string& error) {
    const std::string ext = lower_extension(path);
    const char* id = exporter_id(ext);
    if (id == nullptr) {
        error = path + ": no writer for '" + ext + "' files";
        return false;
    }
    for (const Face& f : faces) {
        if (f.a >= vertices.size() || f.b >= vertices.size() || f.c >= vertices.size()) {
            error = path + ": a face names a vertex the mesh does not have";
            return false;
        }
    }
    if (vertices.size() > FOREIGN_MESH_LIMIT || faces.size() > FOREIGN_MESH_LIMIT) {
        error = path + ": more than " + std::to_string(FOREIGN_MESH_LIMIT) + " vertices or faces";
        return false;
    }
    try {
        // The scene owns what it points to and frees it with delete[] and
        // delete, so each part is made by make_unique and handed over.
        aiScene scene;
        scene.mRootNode = std::make_unique<aiNode>().release();
        scene.mRootNode->mName = "quelmar";
        scene.mMaterials = std::make_unique<aiMaterial*[]>(1).release();
        scene.mMaterials[0] = std::make_unique<aiMaterial>().release();
        scene.mNumMaterials = 1;
        scene.mMeshes = std::make_unique<aiMesh*[]>(1).release();
        scene.mMeshes[0] = std::make_unique<aiMesh>().release();
        scene.mNumMeshes = 1;
        scene.mRootNode->mMeshes = std::make_unique<unsigned[]>(1).release();
        scene.mRootNode->mMeshes[0] = 0;
        scene.mRootNode->mNumMeshes = 1;

        aiMesh& mesh = *scene.mMeshes[0];
        mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh.mMaterialIndex = 0;
        mesh.mVertices = std::make_unique<aiVector3D[]>(vertices.size()).release();
        mesh.mNumVertices = unsigned(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            mesh.mVertices[i] = aiVector3D(vertices[i].x, vertices[i].y, vertices[i].z);
        }
        mesh.mFaces = std::make_unique<aiFace[]>(faces.size()).release();
        mesh.mNumFaces = unsigned(faces.size());
        for (size_t i = 0; i < faces.size(); ++i) {
            aiFace& f = mesh.mFaces[i];
            f.mIndices = std::make_unique<unsigned[]>(3).release();
            f.mNumIndices = 3;
            f.mIndices[0] = faces[i].a;
            f.mIndices[1] = faces[i].b;
            f.mIndices[2] = faces[i].c;
        }

        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(&scene, id);
        if (blob == nullptr) {
            error = path + ": " + exporter.GetErrorString();
            return false;
        }
        // A text glTF comes with its binary buffer as a second part, which
        // the first names by the file's own base name.
        std::string reason;
        if (blob->next == nullptr) {
            if (write_file_safely(path, blob->data, blob->size, reason)) return true;
            error = path + ": " + reason;
            return false;
        }
        // A text glTF comes with its binary buffer as a second part. The
        // buffer goes beside the file under the file's own base name, and
        // the text names it so, written after it.
        const aiExportDataBlob* bin = blob->next;
        if (ext != ".gltf" || bin->next != nullptr || std::string_view(bin->name.C_Str()) != "bin") {
            error = path + ": the writer made more files than one";
            return false;
        }
        const std::string base = path.substr(0, path.size() - ext.size());
        const std::string bin_path = base + ".bin";
        std::string text(static_cast<const char*>(blob->data), blob->size);
        const std::string placeholder = "\"$blobfile.bin\"";
        const size_t at = text.find(placeholder);
        if (at == std::string::npos) {
            error = path + ": the writer named no buffer file";
            return false;
        }
        std::string quoted = uri_of_file_name(bin_path);
        quoted.insert(quoted.begin(), '"');
        quoted.push_back('"');
        text.replace(at, placeholder.size(), quoted);
        // Both are written whole before either is renamed, the text last.
        const FileWrite pair[] = {{bin_path, bin->data, bin->size},
                                  {path, text.data(), text.size()}};
        std::vector<FileWriteResult> results;
        if (write_files_safely(pair, results)) return true;
        const size_t failed = results[0].reason.empty() ? 1 : 0;
        error = pair[failed].path + ": " + results[failed].reason;
        return false;
    } catch (const std::bad_alloc&) {
        error = path + ": " + MEMORY_FAIL_MESSAGE;
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    }
    return false;
}

}  // namespace quelmar

#if defined(__SANITIZE_ADDRESS__)
// The import library keeps parts of a scene it was building when it gives up
// on a malformed file; the leak check is for the program's own memory.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}
#endif
