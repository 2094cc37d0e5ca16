// The PC library's file functions (module dwl12pclib), placed with the file layer so that
// the flash description can use them without depending on the serial link.
#pragma once

#include <cstdint>

// 1 and the length in *length when the file exists and its size fits, else 2.
int dwl12_2CalculateLengthOfFile(const char* path, uint32_t* length);

// Directory part of path into destination (DWL_PATH_SIZE bytes). Always 1.
int dwl12_6InitializeDefaultPath(char* destination, const char* path);
