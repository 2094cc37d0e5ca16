// Small file-functions layer: open/close/write by handle, whole-file read and size by name.
#pragma once

#include <cstddef>
#include <cstdint>

// Open modes for FileOpen. The mode is passed as a plain int, so that a number outside the
// list reaches FileOpen as it is and is refused there, never held by an enum it does not fit.
enum FileOpenMode : int {
    FILE_OPEN_READ = 1,           // existing file, raw bytes
    FILE_OPEN_WRITE_TRUNCATE = 2, // create or truncate, raw bytes (no newline translation)
};

// Opens a file in one of the FileOpenMode modes; returns a handle (>= 0) or -1 on failure
// (also for a mode not in the list).
int FileOpen(const char* path, int mode);

// Gives file `from` the name `to`, in place of any file of that name (also on Windows, where
// a plain rename refuses an existing target); 0, or -1 with errno set.
int FileReplace(const char* from, const char* to);

// Closes a handle from FileOpen; returns 0, or -1 when the close (the final flush) failed.
int FileClose(int handle);

// Writes count bytes; returns the number written, or -1 on failure (short writes retried).
long FileWrite(int handle, const void* buffer, size_t count);

// Size of a file by name. Returns 1 when the path names an existing regular file whose size
// is stored in *size, 0 when there is no such file (or it is not a regular file: a directory
// or a device has no meaningful length), a negative number on another error.
int GetFileInfo(const char* path, int64_t* size);

// Reads up to count bytes of the file named by path into buffer, as raw bytes.
// Returns the number of bytes read (fewer when the file is shorter), or -1 when the file
// cannot be opened or read.
long FileToArray(const char* path, uint8_t* buffer, size_t count);
