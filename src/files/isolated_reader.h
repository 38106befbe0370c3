// Foreign model files are read by the import library in a process of its
// own, the program quelmar-import beside the running one (or in
// ../libexec/quelmar/ from it), as browsers decode images: a crash, an
// endless loop or an allocation without end in the library ends that
// process only, and becomes a refusal naming the cause.
//
// The reading process sets its own limits before it reads (see
// apply_reader_limits): processor time and the wall clock of
// ForeignLimits::seconds, address space of ForeignLimits::memory_bytes above
// what it holds at its start, a stack of 8 MiB, no core file. It hands back
// the triangle soup through a pipe (its standard output; it gets no other
// descriptor of the program but standard error), as records: progress ('P', one byte of
// percent), then either a refusal ('R', a 32-bit length and the text) or the
// mesh ('M', 64-bit vertex and face counts, then the vertices and faces as
// the program keeps them). The reading side trusts none of it: the counts
// are bounded by the limits before anything is kept, the size must match,
// every index must name a vertex, every coordinate must be finite and there
// must be a face.
#pragma once

#include <string>

#include "files/foreign_mesh.h"

namespace quelmar {

class Report;

// The reading program's path, or "" when it is not where it belongs.
std::string foreign_reader_program();

// Runs the reading program on `path` and waits for it, showing its progress
// through `report` and asking report->cancel_requested() while it waits
// (then the reading process is ended, and the read returns false with
// `reason` empty). False with `reason` when the file is refused: the
// library's reason, "the import library stopped: signal N" (or "exit status
// N"), "took longer than N s", "too large: more than N faces".
bool read_foreign_isolated(const std::string& path, const ForeignLimits& limits, ForeignMesh& out,
                           std::string& reason, Report* report);

// The same with the reading program named (tests stand in for it).
bool run_reader_program(const std::string& program, const std::string& path,
                        const ForeignLimits& limits, ForeignMesh& out, std::string& reason,
                        Report* report);

// The reading program's whole work: quelmar-import PATH SECONDS MEMORY
// FACES NODES UNPACKED, the reply on its standard output. Returns the exit
// status (0 also for a refusal, which is a reply).
int run_foreign_reader(int argc, const char* const* argv);

}  // namespace quelmar
