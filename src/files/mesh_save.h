// Saving the current mesh as "object.asc", "object.3ds" and "chunks.bin".
// The files are written as one change (write_files_safely): each whole to a
// temporary file beside it, and only when all are written are they renamed
// over the old ones, so a failed write leaves every old file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mesh/types.h"

namespace quelmar {

class Report;

inline constexpr const char* ASC_FILE_NAME = "object.asc";
inline constexpr const char* CHUNK_FILE_NAME = "object.3ds";
inline constexpr const char* CHUNK_NUMBERS_FILE_NAME = "chunks.bin";

// The longest text the status line shows in full (61 characters of 8
// pixels from x = 5 fill its 500 pixels).
inline constexpr size_t STATUS_TEXT_LIMIT = 61;

struct SaveOutcome {
    std::vector<std::string> saved;      // file names, in the order written
    std::vector<std::string> not_saved;  // "NAME: reason", in order
    std::vector<std::string> skipped;    // "NAME: reason": left as it was, not a failure
    std::string status;                  // what the status line shows
};

// Writes into `directory`, in this order: "object.asc" (positions and
// faces), "object.3ds" (unless V or F is above 65535: that file is then left
// as it was) and "chunks.bin" (only when `chunk_ids` is not empty; it holds
// one number per face). A position with a NaN or infinite coordinate
// refuses the whole save, and a file that fails keeps the others as they
// were ("NAME: kept as it was, since FAILED was not saved" in not_saved). The status line then shows "Saved object.asc,
// object.3ds, chunks.bin in DIR" (the directory shortened from the left to
// fit), what was skipped, or which file failed and why; every failure is
// also reported in full (a message box in the window), and a failed
// allocation as "Memory fail.".
SaveOutcome save_object_files(const std::string& directory, std::span<const Vec3> positions,
                              std::span<const Face> faces, std::span<const uint16_t> chunk_ids,
                              Report& report);

// "PREFIX" + `directory` + "SUFFIX", with the directory's start replaced by
// "..." as far as needed to stay within `limit` characters.
std::string fit_directory(const std::string& prefix, const std::string& directory,
                          const std::string& suffix, size_t limit);

}  // namespace quelmar
