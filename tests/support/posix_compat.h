// The few POSIX calls the tests use that MinGW lacks, so that the unit tests also run as
// Windows programs.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>

#include <cstring>
#include <filesystem>
#include <string>

// A fresh directory named after `pattern` (ending in XXXXXX); "/tmp/..." patterns land in
// the Windows temporary directory.
inline char* mkdtemp(char* pattern) {
    std::string wanted = pattern;
    if (wanted.rfind("/tmp/", 0) == 0)
        wanted = (std::filesystem::temp_directory_path() / wanted.substr(5)).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = wanted;
        if (_mktemp_s(name.data(), name.size() + 1) != 0) return nullptr;
        if (_mkdir(name.c_str()) == 0) {
            // The caller's buffer keeps its length: a longer Windows path is kept aside.
            static thread_local std::string made;
            made = name;
            if (made.size() <= std::strlen(pattern)) {
                std::memcpy(pattern, made.c_str(), made.size() + 1);
                return pattern;
            }
            return made.data();
        }
    }
    return nullptr;
}
#endif
