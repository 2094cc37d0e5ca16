// Operator displays: the main panel's lock, the identification indicators, the message
// list and the result windows with their exact messages.
#include "display/dwl52display.h"

#include <cstdio>
#include <string>

#include "display/dwl53ser.h"
#include "flash/dwl10fla.h"
#include "link/dwl11command.h"
#include "link/dwl1boot.h"
#include "platform/fileio/pclib_files.h"
#include "platform/rs232/open_hint.h"
#include "platform/rs232/rs232.h"
#include "platform/ui/ui.h"
#include "records/conf_codes.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"

// Main panel handle, used by every display function here.
int v_Panel = 0;
int v_MenuBarHandle = 0;
// Switch-on prompt handle, loaded and discarded around each boot in boot_phone.cpp.
int v_PanelTurnOn = 0;

// Result window handles. Each ShowWindow call overwrites one with the newest window of its kind;
// earlier windows are not discarded here.
int v_PanelSuccessful = 0;
int v_PanelTimeout = 0;
int v_PanelGenericErr = 0;
int v_PanelFlashFileErr = 0;
int v_PanelConfFileErr = 0;
int v_PanelLibPCErr = 0;
int v_PanelBootErr = 0;
int v_PanelCommandErr = 0;

// Lines in the message list so far, which is also the index where the next line goes.
int32_t mv_NbCommentLine = 0;
// The last line added; snprintf truncates anything longer than COMMENT_SIZE.
char ma_Comment[COMMENT_SIZE] = {};
// Only passed to dwl52_0DisplaySector, which does nothing with it.
int32_t mv_NbSectorsDisplay = 0;

