// A file written under a temporary name beside its final path and renamed over that path only
// when it is complete: a failed or interrupted write never leaves a file of the final name,
// and an existing file of that name stays as it was until the rename.
#pragma once

#include <cstddef>
#include <string>

// Class-5 code of ours for an output file that cannot be created, written or completed.
constexpr int OUTPUT_FILE_ERR = -30;

struct OutputFile {
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile(); // discards what was not committed

    int handle = -1;
    std::string path;     // the final name, as given
    std::string tempPath; // the name written until the commit
    std::string error;    // what failed, for the operator ("" when nothing failed)
};

// Creates the temporary file in the directory of path. true, or false with file->error set.
bool OutputFileOpen(OutputFile* file, const char* path);
// Appends count bytes. false with file->error set when the write fails.
bool OutputFileWrite(OutputFile* file, const void* data, size_t count);
// Flushes the data to the disk, closes and renames the file to its final name. false with
// file->error set (and the temporary file removed) when any of it fails.
bool OutputFileCommit(OutputFile* file);
// Closes and removes the temporary file; nothing of the final name is touched. Safe to call
// on a file that was never opened or was already committed.
void OutputFileDiscard(OutputFile* file);
