// Panel, control and menu numbers of the "mmi.uir" resource tables: plain numbers, shared by
// every layer that addresses a panel (the tables themselves are in src/resources).
#pragma once

constexpr const char* MMI_UIR = "mmi.uir";

// Panels.
enum : int {
    PANEL_TURN_ON = 1,    // switch-on prompt
    PANEL_MAIN = 2,       // main panel
    PANEL_TIMEOUT = 3,    // switch-on time-out window
    PANEL_SUCCESSFUL = 5, // download-successful window
    PANEL_SERVICE = 10,   // service panel (switch on / switch off)
};

// Main panel controls.
enum : int {
    MAIN_PRODUCT_TYPE = 2, // product type selector (lockable)
    MAIN_LOAD_FILE = 3,    // "Load file..." button (lockable)
    MAIN_DOWNLOAD_CONFIG =
        4,             // download configuration selector, enabled once a product type is chosen
    MAIN_START = 5,    // Start button, enabled once a download configuration is chosen
    MAIN_PATH = 6,     // text box: path of the loaded package file
    MAIN_LENGTH = 7,   // numeric display: software length in bytes
    MAIN_MESSAGES = 9, // message list
    MAIN_GAUGE_1 = 10, // progress gauges (same value)
    MAIN_GAUGE_2 = 11,
    MAIN_ELAPSED = 12,   // elapsed-time text
    MAIN_FLASH_LED = 13, // flash indicator
    MAIN_CPU_LED = 14,   // processor indicator
    MAIN_PORT = 15,      // serial port selector (value = COM number)
    MAIN_QUIT = 16,      // Quit button (confirmed)
};

// Control of the switch-on prompt, time-out and success windows.
enum : int {
    TURN_ON_TEXT = 2,
    TIMEOUT_OK = 2,
    TIMEOUT_TEXT = 3,
    SUCCESSFUL_OK = 2,
    SUCCESSFUL_TEXT = 3,
};

// Service panel controls.
enum : int {
    SERVICE_SWITCH_ON = 2,
    SERVICE_SWITCH_OFF = 3,
    SERVICE_TEXT = 4,
};

// Menu bar 1.
enum : int {
    MENUBAR_MAIN = 1,
};

// Items of menu bar 1 the system checks: Configuration > Link speed, one radio item per speed
// index (MENU_LINK_SPEED_FIRST + index: 38400 to 302325 baud), then the fastest that works;
// Configuration > Verify after download, a check item.
enum : int {
    MENU_LINK_SPEED_FIRST = 160,
    MENU_LINK_SPEED_AUTO = 169,
    MENU_VERIFY_AFTER_DOWNLOAD = 170,
};