namespace {

// True from dwl52_5LockDuringDownload to dwl52_6UnlockAfterDownload, and read through
// dwl52_IsLocked.
bool mv_Locked = false;
// Run once at the end of each unlock; null means nothing runs.
void (*mv_AfterUnlock)() = nullptr;
// Run after each menu bar load that returned a positive handle.
void (*mv_MenuBarLoaded)(int menuBar) = nullptr;

struct CodeMessage {
    int32_t code;
    const char* message;
};

// The messages are the operator's reference for a failure: every character counts,
// trailing blanks and spelling included.
const CodeMessage kFlashMessages[] = {
    {FLASH_ERR_FILE_NOT_FOUND, "FLASH DESCRIPTION : The file flash.txt not found"},
    {FLASH_ERR_NEW_FLASH,
     "FLASH DESCRIPTION : Problem with parameter NEW_FLASH in the file flash.txt"},
    {FLASH_ERR_MANUFACTURER_NAME,
     "FLASH DESCRIPTION : Problem with parameter MANUFACTURER_NAME in the file flash.txt"},
    {FLASH_ERR_DEVICE_NAME,
     "FLASH DESCRIPTION : Problem with parameter DEVICE_NAME in the file flash.txt"},
    {FLASH_ERR_PRODUCT,
     "FLASH DESCRIPTION : Problem with parameter PHILIPS_PRODUCT in the file flash.txt"},
    {FLASH_ERR_MANUFACTURER_ID,
     "FLASH DESCRIPTION : Problem with parameter MANUFACTURER_ID in the file flash.txt"},
    {FLASH_ERR_DEVICE_ID,
     "FLASH DESCRIPTION : Problem with parameter DEVICE_ID in the file flash.txt"},
    {FLASH_ERR_NB_BANKS,
     "FLASH DESCRIPTION : Problem with parameter NB_BANKS in the file flash.txt"},
    {FLASH_ERR_NB_SECTORS,
     "FLASH DESCRIPTION : Problem with parameter NB_SECTORS in the file flash.txt"},
    {FLASH_ERR_START_SECTOR,
     "FLASH DESCRIPTION : Problem with parameter START_SECTOR_DESCRITPION in the file "
     "flash.txt"},
    {FLASH_ERR_END_FLASH,
     "FLASH DESCRIPTION : Problem with parameter END_FLASH in the file flash.txt"},
    {FLASH_ERR_BAD_SECTOR_START,
     "FLASH DESCRIPTION : Problem with parameter BAD_SECTOR_START in the file flash.txt"},
    {FLASH_ERR_BAD_SECTOR_END,
     "FLASH DESCRIPTION : Problem with parameter BAD_SECTOR_END in the file flash.txt"},
    {FLASH_ERR_UNKNOWN_ID,
     "FLASH DESCRIPTION : The flash id is not known (Not description in the file "
     "flash.txt)"},
    {FLASH_ERR_TOO_MANY_FLASH,
     "FLASH DESCRIPTION : There are too many flash description in the file flash.txt "},
    {FLASH_ERR_TOO_MANY_SECTORS,
     "FLASH DESCRIPTION : A flash description has to many number of sector "},
    {FLASH_ERR_NO_SECTOR_AT_OFFSET,
     "FLASH DESCRIPTION : Impossible to find the sector starting at this address"},
    {FLASH_ERR_BAD_SECTOR_NUMBER, "FLASH DESCRIPTION : A sector number is not rigth "},
    {FLASH_ERR_NOT_ENOUGH_SECTORS,
     "FLASH DESCRIPTION : Not enough sector to download this software"},
};
// Shown for a flash description code with no entry in the table.
const char* const kFlashDefault = "FLASH DESCRIPTION : The file flash.txt problem";

const CodeMessage kConfigMessages[] = {
    {CONF_ERR_NO_FILE, "There is no configuration file "},
    {CONF_ERR_CLA_FILE, "Impossible to find the sofware file "},
    {CONF_ERR_PACKAGE_FILE, "Impossible to find the package file "},
    {CONF_ERR_COM_VALUE, "The com number in configuration file is not rigth "},
    {CONF_ERR_COM, "Bad com description in configuration file "},
    {CONF_ERR_PMU_VALUE, "The PMU state in configuration file is not rigth "},
    {CONF_ERR_PMU, "Bad PMU description in configuration file "},
    {CONF_ERR_PRODUCT_VALUE, "The product type state in configuration file is not rigth "},
    {CONF_ERR_PRODUCT, "Bad product type description in configuration file "},
    {CONF_ERR_DOWNLOAD_VALUE, "The download type state in configuration file is not rigth "},
    {CONF_ERR_DOWNLOAD, "Bad download type description in configuration file "},
};
// Shown for a configuration code with no entry in the table.
const char* const kConfigDefault = "There is a problem in configuration file ";

const CodeMessage kPcLibMessages[] = {
    {PCLIB_ERR_FILE_SIZE, "LIB_PC : The calculation of the file size create an error"},
    {PCLIB_ERR_NOT_FOUND, "LIB_PC : File not found"},
    {PCLIB_ERR_SPM_TOO_LONG, "LIB_PC : The size of the SPM is too long"},
    {PCLIB_ERR_BYTE_COUNT, "LIB_PC : Bad length when you want to convert Little - big indien"},
};
// %8x pads with blanks rather than zeros: code 0x1F becomes "LIB_PC : Default error number _ 0x
// 1f".
const char* const kPcLibDefaultFormat = "LIB_PC : Default error number _ 0x%8x";

const CodeMessage kBootMessages[] = {
    {BOOT_ERR_SPM_MISSING, "BOOT : The bootstrap (SPM) is not present on the disk"},
    {BOOT_ERR_SPM_TOO_LONG, "BOOT : The bootstrap (SPM) is too long"},
    {BOOT_ERR_WRONG_PRODUCT,
     "BOOT : BOOT FROM A PCF5087. Please select a project specific to a PCF5087"},
    {BOOT_ERR_NOT_PCF5087, "BOOT : The processor does not known, Acknowledge unknown"},
    {BOOT_ERR_BAD_PRODUCT, "BOOT : Chip select requested is impossible"},
    {BOOT_ERR_BAD_ACK, "BOOT : Bad acknowledge receive from the mobile (Transmission problem)"},
    {BOOT_ERR_NO_STACK, "BOOT : Problem with program in external RAM : StackPointer not set"},
    {BOOT_ERR_NO_FLASH_ID, "BOOT : Bad acknowledgement during the identification of the flash"},
    {BOOT_ERR_NO_MANUFACTURER, "BOOT : Timeout during the flash identification"},
    {BOOT_ERR_UNKNOWN_DEVICE, "BOOT : The terminal GSM flash id is unknown"},
    {BOOT_ERR_UNKNOWN_MANUFACTURER, "BOOT : The manufacturer of terminal GSM flash is unknown"},
};
// Shown for boot codes with no entry, except the no-announce code, which gets its own window.
const char* const kBootDefault = "BOOT : Problem during the boot sequence";

const CodeMessage kCommandMessages[] = {
    {CMD_ERR_NOT_ACCEPTED, "COMMAND : Bad command acknowledge "},
    {CMD_ERR_SPEED_PARAMS, "COMMAND : Bad change speed acknowledge "},
    {CMD_ERR_SPEED_SUM, "COMMAND : Bad change speed checksum "},
    {CMD_ERR_SPEED_CHECK, "COMMAND : Speed control err "},
    {CMD_ERR_PMU, "COMMAND : bad set PMU acknowledge "},
    {CMD_ERR_ERASE, "COMMAND : bad erase command acknowledge "},
    {CMD_ERR_ERASE_MARKER, "COMMAND : Erase processing aborted "},
    {CMD_ERR_ERASE_F3, "COMMAND : Erase processing failed "},
    {CMD_ERR_ERASE_F4, "COMMAND : Erase processing failed DQ6 "},
    {CMD_ERR_ERASE_F5, "COMMAND : Erase processing failed DQ6 bis"},
    {CMD_ERR_ERASE_STATUS, "COMMAND : Erase processing default aborted"},
    {CMD_ERR_READ_ACK, "COMMAND : bad read command acknowledge "},
    {CMD_ERR_READ_PARAMS, "COMMAND : bad read command parameter"},
    {CMD_ERR_READ_CHECKSUM, "COMMAND : Checksum error during the read command "},
    {CMD_ERR_SWITCH_OFF, "COMMAND : Switch off error "},
};
// Shown for command codes with no entry in the table.
const char* const kCommandDefault = "COMMAND : Command error ";

// Fixed messages of the generic error window; the code is not shown.
const CodeMessage kGenericMessages[] = {
    {RESULT_DOWNLOAD_TYPE, "Error during the download"},
    {RESULT_SECTOR_START, "Problem : Bad acknowledge when the sector download start"},
    {RESULT_SECTOR_PHONE_ERROR, "Problem : Error during the sector donwload"},
    {RESULT_SECTOR_BAD_ANSWER, "Problem : Error acknowledge during the sector donwload"},
    {RESULT_SECTOR_CHECKSUM, "Problem : Bad checksum"},
    {RESULT_SECTOR_TIMEOUT, "Timeout during the download"},
};

// Linear scan in table order, first match wins. fallback may itself be nullptr, which callers take
// as "no message". N is deduced from the array, so new entries need no count.
template <int N>
const char* Lookup(const CodeMessage (&table)[N], int32_t code, const char* fallback) {
    for (const CodeMessage& m : table)
        if (m.code == code) return m.message;
    return fallback;
}

// Loads a new window of a kind, remembers it as the newest of its kind, sets its message
// (when it has one) and shows it. The toolkit's results are not checked: a window that
// cannot be loaded has nothing to show.
void ShowWindow(int* handle, const char* resourceFile, int panelNumber, const char* message) {
    *handle = LoadPanel(0, resourceFile, panelNumber);
    // A window shown without a message keeps whatever text its resource holds.
    if (message) SetCtrlVal(*handle, ERR_WINDOW_MESSAGE, message);
    DisplayPanel(*handle);
}

// Lockable controls of the main panel, in the order the lock dims them and in the order the
// unlock enables them.
const int kLockOrder[] = {MAIN_START, MAIN_PORT, MAIN_DOWNLOAD_CONFIG, MAIN_PRODUCT_TYPE,
                          MAIN_LOAD_FILE};
// Start is the first control dimmed by the lock and the last one enabled by the unlock.
const int kUnlockOrder[] = {MAIN_PORT, MAIN_DOWNLOAD_CONFIG, MAIN_PRODUCT_TYPE, MAIN_LOAD_FILE,
                            MAIN_START};

// The service panel's commands start operations too: they are locked with the main panel.
void DimServiceCommands(int dimmed) {
    // A handle of zero or less means no service panel is loaded, so there is nothing to dim.
    if (v_ServicePanel <= 0) return;
    SetCtrlAttribute(v_ServicePanel, SERVICE_SWITCH_ON, ATTR_DIMMED, dimmed);
    SetCtrlAttribute(v_ServicePanel, SERVICE_SWITCH_OFF, ATTR_DIMMED, dimmed);
}

// While an operation holds the lock, the serial waits (boot, commands, drains) run pending
// events, so the window repaints and the locked controls refuse what the operator tries.
void PumpDuringSerialWait() {
    ProcessSystemEvents();
}

} // namespace

