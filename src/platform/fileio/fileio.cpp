/*
 * Thin wrappers over open, write, read, stat and rename, with a Windows branch only in
 * FileReplace. FileOpen, FileWrite and FileToArray retry on EINTR, and failures come back as -1.
 * GetFileInfo instead gives 0 for a missing or non-regular file. FileToArray opens through
 * FileOpen's read mode, so it gets the same non-blocking, non-inherited open.
 */
#include "platform/fileio/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio/open_flags.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

int FileOpen(const char* path, int mode) {
    if (path == nullptr) return -1;
    // kOpenPrivate goes into both modes, so neither handle is inherited by programs started from
    // ours.
    int flags = kOpenPrivate;
    if (mode == FILE_OPEN_READ) {
        // Non-blocking, so that naming a FIFO or a device cannot hang the program in open();
        // such paths are then refused by their length query (not a regular file).
        flags |= O_RDONLY;
#ifdef O_NONBLOCK
        flags |= O_NONBLOCK;
#endif
    } else if (mode == FILE_OPEN_WRITE_TRUNCATE) {
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
    } else {
        return -1;
    }
    int fd;
    do {
        // 0666 only matters when O_CREAT creates the file, and the process umask narrows it.
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

int FileReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
#ifdef _WIN32
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD err = GetLastError();
    // Only not-found and access-denied get their own errno value; every other Windows error reads
    // as EIO.
    errno = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ENOENT
            : err == ERROR_ACCESS_DENIED                               ? EACCES
                                                                       : EIO;
    return -1;
#else
    return std::rename(from, to);
#endif
}

int FileClose(int handle) {
    if (handle < 0) return -1;
    return close(handle) == 0 ? 0 : -1;
}

long FileWrite(int handle, const void* buffer, size_t count) {
    // A null buffer is accepted only with count 0, which writes nothing and returns 0.
    if (handle < 0 || (buffer == nullptr && count > 0)) return -1;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A write that takes no bytes would loop for ever, so it counts as a failure.
        if (n == 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

int GetFileInfo(const char* path, int64_t* size) {
    if (path == nullptr) return 0;
    struct stat st {};
    // A missing file or a path component that is not a directory means no such file (0); other
    // stat errors, such as a denied permission, give -1.
    if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    if (!S_ISREG(st.st_mode)) return 0;
    if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
    return 1;
}

long FileToArray(const char* path, uint8_t* buffer, size_t count) {
    int fd = FileOpen(path, FILE_OPEN_READ);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        // End of file: for a file shorter than count, the bytes read so far are returned.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<long>(done);
}
