/*
 * Builds the bytes of the export files in memory, hands them to one joint write, and sorts the
 * per-file results into saved, not saved and skipped. The order matters: coordinates are checked
 * first because the writers accept finite values only, and the write starts only once the bytes of
 * each planned file were built. The lists then decide the wording of the short status line and,
 * after a failure, of the longer report.
 */
#include "files/mesh_save.h"

#include "files/mesh_writer.h"
#include "mesh/report.h"
#include "platform/files.h"

namespace quelmar {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// An empty directory gives the bare name, a path relative to the working directory. A directory
// that already ends in "/" gets no second one.
std::string path_in(const std::string& directory, const char* name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string limited(std::string text) {
    if (text.size() > STATUS_TEXT_LIMIT) text.resize(STATUS_TEXT_LIMIT);
    return text;
}

}  // namespace

// The end of the directory is kept, as it says most about the place. With the prefix "Saved
// object.asc, object.3ds, chunks.bin in " (44 characters) and a limit of 61, a directory of up to
// 17 characters stays whole; a longer one becomes "..." and its last 14. If not even one character
// would fit behind the dots, the directory is left out.
std::string fit_directory(const std::string& prefix, const std::string& directory,
                          const std::string& suffix, size_t limit) {
    const size_t fixed = prefix.size() + suffix.size();
    if (fixed + directory.size() <= limit) return prefix + directory + suffix;
    if (fixed + 3 >= limit) return limited(prefix + suffix);
    const size_t keep = limit - fixed - 3;
    return prefix + "..." + directory.substr(directory.size() - keep) + suffix;
}

SaveOutcome save_object_files(const std::string& directory, std::span<const Vec3> positions,
                              std::span<const Face> faces, std::span<const uint16_t> chunk_ids,
                              Report& report) {
    SaveOutcome out;
    // An index equal to the size means that nothing was found, so an empty mesh passes this test.
    const size_t bad = first_non_finite(positions);
    if (bad != positions.size()) {
        out.status = "Not saved: a coordinate is not a finite number";
        report.show_status(out.status);
        report.failure("Not saved: vertex " + std::to_string(bad) +
                       " has a coordinate that is not a finite number.");
        return out;
    }

    // The files are built first, then written as one change: all of them
    // are put in place, or none when any of them fails.
    const bool fits_3ds = positions.size() <= MAX_3DS_COUNT && faces.size() <= MAX_3DS_COUNT;
    if (!fits_3ds)
        out.skipped.push_back(std::string(CHUNK_FILE_NAME) + ": more than 65535 vertices or faces");
    struct Planned {
        const char* name;
        FileBytes bytes;
    };
    std::vector<Planned> planned;
    planned.push_back({ASC_FILE_NAME, object_asc_bytes(positions, faces)});
    if (fits_3ds) planned.push_back({CHUNK_FILE_NAME, object_3ds_bytes(positions, faces)});
    if (!chunk_ids.empty())
        planned.push_back({CHUNK_NUMBERS_FILE_NAME, chunk_numbers_bytes(chunk_ids)});

    bool memory_failed = false;
    // The entries point into the blocks owned by `planned`, which must stay unchanged until the
    // write has returned.
    std::vector<FileWrite> writes;
    for (const Planned& p : planned) {
        memory_failed = memory_failed || !p.bytes.ok;
        writes.push_back({path_in(directory, p.name), p.bytes.data.data(), p.bytes.size});
    }
    std::vector<FileWriteResult> results(planned.size());
    if (!memory_failed) write_files_safely(writes, results);
    std::string failed;  // the first file that failed, which held the others back
    for (size_t i = 0; i < planned.size(); ++i) {
        const std::string name = planned[i].name;
        const std::string reason = !planned[i].bytes.ok ? "out of memory" : results[i].reason;
        if (results[i].written) {
            out.saved.push_back(name);
        } else if (!reason.empty()) {
            out.not_saved.push_back(name + ": " + reason);
            if (failed.empty()) failed = name;
        }
    }
    // A second pass, since a file can be held back by one that comes later in the order. It also
    // puts real failures ahead of the held-back files in not_saved, which the status text relies
    // on.
    for (size_t i = 0; i < planned.size(); ++i) {
        const bool held_back = !results[i].written && planned[i].bytes.ok &&
                               results[i].reason.empty() && !failed.empty();
        if (held_back)
            out.not_saved.push_back(std::string(planned[i].name) + ": kept as it was, since " +
                                    failed + " was not saved");
    }

    if (memory_failed) report.memory_fail();
    if (!out.not_saved.empty()) {
        // The first failure names the file and the reason.
        const std::string& first = out.not_saved.front();
        // The file names hold no colon, so the first one ends the name: "object.3ds: out of
        // memory" becomes "object.3ds not saved: out of memory".
        const size_t colon = first.find(':');
        out.status = limited(first.substr(0, colon) + " not saved:" + first.substr(colon + 1));
        std::string full;
        for (const std::string& f : out.not_saved) full += "Not saved: " + f + "\n";
        if (!out.saved.empty()) full += "Saved " + joined(out.saved) + " in " + directory + "\n";
        if (!fits_3ds) full += "object.3ds holds at most 65535 vertices and faces.\n";
        full.pop_back();
        report.failure(full);
    } else if (!fits_3ds) {
        out.status = limited("Saved " + joined(out.saved) + "; object.3ds skipped (>65535)");
    } else {
        out.status = fit_directory("Saved " + joined(out.saved) + " in ", directory, "",
                                   STATUS_TEXT_LIMIT);
    }
    report.show_status(out.status);
    return out;
}

}  // namespace quelmar