// The message is wrapped in one blank on each side (null counts as empty) and inserted at the end.
// The new last line is then selected so the list scrolls to it: with 3 lines, " Done " goes in at
// index 3 and becomes the selection.
void dwl52_AddMessageLine(const char* message) {
    std::snprintf(ma_Comment, sizeof ma_Comment, " %s ", message ? message : "");
    InsertListItem(v_Panel, MAIN_MESSAGES, mv_NbCommentLine, ma_Comment, 0);
    ++mv_NbCommentLine;
    SetCtrlIndex(v_Panel, MAIN_MESSAGES, mv_NbCommentLine - 1);
}

void dwl52_0DisplaySector(uint8_t, uint32_t, uint32_t, const char*, DownloadContext, int32_t*) {
    // The per-sector display was never drawn; the gauges show the progress.
}

void dwl52_1DisplayTypeFlash(uint8_t manufacturerId, uint8_t deviceId) {
    char manufacturer[FLASH_NAME_SIZE] = {};
    char device[FLASH_NAME_SIZE] = {};
    char text[COMMENT_SIZE];
    // On success, the indicator shows the manufacturer and device names from flash.txt.
    if (dwl10_6GetManufacturerAndFlashName(manufacturerId, deviceId, manufacturer, device) ==
        FLASH_OK)
        std::snprintf(text, sizeof text, " Flash %s %s", manufacturer, device);
    else
        // No description for the identifiers: show them, so the operator can add one.
        std::snprintf(text, sizeof text, " Flash unknown (manufacturer 0x%02X, device 0x%02X)",
                      manufacturerId, deviceId);
    // The indicator lights in both cases; only its text differs.
    SetCtrlAttribute(v_Panel, MAIN_FLASH_LED, ATTR_INDICATOR_TEXT, text);
    SetCtrlVal(v_Panel, MAIN_FLASH_LED, 1);
}

