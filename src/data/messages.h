// Every text the program shows in a message box or on the status line, in
// one place, so that a text is spelt once and every layer can use it.
#pragma once

namespace quelmar {

// Message boxes.
inline constexpr const char* MEMORY_FAIL_MESSAGE = "Memory fail.";
inline constexpr const char* READ_ERROR_MESSAGE = "Not an 3d object file or read error.";
inline constexpr const char* TEXTURE_READ_ERROR_MESSAGE = "Not an RAW 512X512 file or read error.";
inline constexpr const char* STARTUP_FAILED_MESSAGE = "Startup failed.";
inline constexpr const char* DISCARD_UNSAVED_QUESTION = "Discard unsaved changes?";
inline constexpr const char* VIEW_NOT_INVERTIBLE_MESSAGE =
    "The view cannot be turned back into the model; zoom back and try again.";
inline constexpr const char* MESH_TOO_LARGE_MESSAGE = "The mesh is too large for this operation.";

// Why a model file is refused, after "PATH: ".
inline constexpr const char* NO_FACES_REASON = "no faces in the file";
inline constexpr const char* NOT_FINITE_REASON = "a vertex coordinate is not a finite number";
inline constexpr const char* IMPORT_STOPPED_REASON = "the import library stopped: ";
// A model file read again to build its mesh anew no longer holds the mesh
// it held when it was loaded.
inline constexpr const char* FILE_CHANGED_REASON =
    "the file has changed since it was loaded; the mesh is kept";

// Status line.
inline constexpr const char* STATUS_DETECTING_CHUNKS = "Chunks detecting ..";
inline constexpr const char* STATUS_CALCULATING_NORMALS = "Calculating normals ..";
inline constexpr const char* STATUS_CALCULATING_EDGES = "Calculating edges ..";
inline constexpr const char* STATUS_REMOVING_UNUSED = "Remove unused vertices ..";
inline constexpr const char* STATUS_REMOVING_REDUNDANT = "Remove redundant vertices ..";
inline constexpr const char* STATUS_REMOVING_CRACKS = "Remove cracks ..";
inline constexpr const char* STATUS_DISPLACING = "Making displacement ..";
inline constexpr const char* STATUS_RAY_SHADOWS = "Ray casted shadows";
inline constexpr const char* STATUS_CALCULATING_RAY_SHADOWS = "Calculating ray casted shadows ..";
inline constexpr const char* STATUS_CANCELLED = "Cancelled";

}  // namespace quelmar
