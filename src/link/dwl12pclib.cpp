#include "link/dwl12pclib.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/download_display.h"
#include "platform/fileio/fileio.h"
#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/rs232.h"
#include "records/context.h"

namespace {

constexpr int UART_DATA_BITS = 8;
constexpr int UART_STOP_BITS = 1;
constexpr int UART_QUEUE_SIZE = 65536;             // input and output queue, bytes
constexpr uint32_t OPEN_FAILED_FLAG = 0x80000000u; // keeps an open failure negative
constexpr const char* SPM_FILE_NAME = "dwl87.spm";

// A network port that cannot be opened says why on a line of its own ("rfc2217://bench3:4003:
// connection refused"): the library's error window only shows the number.
void ShowNetOpenFailure(const char* deviceName, int error) {
    const char* why = RS232NetErrorText(error);
    char path[256];
    if (why == nullptr || !ResolvePortDevice(deviceName, path, sizeof path)) return;
    char line[sizeof path + 96];
    std::snprintf(line, sizeof line, "%s: %s", path, why);
    CurrentDownloadDisplay().addMessageLine(line);
}

} // namespace

// Per speed index: fraction byte F, 0xFF, divisor byte R (signed). The phone's UART runs at
// 13 MHz / (16 * (-R + F / 256)).
const uint8_t a_SpeedParameters[SPEED_PARAMETER_ENTRIES * 3] = {
    0x00, 0xFF, 0xEB, // 0: 38400
    0x00, 0xFF, 0xF9, // 1: 115200
    0x00, 0xFF, 0xFB, // 2: 162500
    0x00, 0xFF, 0xFC, // 3: 203125
    0xB0, 0xFF, 0xFD, // 4: 220338
    0x60, 0xFF, 0xFD, // 5: 240740
    0x20, 0xFF, 0xFD, // 6: 260000
    0x00, 0xFF, 0xFD, // 7: 270833
    0xB0, 0xFF, 0xFE, // 8: 302325
    0xA0, 0xFF, 0xFE, // 9..12: no PC rate, never selected
    0x90, 0xFF, 0xFE, //
    0x80, 0xFF, 0xFE, //
    0x70, 0xFF, 0xFE, //
};

int dwl12_0UartInit(int32_t port, uint32_t baudRate, int32_t parity, uint32_t timeoutSeconds) {
    char deviceName[16];
    std::snprintf(deviceName, sizeof deviceName, "COM%d", static_cast<int>(port));
    int opened = OpenComConfig(port, deviceName, static_cast<long>(baudRate), parity,
                               UART_DATA_BITS, UART_STOP_BITS, UART_QUEUE_SIZE, UART_QUEUE_SIZE);
    if (opened != 0) {
        ShowNetOpenFailure(deviceName, opened);
        return static_cast<int>(static_cast<uint32_t>(opened) | OPEN_FAILED_FLAG);
    }
    SetCTSMode(port, 0);
    SetXMode(port, 0);
    FlushInQ(port);
    FlushOutQ(port);
    ComSetEscape(port, ESCAPE_CLRDTR);
    SetComTime(port, static_cast<double>(timeoutSeconds));
    return 1;
}

void dwl12_1UartStop(uint8_t port) {
    ComSetEscape(port, ESCAPE_CLRDTR);
    CloseCom(port);
}

int dwl12_CheckAdapterRate(int32_t port, uint32_t baudRate, uint32_t* actual) {
    long set = 0;
    const int probed = RS232ProbeRate(port, static_cast<long>(baudRate), &set);
    if (actual != nullptr) *actual = probed == 0 ? static_cast<uint32_t>(set) : 0;
    if (probed != 0) return RS232_ERR_RATE_REFUSED;
    const double off = std::fabs(static_cast<double>(set) - static_cast<double>(baudRate));
    return off > ADAPTER_RATE_TOLERANCE * static_cast<double>(baudRate) ? RS232_ERR_RATE_REFUSED
                                                                        : 1;
}

int dwl12_4LoadSpmFile(uint32_t* length, uint8_t* buffer, int32_t productType) {
    if (productType != 1 && productType != 2) return PCLIB_ERR_NOT_FOUND;
    // Only a regular file is a bootstrap: a FIFO would block the read, and a directory opens
    // but reads nothing, which would pass for an empty bootstrap.
    uint32_t size = 0;
    if (dwl12_2CalculateLengthOfFile(SPM_FILE_NAME, &size) != 1) return PCLIB_ERR_NOT_FOUND;
    std::FILE* file = std::fopen(SPM_FILE_NAME, "rb");
    if (file == nullptr) return PCLIB_ERR_NOT_FOUND;
    uint32_t stored = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (stored == SPM_MAX_LENGTH) {
            std::fclose(file);
            return PCLIB_ERR_SPM_TOO_LONG;
        }
        buffer[stored++] = static_cast<uint8_t>(c);
        ++*length;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? PCLIB_ERR_NOT_FOUND : 1;
}

int dwl12_5ConversionLittleBig(uint32_t value, uint32_t* result, int32_t byteCount) {
    *result = 0;
    if (byteCount < 1 || byteCount > 4) return PCLIB_ERR_BYTE_COUNT;
    uint32_t reversed = 0;
    for (int32_t i = 0; i < byteCount; ++i) {
        reversed = (reversed << 8) | ((value >> (8 * i)) & 0xFF);
    }
    *result = reversed;
    return 1;
}