void dwl52_2DisplayTypeCPU(uint8_t bootAck) {
    // Only this one acknowledge byte gets a processor name; any other value still lights the
    // indicator, labelled "Unknown boot".
    const char* text = bootAck == 0xEB ? "BOOT FROM A PCF5087" : "Unknown boot";
    SetCtrlAttribute(v_Panel, MAIN_CPU_LED, ATTR_INDICATOR_TEXT, text);
    SetCtrlVal(v_Panel, MAIN_CPU_LED, 1);
}

// Turns both indicators off and both gauges to zero; indicator texts are left as they were.
void dwl52_4InitControls() {
    SetCtrlVal(v_Panel, MAIN_CPU_LED, 0);
    SetCtrlVal(v_Panel, MAIN_FLASH_LED, 0);
    SetCtrlVal(v_Panel, MAIN_GAUGE_2, 0);
    SetCtrlVal(v_Panel, MAIN_GAUGE_1, 0);
}

void dwl52_5LockDuringDownload() {
    for (int control : kLockOrder)
        SetCtrlAttribute(v_Panel, control, ATTR_DIMMED, 1);
    // The menu bar is discarded, not dimmed, so no menu command can start an operation; the unlock
    // loads it again.
    DiscardMenuBar(v_MenuBarHandle);
    DimServiceCommands(1);
    mv_Locked = true;
    // From here on, serial waits run pending events, and the lock flag makes the dimmed controls
    // refuse what the operator tries.
    SetRS232IdleHandler(PumpDuringSerialWait);
    // Run once so the dimmed controls repaint before the operation starts.
    ProcessSystemEvents();
}

void dwl52_6UnlockAfterDownload() {
    // Reloaded first because the lock discarded the menu bar.
    dwl52_LoadMainMenuBar();
    for (int control : kUnlockOrder)
        SetCtrlAttribute(v_Panel, control, ATTR_DIMMED, 0);
    DimServiceCommands(0);
    mv_Locked = false;
    // After unlocking, serial waits no longer run events.
    SetRS232IdleHandler(nullptr);
    ProcessSystemEvents();
    // A quit asked for during the operation is asked now that it is over.
    if (mv_AfterUnlock != nullptr) mv_AfterUnlock();
}

