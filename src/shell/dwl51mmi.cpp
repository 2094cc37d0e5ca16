// Operator actions of the main panel: Start, package file loading, selectors and menu items.
#include "shell/dwl51mmi.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "display/boot_phone.h"
#include "display/dwl52display.h"
#include "display/operation_results.h"
#include "engine/dwl3spm87.h"
#include "files/dwl56conf.h"
#include "link/dwl12pclib.h"
#include "platform/fileio/fileio.h"
#include "platform/timebase.h"
#include "platform/ui/ui.h"
#include "records/mmi_uir.h"

namespace {

// A load that fails leaves no image behind, so Start cannot program a stale one.
void DropImage() {
    // Releasing frees the buffer and zeroes softwareLength. The length display is zeroed as well,
    // so the panel agrees with the empty context.
    ContextReleaseImage(&sg_DownloadContext);
    SetCtrlVal(v_Panel, MAIN_LENGTH, 0);
}

// Reads the package named by claFileName into the context; shows the PC library error
// window and drops the image on any failure.
void ReadPackage() {
    DownloadContext& context = sg_DownloadContext;
    // The file is opened only to check that it can be opened; its length and contents are read by
    // name below. FileOpen gives -1 when it fails.
    context.claFileHandle = FileOpen(context.claFileName, FILE_OPEN_READ);
    if (context.claFileHandle == -1) {
        DropImage();
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, PCLIB_ERR_NOT_FOUND);
        return;
    }
    // Not a regular file, or 4 GiB and more: no usable length.
    uint32_t length = 0;
    // 1 is success; any other status is shown unchanged as the error code of class 5.
    int status = dwl12_2CalculateLengthOfFile(context.claFileName, &length);
    if (status != 1) {
        FileClose(context.claFileHandle);
        DropImage();
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, status);
        return;
    }
    FileClose(context.claFileHandle);

    // Releases the old image and allocates length + 1 zeroed bytes, so even a 0-byte package gets
    // a buffer. A nullptr result means the old image is already gone.
    uint8_t* image = ContextAllocateImage(&context, length);
    if (image == nullptr) {
        DropImage();
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, PCLIB_ERR_FILE_SIZE);
        return;
    }
    // A file that shrank since its length was taken would leave a tail of zeros.
    long got = FileToArray(context.claFileName, image, length);
    // got is tested for a negative value before the cast; without that test the cast would turn it
    // into a huge length.
    if (got < 0 || static_cast<uint32_t>(got) != length) {
        DropImage();
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, PCLIB_ERR_FILE_SIZE);
        return;
    }
    SetCtrlVal(v_Panel, MAIN_LENGTH, static_cast<int>(length));
}

// chipSelect 0 to 3 and waitStates 0 to 4 come only from the DWL_WAIT_STATE callbacks below, which
// keeps the index inside csWaitStates[4]. Example: (1, 3) stores 3 and logs "3 wait state on the
// chip select 1".
void SetWaitState(int chipSelect, int waitStates) {
    sg_DownloadContext.csWaitStates[chipSelect] = static_cast<uint8_t>(waitStates);
    char line[COMMENT_SIZE];
    std::snprintf(line, sizeof line, "%d wait state on the chip select %d", waitStates, chipSelect);
    dwl52_AddMessageLine(line);
}

} // namespace

