// The file access the import library gets in the reading process: it opens
// only regular files, without blocking, in the model's folder or below it,
// for reading, each of at most a given size. A file that refers to a named
// pipe, a device, or a path that climbs out of the folder gets nothing, and
// the first such refusal is kept for the message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Assimp {
class IOSystem;
}

namespace quelmar {

// The folder is the one `model_path` names, with its links resolved; the
// model itself may be a link to a file elsewhere, and the files it refers to
// are looked for beside the link, as the library names them.
// `refusal` (kept alive by the caller beyond the system) receives the first
// refusal: "refers to NAME, outside the model's folder", "refers to NAME,
// which is not a regular file".
std::unique_ptr<Assimp::IOSystem> make_confined_io(const std::string& model_path,
                                                   uint64_t file_limit, std::string& refusal);

}  // namespace quelmar