void dwl52_SetAfterUnlock(void (*afterUnlock)()) {
    mv_AfterUnlock = afterUnlock;
}

void dwl52_LoadMainMenuBar() {
    v_MenuBarHandle = LoadMenuBar(v_Panel, MMI_UIR, MENUBAR_MAIN);
    // v_MenuBarHandle is overwritten on each load; the callback is skipped when the load failed.
    if (v_MenuBarHandle > 0 && mv_MenuBarLoaded != nullptr) mv_MenuBarLoaded(v_MenuBarHandle);
}

void dwl52_SetMenuBarLoaded(void (*menuBarLoaded)(int menuBar)) {
    mv_MenuBarLoaded = menuBarLoaded;
}

namespace {

void ShowSector(uint8_t sector, uint32_t sectorSize, uint32_t byteCount, const char* state,
                const DownloadContext& context) {
    // Adapts the display's signature to dwl52_0DisplaySector, which takes the context by value and
    // a counter pointer.
    dwl52_0DisplaySector(sector, sectorSize, byteCount, state, context, &mv_NbSectorsDisplay);
}

// Both gauges get the same percentage.
void ShowProgress(uint32_t percent) {
    SetCtrlVal(v_Panel, MAIN_GAUGE_2, static_cast<int>(percent));
    SetCtrlVal(v_Panel, MAIN_GAUGE_1, static_cast<int>(percent));
}

void ShowElapsed(const char* text) {
    // The elapsed time is shown as the control's label, not as its value.
    SetCtrlAttribute(v_Panel, MAIN_ELAPSED, ATTR_LABEL_TEXT, text);
}

constexpr DownloadDisplay kMainPanelDisplay = {
    .addMessageLine = dwl52_AddMessageLine,
    .showSector = ShowSector,
    .showProgress = ShowProgress,
    .showElapsed = ShowElapsed,
};

} // namespace

// Returns a constant with static storage, so the reference stays valid for the whole program.
const DownloadDisplay& dwl52_DownloadDisplay() {
    return kMainPanelDisplay;
}

bool dwl52_IsLocked() {
    return mv_Locked;
}

// Generic classes are looked up by class, the others by code. Flash, configuration, boot and
// command codes fall back to their defaults. An unknown PC library code is formatted into buffer,
// which must hold COMMENT_SIZE characters; without a buffer it returns nullptr. A null result
// means no message text.
const char* dwl52_ResultMessage(int32_t resultClass, int32_t errorCode, char* buffer) {
    switch (resultClass) {
    case RESULT_DOWNLOAD_TYPE:
    case RESULT_SECTOR_START:
    case RESULT_SECTOR_PHONE_ERROR:
    case RESULT_SECTOR_BAD_ANSWER:
    case RESULT_SECTOR_CHECKSUM:
    case RESULT_SECTOR_TIMEOUT:
        return Lookup(kGenericMessages, resultClass, nullptr);
    case RESULT_FLASH_DESCRIPTION:
        return Lookup(kFlashMessages, errorCode, kFlashDefault);
    case RESULT_CONFIG_FILE:
        return Lookup(kConfigMessages, errorCode, kConfigDefault);
    case RESULT_PC_LIBRARY:
        if (const char* m = Lookup(kPcLibMessages, errorCode, nullptr)) return m;
        if (!buffer) return nullptr;
        std::snprintf(buffer, COMMENT_SIZE, kPcLibDefaultFormat, static_cast<unsigned>(errorCode));
        return buffer;
    case RESULT_BOOT:
        // The missing-announce case has a window of its own with no message.
        if (errorCode == BOOT_ERR_NO_ANNOUNCE) return nullptr;
        return Lookup(kBootMessages, errorCode, kBootDefault);
    case RESULT_COMMAND:
        return Lookup(kCommandMessages, errorCode, kCommandDefault);
    default: // 0 (no message of ours), 4 and 7 (never shown), out of range
        return nullptr;
    }
}

