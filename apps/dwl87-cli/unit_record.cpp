/*
 * Records one run of the command-line program as a JSON record by sitting between the download
 * engine and the display it reports to. Begin saves the current display and installs a forwarding
 * one whose functions copy message lines and sector states to the recorder before passing every
 * call on unchanged; End puts the saved display back, and the destructor calls End. The Set calls
 * store what the caller already knows, while MessageLine and SectorState parse what the engine
 * reports during the run. Finish or FinishInterrupted then assemble one record, which
 * AppendRecordLine adds to a log with a single write.
 */
#include "unit_record.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fileio/open_flags.h"

#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "link/dwl12pclib.h"
#include "platform/fileio/sha256.h"
#include "platform/timebase.h"

namespace {

// The recorder in front of the display while a run lasts, and the display it forwards to: the
// display's interface is plain functions, so they reach the recorder through here.
UnitRecorder* g_recorder = nullptr;
// Set by Begin before the forwarding display is installed, and read by every forwarder, so it
// always points at the display that was current when recording began.
const DownloadDisplay* g_forward = nullptr;

// The recorder sees the line first; the saved display still receives every line exactly as the
// engine sent it.
void ForwardMessageLine(const char* message) {
    if (g_recorder != nullptr) g_recorder->MessageLine(message);
    g_forward->addMessageLine(message);
}

// Only the state text is observed; sector number, sizes and context go through untouched.
void ForwardSector(uint8_t sector, uint32_t sectorSize, uint32_t byteCount, const char* state,
                   const DownloadContext& context) {
    if (g_recorder != nullptr) g_recorder->SectorState(state);
    g_forward->showSector(sector, sectorSize, byteCount, state, context);
}

// Progress and elapsed time are not part of the record, so they pass straight through.
void ForwardProgress(uint32_t percent) {
    g_forward->showProgress(percent);
}

void ForwardElapsed(const char* text) {
    g_forward->showElapsed(text);
}

// Positional initialisation: the order must stay message line, sector, progress, elapsed, matching
// the DownloadDisplay members.
constexpr DownloadDisplay kRecordingDisplay = {ForwardMessageLine, ForwardSector, ForwardProgress,
                                               ForwardElapsed};

// Wall-clock start time in UTC, formatted as year-month-dayThour:minute:secondZ (20 characters,
// well within text[32]); gmtime_s and gmtime_r take their arguments in opposite order.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Only strlen(prefix) characters are compared, so a text shorter than the prefix never matches.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A message line without the blanks the message list puts around it.
std::string Trimmed(const char* line) {
    // A null message is treated as an empty line.
    std::string text = line != nullptr ? line : "";
    const size_t first = text.find_first_not_of(' ');
    // An empty or all-blank line has no first non-blank, and returns "" here instead of computing
    // a length from npos.
    if (first == std::string::npos) return "";
    // Length is last minus first plus one: for "  ab " first is 2 and last is 3, giving "ab".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

// The installed display points at this object, so it must be removed before the object goes; End
// is a no-op when this recorder is not the one installed.
UnitRecorder::~UnitRecorder() {
    End();
}

// started_ gives the wall-clock start for the record, while startMs_ uses the monotonic clock so
// that "seconds" is not affected by clock changes.
void UnitRecorder::Begin(const std::string& port, const std::string& device) {
    port_ = port;
    device_ = device;
    started_ = UtcNow();
    startMs_ = PlatformMonotonicMs();
    // The current display is saved before the recording display is installed; in the other order,
    // g_forward would point at kRecordingDisplay and each forwarder would call itself.
    g_forward = &CurrentDownloadDisplay();
    g_recorder = this;
    SetDownloadDisplay(&kRecordingDisplay);
}

void UnitRecorder::End() {
    // Only the installed recorder restores the display, so a second End, or End on a recorder
    // never begun, changes nothing.
    if (g_recorder != this) return;
    SetDownloadDisplay(g_forward);
    g_recorder = nullptr;
}

void UnitRecorder::SetImage(const std::string& path, const uint8_t* data, uint32_t length) {
    // The digest is taken now, so the record keeps only path, length and hex digest, and data is
    // not needed after this call.
    image_ = {{"path", path}, {"bytes", length}, {"sha256", Sha256HexOf(data, length)}};
}

void UnitRecorder::SetRead(const std::string& path, const FlashFileSummary& summary) {
    read_ = {{"path", path},
             {"offset", summary.offset},
             {"bytes", summary.bytes},
             {"sha256", summary.sha256}};
}

void UnitRecorder::MessageLine(const char* message) {
    const std::string line = Trimmed(message);
    unsigned long value = 0;
    char digest[65] = {};
    // Branches are tried in order, and the first match wins. A "Link speed" line gives the baud
    // rate and marks the link as raised.
    if (std::sscanf(line.c_str(), "Link speed: %lu baud", &value) == 1) {
        linkBaud_ = static_cast<uint32_t>(value);
        linkRaised_ = true;
    } else if (line == "Check the compatibility" || StartsWith(line.c_str(), "Read the flash")) {
        linkRaised_ = true;
    } else if (std::sscanf(line.c_str(), "Backup: %lu bytes, sha256 %64[0-9a-f]", &value, digest) ==
               2) {
        // %64[0-9a-f] reads at most 64 lower-case hex characters, leaving digest[64] as the
        // terminator. backupPath_ is read when the line arrives, so SetBackupPath must come before
        // the backup runs.
        backup_ = {{"path", backupPath_}, {"bytes", value}, {"sha256", digest}};
    } else if (line == "Verify: the flash holds the software file") {
        // Only ever set, never cleared, so one matching line marks the whole run as passed.
        verifyPassed_ = true;
    }
}

void UnitRecorder::SectorState(const char* state) {
    // Counted by the state text passed to showSector: "Downloaded" ends a sector, the wait texts
    // are failed attempts, "Error" ends a sector in error. Any other state is ignored.
    if (std::strcmp(state, "Downloaded") == 0)
        ++sectors_;
    else if (std::strcmp(state, "Wait...") == 0 || std::strcmp(state, "wait...") == 0)
        ++failedAttempts_;
    else if (std::strcmp(state, "Error") == 0)
        ++sectorErrors_;
}

Json UnitRecorder::Common(const DownloadContext& context) const {
    Json flash = nullptr;
    // Both identifiers zero means the flash was never identified, and "flash" stays null. When
    // flash.txt has no description for the identifiers, only "name" is null.
    if (context.manufacturerId != 0 || context.deviceId != 0) {
        char maker[FLASH_NAME_SIZE] = {};
        char device[FLASH_NAME_SIZE] = {};
        Json name = nullptr;
        if (dwl10_6GetManufacturerAndFlashName(context.manufacturerId, context.deviceId, maker,
                                               device) == FLASH_OK)
            name = std::string(maker) + " " + device;
        flash = {
            {"manufacturer", context.manufacturerId}, {"device", context.deviceId}, {"name", name}};
    }
    Json speed = nullptr;
    // Null unless the link was raised; a raised link with no reported rate uses a_PCSpeedValue[1].
    if (linkRaised_) speed = linkBaud_ != 0 ? linkBaud_ : a_PCSpeedValue[1];
    const char* verify = !verifyRequested_ ? "off" : verifyPassed_ ? "passed" : "failed";
    Json record;
    record["port"] = port_;
    record["device"] = device_;
    record["adapter"] = adapter_;
    record["started"] = started_;
    // Monotonic milliseconds to seconds, e.g. 12345 ms gives 12.345.
    record["seconds"] = static_cast<double>(PlatformMonotonicMs() - startMs_) / 1000.0;
    // ordered_json keeps insertion order, so the record's fields appear in exactly this order.
    record["image"] = image_;
    record["flash"] = flash;
    record["speed_baud"] = speed;
    record["sectors"] = sectors_;
    // A failed attempt is repeated unless it was the one that ended the sector in error.
    record["retries"] = failedAttempts_ - sectorErrors_;
    record["verify"] = verify;
    record["backup"] = backup_;
    record["read"] = read_;
    return record;
}

Json UnitRecorder::Finish(const DownloadContext& context, int32_t resultClass, int32_t errorCode,
                          const std::string& message) const {
    Json record = Common(context);
    // The result object is added last, after the fields from Common.
    record["result"] = {{"class", resultClass},
                        {"code", resultClass == RESULT_VERIFY ? 0 : errorCode},
                        {"message", message}};
    return record;
}

Json UnitRecorder::FinishInterrupted(const DownloadContext& context) const {
    Json record = Common(context);
    // Class and code are JSON null, so such a record cannot be confused with any numbered result.
    record["result"] = {{"class", nullptr}, {"code", nullptr}, {"message", "interrupted"}};
    return record;
}

namespace {

// The log opened for appending (created when missing): its descriptor, or -1 with *error set.
int OpenLog(const std::string& path, std::string* error) {
    int fd;
    do {
        // Retried when a signal interrupts the call. O_APPEND makes every write land at the
        // current end of the file; 0666 is reduced by the umask.
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOpenPrivate, 0666);
    } while (fd < 0 && errno == EINTR);
    // The message names the path and the system's reason.
    if (fd < 0) *error = "cannot open " + path + ": " + std::strerror(errno);
    return fd;
}

} // namespace

bool RecordLogWritable(const std::string& path, std::string* error) {
    // Opens the log (creating it if missing) and closes it at once, so a bad path is found before
    // a run starts.
    const int fd = OpenLog(path, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool AppendRecordLine(const std::string& path, const std::string& line, std::string* error) {
    // The newline is joined to the record first, so one write carries the whole line.
    const std::string text = line + "\n";
    const int fd = OpenLog(path, error);
    if (fd < 0) return false;
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    // Saved before close, which may overwrite errno.
    const int writeErrno = errno;
    // A write that returns fewer bytes than asked, without failing, is reported as cut short.
    if (written != static_cast<ssize_t>(text.size())) {
        *error = "cannot append to " + path + ": " +
                 (written < 0 ? std::strerror(writeErrno) : "the record was cut short");
        close(fd);
        return false;
    }
    // close can report a write that failed after write returned, so its result is checked too.
    if (close(fd) != 0) {
        *error = "cannot append to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
