// The PC library's file functions (module dwl12pclib), placed with the file layer so that
// the flash description can use them without depending on the serial link.
#pragma once

#include <cstdint>

// Codes of class 5 from the PC library (1 is success; the serial open's codes are negative).
enum : int {
    PCLIB_ERR_FILE_SIZE = 2,    // the length of a file cannot be obtained
    PCLIB_ERR_NOT_FOUND = 3,    // a file cannot be opened (bootstrap, package)
    PCLIB_ERR_SPM_TOO_LONG = 4, // the bootstrap has more than SPM_MAX_LENGTH bytes
    PCLIB_ERR_BYTE_COUNT = 5,   // byte-order conversion of a count outside 1..4
};

// 1 and the length in *length when the file exists and its size fits, else 2.
int dwl12_2CalculateLengthOfFile(const char* path, uint32_t* length);

// Directory part of path into destination (DWL_PATH_SIZE bytes). Always 1.
int dwl12_6InitializeDefaultPath(char* destination, const char* path);