namespace {
// The last result passed to dwl52_10DisplayResult, kept until dwl52_ResetLastDisplayedResult.
bool g_hasLastResult = false;
DownloadResult g_lastResult = {0, 0};
// Hints are on unless dwl52_SetOpenHints turns them off.
bool g_openHints = true;

// After the port did not open: what to check, under the lines of the operation.
void AddOpenHints(int32_t errorCode) {
    if (!g_openHints) return;
    char name[16];
    char device[1024];
    // The port number becomes a name, e.g. 3 gives "COM3"; if it resolves to no device, no hints
    // are added.
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(sg_DownloadContext.comPort));
    if (!ResolvePortDevice(name, device, sizeof device)) return;
    // Hint lines go into the message list, below the lines of the operation.
    for (const std::string& line : RS232OpenHints(errorCode, name, device))
        dwl52_AddMessageLine(line.c_str());
}
} // namespace

void dwl52_SetOpenHints(bool inMessageList) {
    g_openHints = inMessageList;
}

bool dwl52_LastDisplayedResult(int32_t* resultClass, int32_t* errorCode) {
    // When there is no result, both outputs are left untouched.
    if (g_hasLastResult) {
        *resultClass = g_lastResult.resultClass;
        *errorCode = g_lastResult.errorCode;
    }
    return g_hasLastResult;
}

void dwl52_ResetLastDisplayedResult() {
    g_hasLastResult = false;
}

void dwl52_10DisplayResult(int32_t resultClass, int32_t errorCode) {
    char buffer[COMMENT_SIZE];
    // Recorded before the switch, so classes that show nothing are still reported by
    // dwl52_LastDisplayedResult.
    g_hasLastResult = true;
    g_lastResult = {resultClass, errorCode};
    switch (resultClass) {
    case RESULT_SUCCESS:
        ShowWindow(&v_PanelSuccessful, MMI_UIR, PANEL_SUCCESSFUL, nullptr);
        break;
    case RESULT_DOWNLOAD_TYPE:
    case RESULT_SECTOR_START:
    case RESULT_SECTOR_PHONE_ERROR:
    case RESULT_SECTOR_BAD_ANSWER:
    case RESULT_SECTOR_CHECKSUM:
    case RESULT_SECTOR_TIMEOUT:
        ShowWindow(&v_PanelGenericErr, UTILITY_UIR, PANEL_GENERIC_ERR,
                   dwl52_ResultMessage(resultClass, errorCode, buffer));
        break;
    case RESULT_FLASH_DESCRIPTION:
        dwl52_11DisplayFlashFileErr(errorCode);
        break;
    case RESULT_CONFIG_FILE:
        dwl52_12DisplayConfigFileErr(errorCode);
        break;
    case RESULT_PC_LIBRARY:
        // Hints are added to the message list before the error window appears.
        AddOpenHints(errorCode);
        ShowWindow(&v_PanelLibPCErr, UTILITY_UIR, PANEL_LIB_PC_ERR,
                   dwl52_ResultMessage(resultClass, errorCode, buffer));
        break;
    case RESULT_BOOT:
        if (errorCode == BOOT_ERR_NO_ANNOUNCE)
            ShowWindow(&v_PanelTimeout, MMI_UIR, PANEL_TIMEOUT, nullptr);
        else
            ShowWindow(&v_PanelBootErr, UTILITY_UIR, PANEL_BOOT_ERR,
                       dwl52_ResultMessage(resultClass, errorCode, buffer));
        break;
    case RESULT_COMMAND:
        ShowWindow(&v_PanelCommandErr, UTILITY_UIR, PANEL_COMMAND_ERR,
                   dwl52_ResultMessage(resultClass, errorCode, buffer));
        break;
    default: // 4, 7 and classes outside 0..13 show nothing
        break;
    }
}

void dwl52_11DisplayFlashFileErr(int32_t errorCode) {
    // No buffer is needed here: a flash code always gets a table entry or the default.
    ShowWindow(&v_PanelFlashFileErr, UTILITY_UIR, PANEL_FLASH_FILE_ERR,
               dwl52_ResultMessage(RESULT_FLASH_DESCRIPTION, errorCode, nullptr));
}

void dwl52_12DisplayConfigFileErr(int32_t errorCode) {
    // No buffer is needed: a configuration code always gets a table entry or the default.
    ShowWindow(&v_PanelConfFileErr, UTILITY_UIR, PANEL_CONF_FILE_ERR,
               dwl52_ResultMessage(RESULT_CONFIG_FILE, errorCode, nullptr));
}
