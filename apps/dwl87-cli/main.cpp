// dwl87-cli: the download system driven from a terminal. It runs the system's own callbacks and
// engine (Start, file loading, configuration restore, service commands) on the console backend
// of the toolkit layer, and turns the result shown into its exit status.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli_options.h"
#include "display/boot_phone.h"
#include "display/dwl52display.h"
#include "display/dwl53ser.h"
#include "files/dwl56conf.h"
#include "flash/dwl10fla.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "next_phone.h"
#include "parallel_run.h"
#include "platform/fileio/output_file.h"
#include "platform/interrupt.h"
#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/rs232.h"
#include "platform/ui/console/console.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "ports_command.h"
#include "records/context.h"
#include "records/mmi_uir.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"
#include "shell/flash_to_file.h"
#include "shell/startup.h"
#include "trace.h"
#include "unit_record.h"

namespace {

constexpr const char* kVersion = "dwl87-cli " DWL_VERSION;
constexpr const char* kInfoDone = "Phone switched off.";

// Exit status of the run: the class of the last result shown (0 when none or success).
int ExitStatusFromResult() {
    int32_t resultClass = 0;
    int32_t errorCode = 0;
    if (!dwl52_LastDisplayedResult(&resultClass, &errorCode)) return 0;
    return resultClass;
}

// After a failed open of a device path, what to check.
void PrintOpenHint() {
    int32_t resultClass = 0;
    int32_t errorCode = 0;
    if (!dwl52_LastDisplayedResult(&resultClass, &errorCode)) return;
    if (resultClass != RESULT_PC_LIBRARY || errorCode >= 0) return;
    if (RS232NetErrorText(errorCode) != nullptr) return; // its message line said why
    PrintOpenHints(errorCode, sg_DownloadContext.comPort);
}

void ApplyOptionsToContext(const CliOptions& options) {
    DownloadContext& context = sg_DownloadContext;
    if (!options.config || options.portSet) context.comPort = options.port;
    if (!options.config || options.productTypeSet) context.productType = options.productType;
    if (!options.config || options.pmuSet) context.pmuOption = options.pmu;
    for (int i = 0; i < 4; ++i)
        context.csWaitStates[i] = static_cast<uint8_t>(options.waitStates[i]);
    context.speedIndex = options.speedIndex;
    context.linkSpeedAuto = options.speedAuto;
    context.verifyAfterDownload = options.verify;
    std::snprintf(context.backupFileName, sizeof context.backupFileName, "%s",
                  options.backup.c_str());
    SetCtrlVal(v_Panel, MAIN_PORT, context.comPort);
}

// An output file that cannot be created fails before the phone is booted, not after.
bool OutputWritable(const std::string& path) {
    OutputFile probe;
    if (OutputFileOpen(&probe, path.c_str())) return true;
    dwl52_AddMessageLine(probe.error.c_str());
    dwl52_10DisplayResult(RESULT_PC_LIBRARY, OUTPUT_FILE_ERR);
    return false;
}

// Where the human text goes: stderr when stdout carries the JSON records.
FILE* HumanOut(const CliOptions& options) {
    return options.json ? stderr : stdout;
}

int RunFlash(const CliOptions& options, UnitRecorder* recorder) {
    DownloadContext& context = sg_DownloadContext;
    std::snprintf(context.claFileName, sizeof context.claFileName, "%s", options.image.c_str());
    if (options.image.size() >= sizeof context.claFileName) {
        std::fprintf(stderr, "dwl87-cli: image path longer than %zu characters\n",
                     sizeof context.claFileName - 1);
        return EXIT_USAGE;
    }
    if (options.backup.size() >= sizeof context.backupFileName) {
        std::fprintf(stderr, "dwl87-cli: backup path longer than %zu characters\n",
                     sizeof context.backupFileName - 1);
        return EXIT_USAGE;
    }
    if (!options.backup.empty() && !OutputWritable(options.backup)) return RESULT_PC_LIBRARY;
    dwl52_ResetLastDisplayedResult();
    dwl51_0InitLoadFile();
    int32_t loadClass = 0;
    int32_t loadCode = 0;
    if (dwl52_LastDisplayedResult(&loadClass, &loadCode) || context.softwareImage == nullptr) {
        int status = ExitStatusFromResult();
        return status != 0 ? status : RESULT_PC_LIBRARY;
    }
    ConsoleSetImageLength(context.softwareLength);
    if (recorder != nullptr)
        recorder->SetImage(options.image, context.softwareImage, context.softwareLength);
    dwl51_50MMIStart(v_Panel, MAIN_START, EVENT_COMMIT, nullptr, 0, 0);
    int status = ExitStatusFromResult();
    PrintOpenHint();
    return status;
}

// Boot, read the flash (or a range of it) into the output file, switch the phone off.
int RunRead(const CliOptions& options, UnitRecorder* recorder) {
    if (!OutputWritable(options.output)) return RESULT_PC_LIBRARY;
    FlashRange range;
    range.hasOffset = options.offsetSet;
    range.offset = options.offset;
    range.hasLength = options.lengthSet;
    range.length = options.length;
    dwl52_ResetLastDisplayedResult();
    FlashFileSummary summary;
    DownloadResult result = dwl51_ReadFlashToFile(options.output.c_str(), range, &summary);
    if (recorder != nullptr && result.resultClass == RESULT_SUCCESS)
        recorder->SetRead(options.output, summary);
    PrintOpenHint();
    return result.resultClass;
}

// Boot, show processor and flash, switch the phone off.
int RunInfo(const CliOptions& options) {
    DownloadContext& context = sg_DownloadContext;
    DownloadResult result = BootPhoneWithPrompt(BootIdentity::Show);
    if (result.resultClass == RESULT_SUCCESS) {
        int32_t sectors = 0;
        uint32_t size = 0;
        if (dwl10_1GetNumberOfSector(context.manufacturerId, context.deviceId, &sectors) == 1 &&
            dwl10_5GetFlashSize(context.manufacturerId, context.deviceId, &size) == 1) {
            if (!options.quiet) {
                std::fprintf(
                    HumanOut(options),
                    "Flash ids: manufacturer 0x%02X, device 0x%02X; %d sectors, %u bytes\n",
                    context.manufacturerId, context.deviceId, sectors, size);
            }
        } else if (!options.quiet) {
            std::fprintf(
                HumanOut(options),
                "Flash ids: manufacturer 0x%02X, device 0x%02X (not described in flash.txt)\n",
                context.manufacturerId, context.deviceId);
        }
        int status = dwl11_7SwitchOffCommand(context.comPort);
        result = status == 1 ? DownloadResult{RESULT_SUCCESS, 0}
                             : DownloadResult{RESULT_COMMAND, status};
    }
    if (result.resultClass != RESULT_SUCCESS) {
        dwl52_10DisplayResult(result.resultClass, result.errorCode);
        PrintOpenHint();
    } else if (!options.quiet) {
        std::fprintf(HumanOut(options), "%s\n", kInfoDone);
    }
    dwl12_1UartStop(static_cast<uint8_t>(context.comPort));
    return result.resultClass;
}

// Service switch-on: the phone stays in the bootstrap at the working speed.
int RunOn(const CliOptions& options) {
    dwl52_ResetLastDisplayedResult();
    dwl53_10SwitchOnMobile(v_Panel, 0, EVENT_COMMIT, nullptr, 0, 0);
    int status = ExitStatusFromResult();
    if (status == 0 && !options.quiet) {
        std::printf("Phone on: the bootstrap runs at %u baud.\n",
                    a_PCSpeedValue[sg_DownloadContext.speedIndex]);
    }
    PrintOpenHint();
    return status;
}

// Service switch-off at the working speed; exit 0 whatever the phone answers.
int RunOff(const CliOptions& options) {
    DownloadContext& context = sg_DownloadContext;
    int opened =
        dwl12_0UartInit(context.comPort, a_PCSpeedValue[context.speedIndex], PARITY_NONE, 10);
    if (opened != 1) {
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, opened);
        PrintOpenHint();
        return RESULT_PC_LIBRARY;
    }
    dwl53_11SwitchOffMobile(v_Panel, 0, EVENT_COMMIT, nullptr, 0, 0);
    dwl12_1UartStop(static_cast<uint8_t>(context.comPort));
    if (!options.quiet) std::printf("Switch-off sent.\n");
    return 0;
}

