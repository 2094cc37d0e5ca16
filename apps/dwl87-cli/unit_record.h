// The record of one unit (one phone on one port): what a production line keeps of every
// flash, read or info run. Printed as one JSON line with --json, appended to --log FILE.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "engine/flash_read.h"
#include "records/context.h"

using Json = nlohmann::ordered_json;

// Watches a run through the download display (message lines, sector states) while it lasts,
// and gathers what the record needs. One recorder at a time: Begin installs it in front of
// the display the program set up, End puts that display back.
class UnitRecorder {
  public:
    UnitRecorder() = default;
    UnitRecorder(const UnitRecorder&) = delete;
    UnitRecorder& operator=(const UnitRecorder&) = delete;
    ~UnitRecorder();

    // port: the --port argument as given; device: the path or URL it resolves to.
    void Begin(const std::string& port, const std::string& device);
    void End();

    void SetAdapter(Json adapter) { adapter_ = std::move(adapter); }
    // The image of a flash run (its digest is taken here).
    void SetImage(const std::string& path, const uint8_t* data, uint32_t length);
    void SetBackupPath(const std::string& path) { backupPath_ = path; }
    void SetVerifyRequested(bool on) { verifyRequested_ = on; }
    // What a read produced.
    void SetRead(const std::string& path, const FlashFileSummary& summary);

    // The record, once the run has ended with this result and this result line. A verify
    // failure is recorded as class 14, code 0 (its offset is in the message).
    Json Finish(const DownloadContext& context, int32_t resultClass, int32_t errorCode,
                const std::string& message) const;
    // The record of a run the operator interrupted: result class and code null.
    Json FinishInterrupted(const DownloadContext& context) const;

    // Observations, called through the display.
    void MessageLine(const char* line);
    void SectorState(const char* state);

  private:
    Json Common(const DownloadContext& context) const;

    std::string port_, device_;
    Json adapter_ = nullptr;
    std::string started_;
    int64_t startMs_ = 0;
    Json image_ = nullptr;
    std::string backupPath_;
    Json backup_ = nullptr;
    Json read_ = nullptr;
    bool verifyRequested_ = false;
    bool verifyPassed_ = false;
    bool linkRaised_ = false;
    uint32_t linkBaud_ = 0; // from the "Link speed: N baud" line, 0 when none came
    int sectors_ = 0;
    int failedAttempts_ = 0;
    int sectorErrors_ = 0;
};

// Whether records can be appended to path (created when missing). false with *error set.
bool RecordLogWritable(const std::string& path, std::string* error);

// Appends line and a newline to path with one write, so that records of parallel runs never
// interleave. false with *error set when the file cannot be opened or written.
bool AppendRecordLine(const std::string& path, const std::string& line, std::string* error);
