// Panel and control numbers of the "Utility.uir" resource tables (error windows).
#pragma once

constexpr const char* UTILITY_UIR = "Utility.uir";

enum : int {
    PANEL_BOOT_ERR = 1,
    PANEL_COMMAND_ERR = 3,
    PANEL_CONF_FILE_ERR = 5,
    PANEL_FLASH_FILE_ERR = 6,
    PANEL_GENERIC_ERR = 7,
    PANEL_LIB_PC_ERR = 8,
    PANEL_FLASH_READ_DONE = 20, // ours: a flash read's success, with its text
};

// Every error window has its button as control 2 and its message field as control 3.
enum : int {
    ERR_WINDOW_OK = 2,
    ERR_WINDOW_MESSAGE = 3,
};