void BeginRecord(const CliOptions& options, UnitRecorder* recorder) {
    const std::string name = "COM" + std::to_string(sg_DownloadContext.comPort);
    char device[256] = {};
    if (!ResolvePortDevice(name.c_str(), device, sizeof device)) device[0] = '\0';
    recorder->Begin(options.portArgument.empty() ? name : options.portArgument, device);
    recorder->SetAdapter(AdapterOf(device));
    recorder->SetVerifyRequested(options.verify);
    recorder->SetBackupPath(options.backup);
}

// The unit's record on stdout (--json) and at the end of the log (--log). false when the log
// could not take it (said on stderr).
bool EmitRecord(const CliOptions& options, int status, UnitRecorder* recorder) {
    recorder->End();
    int32_t resultClass = status;
    int32_t errorCode = 0;
    int32_t shownClass = 0;
    if (dwl52_LastDisplayedResult(&shownClass, &errorCode) && shownClass != resultClass)
        errorCode = 0;
    const ConsoleResult& shown = ConsoleLastResult();
    std::string message = shown.kind != ConsoleResultKind::None ? shown.message : "";
    if (message.empty() && status == 0 && options.command == CliCommand::Info) message = kInfoDone;
    const std::string line =
        (status == RESULT_INTERRUPTED
             ? recorder->FinishInterrupted(sg_DownloadContext)
             : recorder->Finish(sg_DownloadContext, resultClass, errorCode, message))
            .dump();
    if (options.json) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::string error;
    if (!options.log.empty() && !AppendRecordLine(options.log, line, &error)) {
        std::fprintf(stderr, "dwl87-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

// A unit that ended before its command began (its port or the configuration could not be
// set up) still gets its record.
void RecordFailureBeforeTheUnit(const CliOptions& options, int status) {
    const bool recorded = options.command == CliCommand::Flash ||
                          options.command == CliCommand::Read ||
                          options.command == CliCommand::Info;
    if (!recorded || (!options.json && options.log.empty())) return;
    UnitRecorder recorder;
    BeginRecord(options, &recorder);
    EmitRecord(options, status, &recorder);
}

// One unit: the command, then its record when one is asked for.
int RunUnit(const CliOptions& options) {
    const bool recording = options.json || !options.log.empty();
    UnitRecorder recorder;
    if (recording) BeginRecord(options, &recorder);
    UnitRecorder* record = recording ? &recorder : nullptr;
    int status = 0;
    if (options.command == CliCommand::Flash)
        status = RunFlash(options, record);
    else if (options.command == CliCommand::Read)
        status = RunRead(options, record);
    else
        status = RunInfo(options);
    if (recording && status != EXIT_USAGE && !EmitRecord(options, status, &recorder) && status == 0)
        status = RESULT_PC_LIBRARY;
    return status;
}

// Production mode: a unit, then waiting for it to go and the next one to come, and so on, until
// --count units were done or the operator stops. Exit status: the first failed unit's.
int RunProduction(const CliOptions& options) {
    int firstFailure = 0;
    for (int unit = 1;; ++unit) {
        dwl52_ResetLastDisplayedResult();
        ConsoleClearResult();
        const int status = RunUnit(options);
        if (status == RESULT_INTERRUPTED || PlatformInterruptRequested()) return RESULT_INTERRUPTED;
        if (status != 0 && firstFailure == 0) firstFailure = status;
        if (options.count > 0 && unit >= options.count) return firstFailure;
        if (!WaitForNextPhone(sg_DownloadContext.comPort)) return RESULT_INTERRUPTED;
    }
}

// The command line works in the current directory; a technician starting in a fresh one is told
// where the installed copy of the chip list is, to copy it here.
void PointAtShippedFlashFile() {
#ifdef _WIN32
    std::fprintf(stderr, "dwl87-cli: no flash.txt here; copy the one from the zip (next to "
                         "dwl87-cli.exe) into this folder\n");
#else
    std::fprintf(stderr, "dwl87-cli: no flash.txt here; the shipped one is %s/flash.txt\n",
                 DWL_SHIPPED_DATA_DIR);
#endif
}

void OnStopSignal(int) {
    PlatformRequestInterrupt();
}

// Ctrl-C and SIGTERM ask the operation to stop between two commands to the phone (exit 130);
// a second one ends the program at once.
void CatchStopSignals() {
#ifdef _WIN32
    // The console's Ctrl-C arrives as SIGINT; the handler is reset as it is called.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

} // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "dwl87-cli: %s\nTry 'dwl87-cli --help'.\n", error.c_str());
        return EXIT_USAGE;
    }
    if (options.command == CliCommand::Help) {
        std::fputs(CliHelpText(), stdout);
        return 0;
    }
    if (options.command == CliCommand::Version) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    if (options.command == CliCommand::Ports) return RunPorts(options);

    // Several ports: this process runs one worker per port and waits for them.
    if (options.portArguments.size() > 1) return RunParallel(options);

    CatchStopSignals();
    dwl51_ConnectModules();
    dwl52_SetOpenHints(false); // PrintOpenHint puts them on stderr
    ConsoleOptions consoleOptions;
    consoleOptions.quiet = options.quiet;
    if (options.worker) consoleOptions.progress = ConsoleProgressStyle::Steps;
    if (options.json) consoleOptions.out = stderr; // stdout carries the records
    ConsoleSetOptions(consoleOptions);
    UiUseBackend(&ConsoleBackend());
    UiUseResourceTables(&ProgramResourceTables());
    if (InitUserInterface(argc, argv) == 0) {
        std::fprintf(stderr, "dwl87-cli: the console cannot be used\n");
        return 1;
    }
    // The main panel and its menu bar exist as in the window program: the system's steps write
    // to them, the console shows what an operator would see.
    v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
    v_MenuBarHandle = LoadMenuBar(v_Panel, MMI_UIR, MENUBAR_MAIN);

    int loaded = dwl10_100InitFlashDescription();
    if (loaded != 1) dwl52_11DisplayFlashFileErr(loaded);
    if (loaded == FLASH_ERR_FILE_NOT_FOUND) PointAtShippedFlashFile();
    if (options.trace) EnableWireTrace();
    if (!options.log.empty() && !RecordLogWritable(options.log, &error)) {
        std::fprintf(stderr, "dwl87-cli: %s\n", error.c_str());
        CloseUserInterface();
        return RESULT_PC_LIBRARY;
    }
    if (int failed = BindPortOption(options); failed != 0) {
        RecordFailureBeforeTheUnit(options, failed);
        CloseUserInterface();
        return failed;
    }

    if (options.config) {
        int restored = dwl56_0RestoreConfig();
        if (restored != 1) {
            dwl52_10DisplayResult(RESULT_CONFIG_FILE, restored);
            RecordFailureBeforeTheUnit(options, RESULT_CONFIG_FILE);
            CloseUserInterface();
            return RESULT_CONFIG_FILE;
        }
    }
    ApplyOptionsToContext(options);

    int status = 0;
    switch (options.command) {
    case CliCommand::Flash:
    case CliCommand::Read:
    case CliCommand::Info:
        status = options.loop ? RunProduction(options) : RunUnit(options);
        break;
    case CliCommand::On:
        status = RunOn(options);
        break;
    case CliCommand::Off:
        status = RunOff(options);
        break;
    default:
        break;
    }
    ContextReleaseImage(&sg_DownloadContext);
    CloseUserInterface();
    return status;
}
