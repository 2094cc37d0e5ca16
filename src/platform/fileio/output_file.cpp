/*
 * Writes into a fresh, exclusively created file named path plus .part<pid>.<n> beside the final
 * path. The commit then syncs and closes it, renames it over the final name and syncs the
 * directory. OutputFileOpen, OutputFileWrite and OutputFileCommit must run in that order. Discard,
 * which Open and the destructor also run, closes the handle and unlinks the temporary file, so
 * handle and tempPath together say whether unfinished output exists. Each failure leaves a message
 * in error, built by Fail from the action, the final path and strerror.
 */
#include "platform/fileio/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileio/open_flags.h"

#ifdef _WIN32
#include <io.h>
#endif

#include "platform/fileio/fileio.h"

namespace {

// Suffixes .part<pid>.0 to .part<pid>.99 are tried before giving up with EEXIST.
constexpr int kNameAttempts = 100;

bool Fail(OutputFile* file, const char* what, int error) {
    file->error = std::string(what) + " " + file->path + ": " + std::strerror(error);
    return false;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For example, /out gives /, out gives ., and a/b/out gives a/b.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable; a file system that cannot sync a directory is no error.
void SyncDirectory(const std::string& directory) {
#ifdef _WIN32
    (void)directory; // NTFS makes the rename durable itself
#else
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
#endif
}

// Forces the file's bytes to disk.
int SyncFile(int fd) {
#ifdef _WIN32
    return _commit(fd);
#else
    return fsync(fd);
#endif
}

} // namespace

OutputFile::~OutputFile() {
    OutputFileDiscard(this);
}

bool OutputFileOpen(OutputFile* file, const char* path) {
    // Discarding first drops any unfinished output this struct still holds before its path is
    // replaced.
    OutputFileDiscard(file);
    file->error.clear();
    file->path = path != nullptr ? path : "";
    file->tempPath.clear();
    // A name ending in a slash names a directory, not a file.
    if (file->path.empty() || file->path.back() == '/') {
        file->error = "no file name given for the output";
        return false;
    }
    struct stat st {};
    if (stat(file->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        file->error = file->path + " is a directory";
        return false;
    }
    // A name of our own beside the final one: the rename stays within one file system.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part%ld.%d", static_cast<long>(getpid()), attempt);
        std::string candidate = file->path + suffix;
        int fd;
        do {
            // With O_EXCL, a name already taken fails with EEXIST instead of being reused, and the
            // loop moves on to the next suffix.
            fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenPrivate, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            file->handle = fd;
            file->tempPath = candidate;
            return true;
        }
        if (errno != EEXIST) return Fail(file, "cannot create", errno);
    }
    return Fail(file, "cannot create", EEXIST);
}

bool OutputFileWrite(OutputFile* file, const void* data, size_t count) {
    if (file->handle < 0) {
        file->error = "the output file is not open";
        return false;
    }
    if (FileWrite(file->handle, data, count) != static_cast<long>(count))
        return Fail(file, "cannot write", errno);
    return true;
}

bool OutputFileCommit(OutputFile* file) {
    if (file->handle < 0) {
        file->error = "the output file is not open";
        return false;
    }
    // The sync's errno is recorded before close can change it, and close runs whatever the sync
    // gave.
    bool ok = SyncFile(file->handle) == 0 || Fail(file, "cannot write", errno);
    int closed = close(file->handle);
    file->handle = -1;
    if (ok && closed != 0) ok = Fail(file, "cannot write", errno);
    if (ok && FileReplace(file->tempPath.c_str(), file->path.c_str()) != 0) {
        ok = false;
        file->error =
            "cannot rename " + file->tempPath + " to " + file->path + ": " + std::strerror(errno);
    }
    if (!ok) {
        // On any failure the temporary name is unlinked and cleared, so a later Discard does not
        // try again.
        unlink(file->tempPath.c_str());
        file->tempPath.clear();
        return false;
    }
    file->tempPath.clear();
    // The directory is synced only after a successful rename, and a failure there is ignored.
    SyncDirectory(DirectoryOf(file->path));
    return true;
}

void OutputFileDiscard(OutputFile* file) {
    if (file->handle >= 0) {
        close(file->handle);
        file->handle = -1;
    }
    if (!file->tempPath.empty()) {
        unlink(file->tempPath.c_str());
        file->tempPath.clear();
    }
}