// Compares a from startA with b from startB, byte by byte as unsigned char, so bytes above 127
// sort after ASCII; when caseSensitive is 0, case is folded through tolower. Returns -1 or 1 at
// the first difference, or 0 when both strings reach NUL together: ("abc",0,"abd",0,1) gives -1.
// Against "" it returns 0 only for an empty string.
int CompareStrings(const char* a, int startA, const char* b, int startB, int caseSensitive) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a + startA);
    const auto* pb = reinterpret_cast<const unsigned char*>(b + startB);
    for (;; ++pa, ++pb) {
        int ca = *pa;
        int cb = *pb;
        if (!caseSensitive) {
            ca = std::tolower(ca);
            cb = std::tolower(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Shows the chosen path, locks the controls, reads the package, then refreshes defaultPath through
// dwl12_6InitializeDefaultPath and unlocks. defaultPath is refreshed whether or not the read
// succeeded.
void dwl51_0InitLoadFile() {
    DownloadContext& context = sg_DownloadContext;
    ResetTextBox(v_Panel, MAIN_PATH, "");
    InsertTextBoxLine(v_Panel, MAIN_PATH, 0, context.claFileName);
    // An empty name (a restored configuration without one) fails to open like any other.
    char message[COMMENT_SIZE];
    std::snprintf(message, sizeof message, "%s ", "Software file loading, please wait...");
    dwl52_AddMessageLine(message);
    dwl52_5LockDuringDownload();
    ReadPackage();
    dwl12_6InitializeDefaultPath(context.defaultPath, context.claFileName);
    dwl52_6UnlockAfterDownload();
}

// Only a commit opens the selector. A status below 1 returns before the name is touched.
int dwl51_52MMILoadFile(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    DownloadContext& context = sg_DownloadContext;
    // A cancelled selector must leave the current name as it is.
    char chosen[DWL_PATH_SIZE] = {};
    int status =
        FileSelectPopup(context.defaultPath, "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, chosen);
    if (status < 1) return 0;
    // chosen is DWL_PATH_SIZE bytes, the same as claFileName, and the last byte is forced to NUL
    // in case the selector filled it.
    std::memcpy(context.claFileName, chosen, sizeof context.claFileName);
    context.claFileName[DWL_PATH_SIZE - 1] = '\0';
    dwl51_0InitLoadFile();
    return 0;
}

int dwl51_50MMIStart(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    DownloadContext& context = sg_DownloadContext;
    // Both checks are needed, because a failed load keeps the chosen name but leaves no image.
    if (CompareStrings(context.claFileName, 0, "", 0, 1) == 0 || context.softwareImage == nullptr) {
        MessagePopup("DOWNLOAD", "PLEASE LOAD A FILE BEFORE START");
        return 0;
    }

    dwl52_4InitControls();
    dwl52_5LockDuringDownload();
    // Lets the panel redraw the reset controls before the boot and the download run inside this
    // callback.
    ProcessSystemEvents();
    context.startTime = PlatformClockSeconds();
    context.endTime = context.startTime;

    // The engine runs only after a successful boot and only for product type 1 or 2; otherwise the
    // boot's own result is shown.
    DownloadResult result = BootPhoneWithPrompt(BootIdentity::Show);
    if (result.resultClass == RESULT_SUCCESS &&
        (context.productType == 1 || context.productType == 2))
        result = dwl3_0Generic5087(context);

    // The result goes to both displays, a success (class 0) included.
    dwl52_10DisplayResult(result.resultClass, result.errorCode);
    DisplayOperationResult(result.resultClass, result.errorCode);
    dwl52_6UnlockAfterDownload();
    // The UART is stopped on every path past the boot, success or failure; comPort is narrowed to
    // uint8_t for the call.
    dwl12_1UartStop(static_cast<uint8_t>(context.comPort));
    return 0;
}

int dwl51_56MMISelectPort(int, int, int event, void*, int, int) {
    if (event != EVENT_VAL_CHANGED) return 0;
    int port = 0;
    // A negative GetCtrlVal status keeps the previous comPort; the ring's values are 1 to 4.
    if (GetCtrlVal(v_Panel, MAIN_PORT, &port) >= 0) sg_DownloadContext.comPort = port;
    return 0;
}

// Accepts every event and changes nothing.
int dwl51_57MMISelectSimLock(int, int, int, void*, int, int) {
    return 0;
}

int dwl51_59MMISelectProjectType(int, int, int event, void*, int, int) {
    if (event != EVENT_VAL_CHANGED) return 0;
    sg_DownloadContext.productType = 2; // both choices are PCF5087 phones of type 2
    // Show what is stored, not the item picked.
    SetCtrlVal(v_Panel, MAIN_PRODUCT_TYPE, sg_DownloadContext.productType);
    // Undims the download configuration selector, the next step before Start can be used.
    SetCtrlAttribute(v_Panel, MAIN_DOWNLOAD_CONFIG, ATTR_DIMMED, 0);
    return 0;
}

int dwl51_60MMIDownloadConfiguration(int, int, int event, void*, int, int) {
    if (event != EVENT_VAL_CHANGED) return 0;
    sg_DownloadContext.downloadType = 0; // sector by sector is the only type
    // Undims Start; downloadType is set to 0 whatever item is picked.
    SetCtrlAttribute(v_Panel, MAIN_START, ATTR_DIMMED, 0);
    return 0;
}

// Does nothing and returns 0 for every event.
int dwl51_61MMIInterfacePanelFunction(int, int, int, void*, int, int) {
    return 0;
}

void dwl51_100MMIMenuRestore(int, int, void*, int) {
    // 1 is CONF_OK; any other code, for example CONF_ERR_NO_FILE = 2, is shown in class 3. Success
    // shows nothing here.
    int status = dwl56_0RestoreConfig();
    if (status != 1) dwl52_10DisplayResult(RESULT_CONFIG_FILE, status);
}

void dwl51_101MMIMenuSave(int, int, void*, int) {
    // Same handling as for restoring, applied to saving.
    int status = dwl56_1SaveConfig();
    if (status != 1) dwl52_10DisplayResult(RESULT_CONFIG_FILE, status);
}

// Quits at once: no question, and the image is left to the end of the process.
void dwl51_102MMIMenuQuit(int, int, void*, int) {
    QuitUserInterface(0);
}

// Empty: the Service menu item in the table uses dwl53_OpenServicePanel instead.
void dwl51_150MMIMenuService(int, int, void*, int) {}

// Defines one menu callback per chip select and wait-state count. The id digits in each name give
// both values, for example 123 means chip select 1 with 3 wait states.
#define DWL_WAIT_STATE(name, chipSelect, waitStates)                                               \
    void name(int, int, void*, int) {                                                              \
        SetWaitState(chipSelect, waitStates);                                                      \
    }
// Twenty callbacks, chip selects 0 to 3 times 0 to 4 wait states, matching menu ids 110 to 144.
DWL_WAIT_STATE(dwl51_110MMIMenuCS0_0WaitState, 0, 0)
DWL_WAIT_STATE(dwl51_111MMIMenuCS0_1WaitState, 0, 1)
DWL_WAIT_STATE(dwl51_112MMIMenuCS0_2WaitState, 0, 2)
DWL_WAIT_STATE(dwl51_113MMIMenuCS0_3WaitState, 0, 3)
DWL_WAIT_STATE(dwl51_114MMIMenuCS0_4WaitState, 0, 4)
DWL_WAIT_STATE(dwl51_120MMIMenuCS1_0WaitState, 1, 0)
DWL_WAIT_STATE(dwl51_121MMIMenuCS1_1WaitState, 1, 1)
DWL_WAIT_STATE(dwl51_122MMIMenuCS1_2WaitState, 1, 2)
DWL_WAIT_STATE(dwl51_123MMIMenuCS1_3WaitState, 1, 3)
DWL_WAIT_STATE(dwl51_124MMIMenuCS1_4WaitState, 1, 4)
DWL_WAIT_STATE(dwl51_130MMIMenuCS2_0WaitState, 2, 0)
DWL_WAIT_STATE(dwl51_131MMIMenuCS2_1WaitState, 2, 1)
DWL_WAIT_STATE(dwl51_132MMIMenuCS2_2WaitState, 2, 2)
DWL_WAIT_STATE(dwl51_133MMIMenuCS2_3WaitState, 2, 3)
DWL_WAIT_STATE(dwl51_134MMIMenuCS2_4WaitState, 2, 4)
DWL_WAIT_STATE(dwl51_140MMIMenuCS3_0WaitState, 3, 0)
DWL_WAIT_STATE(dwl51_141MMIMenuCS3_1WaitState, 3, 1)
DWL_WAIT_STATE(dwl51_142MMIMenuCS3_2WaitState, 3, 2)
DWL_WAIT_STATE(dwl51_143MMIMenuCS3_3WaitState, 3, 3)
DWL_WAIT_STATE(dwl51_144MMIMenuCS3_4WaitState, 3, 4)
#undef DWL_WAIT_STATE
