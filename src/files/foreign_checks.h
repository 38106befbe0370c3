// Checks a foreign model file passes before the import library reads it:
// the parts of a file that make the library recurse without end, hang, or
// allocate what the file's size cannot justify, found by bounded scans of
// the file's bytes. Every scan here is iterative and reads only inside the
// span it is given, whatever the file says.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/foreign_mesh.h"

namespace quelmar {

// How many bytes of a file's beginning the checks look at when they do not
// need the whole file (the PLY header must end inside them).
inline constexpr uint64_t FOREIGN_HEAD_BYTES = 64u << 10;

// Whether the checks need the whole file, judged from its first bytes: zip
// archives (3MF, ZAE), binary glTF and text glTF (by the extension).
bool foreign_checks_need_whole_file(std::span<const uint8_t> head, std::string_view extension);

// What the header of a PLY or OFF file, or the first mesh of a DirectX text
// file, claims; zeros for another format or a claim it does not make.
struct ClaimedCounts {
    uint64_t vertices = 0;
    uint64_t faces = 0;
};
ClaimedCounts claimed_counts(std::span<const uint8_t> head);

// The reason the file is refused before the library reads it, or "" when
// it may be read. `bytes` is the whole file when
// foreign_checks_need_whole_file says so, else at least its head;
// `file_size` is the size of the whole file.
//  - PLY: a header that does not end within FOREIGN_HEAD_BYTES ("the header
//    does not end"); PLY, OFF and DirectX text: a claimed vertex or face
//    count above limits.faces or above what the file's size can hold ("too
//    large: N vertices claimed").
//  - zip archives: any member that unpacks to more than limits.unpacked_bytes,
//    or all members together ("too large: the packed parts unpack to more
//    than N bytes"), as the central directory states it.
//  - binary glTF: a length field or chunk length beyond the file.
//  - glTF (text or the JSON chunk of a binary one): JSON nested deeper than
//    FOREIGN_JSON_DEPTH, a node that is its own descendant, a chain of nodes
//    deeper than FOREIGN_NODE_DEPTH, and node
//    instances (a node counted once for every path from a scene root to it)
//    above limits.node_instances.
std::string foreign_file_refusal(std::span<const uint8_t> bytes, uint64_t file_size,
                                 std::string_view extension, const ForeignLimits& limits);

// The deepest nesting of JSON arrays and objects a glTF file may have.
inline constexpr uint32_t FOREIGN_JSON_DEPTH = 256;
// The deepest node tree of any foreign file (the scene walk stops there too).
inline constexpr uint32_t FOREIGN_NODE_DEPTH = 256;

}  // namespace quelmar
