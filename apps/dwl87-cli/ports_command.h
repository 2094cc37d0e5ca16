// dwl87-cli's serial ports: the ports command, --port usb-serial:SERIAL and the hints after a
// port did not open.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct CliOptions;

// ports: one line per serial port on stdout (or one JSON array with --json). Exit status 0,
// also when there is none ("no serial ports found" on stderr).
int RunPorts(const CliOptions& options);

// Binds the device --port named (a path, or the one USB adapter with the serial number given)
// to the run's port number. 0, or RESULT_PC_LIBRARY after a line saying which adapters have
// the serial number (none, several) and the result window of RS232_ERR_NO_ADAPTER.
int BindPortOption(const CliOptions& options);

// After a result of class 5 with one of the open failures: what to check, on stderr.
void PrintOpenHints(int32_t errorCode, int comPort);

// The USB adapter that `device` (a device path as --port or ports.txt gave it) reaches, for a
// unit's record: vendor (its maker), product and serial, with the ids; null when the device is
// not a USB adapter the scan knows.
nlohmann::ordered_json AdapterOf(const std::string& device);
