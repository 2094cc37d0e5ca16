// The PC library's file functions (module dwl12pclib): a file's length and the directory part
// of a path. They live with the file layer because the flash description, below the serial
// link, needs the length query too.
#include "platform/fileio/pclib_files.h"

#include <cstddef>
#include <cstring>

#include "platform/fileio/fileio.h"
#include "records/context.h"

int dwl12_2CalculateLengthOfFile(const char* path, uint32_t* length) {
    int64_t size = 0;
    if (GetFileInfo(path, &size) != 1 || size < 0 || size > static_cast<int64_t>(UINT32_MAX)) {
        return PCLIB_ERR_FILE_SIZE;
    }
    if (length != nullptr) *length = static_cast<uint32_t>(size);
    return 1;
}

int dwl12_6InitializeDefaultPath(char* destination, const char* path) {
    if (destination == nullptr || path == nullptr) return 1;
    // Both separators count, so that Linux paths give their directory too.
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/') length = i;
    }
    if (length == 0) return 1; // no separator, or only a leading one
    if (length > DWL_PATH_SIZE - 1) length = DWL_PATH_SIZE - 1;
    std::memmove(destination, path, length);
    destination[length] = '\0';
    return 1;
}
