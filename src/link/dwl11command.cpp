// Command set of the running bootstrap: speed change and check, PMU, GPIO, switch-off, erase,
// erase result and memory read.
#include "link/dwl11command.h"

#include <ctime>

#include "link/dwl12pclib.h"
#include "link/trace_names.h"
#include "link/wire.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "platform/ui/ui.h"

namespace {

constexpr int SPEED_CHANGE_ATTEMPTS = 4;
constexpr int SPEED_CHECK_ATTEMPTS = 4;
constexpr int PMU_ATTEMPTS = 3;
constexpr uint32_t WORKING_TIMEOUT_SECONDS = 10; // port time-out after the speed change
constexpr uint32_t READ_PIECE_SIZE = 4096;       // under 1.1 s of the line even at 38400 baud
constexpr uint8_t SPEED_SUM_OK = 0x00;           // bootstrap's verdict on the parameter sum

// Erase result: optional start marker, then one status byte.
constexpr uint8_t ERASE_DONE = 0xF6;
constexpr uint8_t ERASE_FAIL_F3 = 0xF3;
constexpr uint8_t ERASE_FAIL_F4 = 0xF4;
constexpr uint8_t ERASE_FAIL_F5 = 0xF5;

constexpr long DRAIN_POLL_NS = 1000000; // 1 ms between output-queue polls

// Sends a one-byte command and checks its first acknowledgement; `name` names both in a trace.
bool SendAccepted(int32_t port, uint8_t opcode, const char* name) {
    RS232TraceName(port, name);
    ComWrtByte(port, opcode);
    return WireReadByte(port) == ACK_ACCEPTED;
}

// Up to `attempts` speed checks at the port's time-out each; 1 when one was answered.
int SpeedCheck(int32_t port, int attempts) {
    uint8_t answer = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        RS232TraceName(port, "E9 speed check");
        ComWrtByte(port, CMD_SPEED_CHECK);
        answer = WireReadByte(port);
        if (answer == ACK_SPEED_CHECK) break;
    }
    return answer == ACK_SPEED_CHECK ? 1 : CMD_ERR_SPEED_CHECK;
}

} // namespace

int dwl11_0SetSpeedAndPMU(DownloadContext context) {
    int status = 0;
    for (int attempt = 0; attempt < SPEED_CHANGE_ATTEMPTS; ++attempt) {
        status = dwl11_50ChangeSpeed(WORKING_TIMEOUT_SECONDS, context.comPort, context.speedIndex);
        if (status == 1) break;
    }
    if (status != 1) return status;
    return dwl11_SetPMURetried(context.comPort);
}

int dwl11_SetPMURetried(int32_t port) {
    int status = 0;
    for (int attempt = 0; attempt < PMU_ATTEMPTS; ++attempt) {
        status = dwl11_52SetPMU(port);
        if (status == 1) break;
    }
    return status;
}

int dwl11_50ChangeSpeed(uint32_t timeoutSeconds, int32_t port, int32_t speedIndex) {
    return dwl11_ChangeSpeedChecked(timeoutSeconds, port, speedIndex, SPEED_CHECK_ATTEMPTS,
                                    timeoutSeconds);
}

int dwl11_ChangeSpeedChecked(uint32_t timeoutSeconds, int32_t port, int32_t speedIndex,
                             int checkAttempts, uint32_t checkSeconds) {
    // Only these indexes have a PC rate; anything else would read past the rate table.
    if (speedIndex < 0 || speedIndex >= SPEED_INDEX_COUNT) return CMD_ERR_NOT_ACCEPTED;

    if (!SendAccepted(port, CMD_CHANGE_SPEED, "E0 change speed")) return CMD_ERR_NOT_ACCEPTED;

    const uint8_t* params = &a_SpeedParameters[3 * speedIndex];
    const uint16_t sum = static_cast<uint16_t>(params[0] + params[1] + params[2]);
    const uint8_t frame[5] = {params[0], params[1], params[2], static_cast<uint8_t>(sum >> 8),
                              static_cast<uint8_t>(sum & 0xFF)};
    RS232TraceName(port, "E0 speed parameters");
    ComWrt(port, frame, sizeof frame);
    RS232TraceName(port, "C3 speed parameters ack");
    if (WireReadByte(port) != ACK_SPEED_PARAMS) return CMD_ERR_SPEED_PARAMS;
    RS232TraceName(port, "E0 parameter sum verdict");
    if (WireReadByte(port) != SPEED_SUM_OK) return CMD_ERR_SPEED_SUM;

    // The last bytes must leave at the old rate. If they never do (dead port), go on anyway:
    // the speed check below then fails in its own terms.
    dwl11_WaitOutputDrained(port, timeoutSeconds, false);
    dwl12_0UartInit(port, a_PCSpeedValue[speedIndex], PARITY_NONE, timeoutSeconds);
    RS232TracePhase(port, PHASE_FAST);

    if (checkSeconds != timeoutSeconds) SetComTime(port, static_cast<double>(checkSeconds));
    const int checked = SpeedCheck(port, checkAttempts);
    if (checkSeconds != timeoutSeconds) SetComTime(port, static_cast<double>(timeoutSeconds));
    return checked == 1 ? 1 : CMD_ERR_SPEED_CHECK;
}

int dwl11_51SpeedControl(int32_t port) {
    return SpeedCheck(port, SPEED_CHECK_ATTEMPTS);
}

int dwl11_52SetPMU(int32_t port) {
    if (!SendAccepted(port, CMD_SET_PMU, "EF set PMU")) return CMD_ERR_NOT_ACCEPTED;
    RS232TraceName(port, "CF PMU ack and state");
    if (WireReadByte(port) != ACK_PMU) return CMD_ERR_PMU;
    WireReadByte(port); // the bootstrap's PMU state, not used
    return 1;
}

int dwl11_8SetGPIO(DownloadContext context) {
    // Only the rates above 162500 baud need the GPIO set-up.
    if (context.speedIndex <= 2) return 1;
    return dwl11_53SetGPIO(context.comPort);
}

int dwl11_53SetGPIO(int32_t port) {
    if (!SendAccepted(port, CMD_SET_GPIO, "EB set GPIO")) return CMD_ERR_NOT_ACCEPTED;
    RS232TraceName(port, "C9 GPIO ack");
    if (WireReadByte(port) != ACK_GPIO) return CMD_ERR_GPIO;
    return 1;
}

int dwl11_7SwitchOffCommand(int32_t port) {
    if (!SendAccepted(port, CMD_SWITCH_OFF, "E8 switch off")) return CMD_ERR_SWITCH_OFF;
    return 1;
}

int dwl11_4EraseFlash(uint8_t kind, uint32_t p1, uint32_t p2, uint8_t p3, int32_t port) {
    if (kind != CMD_ERASE_E2 && kind != CMD_ERASE_E3 && kind != CMD_ERASE_E4) return CMD_ERR_ERASE;

    RS232TraceName(port, kind == CMD_ERASE_E2   ? "E2 erase"
                         : kind == CMD_ERASE_E3 ? "E3 erase"
                                                : "E4 erase");
    ComWrtByte(port, kind);
    const uint8_t ack = WireReadByte(port);
    RS232TraceName(port, "erase parameters");
    if (kind != CMD_ERASE_E2) {
        if (ack == ACK_REFUSED) return CMD_ERR_ERASE;
        // Any other answer still lets the parameters go out.
        if (kind == CMD_ERASE_E4) {
            ComWrtByte(port, p3);
            WireWriteBigEndian32(port, p2);
        }
        WireWriteBigEndian32(port, p1);
    }
    return ack == ACK_ACCEPTED ? 1 : CMD_ERR_ERASE;
}

int dwl11_5FlashEraseResult(int32_t port, int expectStartMarker) {
    RS232TraceName(port, "C5 erase result");
    if (expectStartMarker != 0 && WireReadByte(port) != ACK_ERASE_START)
        return CMD_ERR_ERASE_MARKER;
    switch (WireReadByte(port)) {
    case ERASE_DONE:
        return 1;
    case ERASE_FAIL_F3:
        return CMD_ERR_ERASE_F3;
    case ERASE_FAIL_F4:
        return CMD_ERR_ERASE_F4;
    case ERASE_FAIL_F5:
        return CMD_ERR_ERASE_F5;
    default:
        return CMD_ERR_ERASE_STATUS;
    }
}

int dwl11_6ReadCommand(uint32_t address, uint32_t length, uint8_t* buffer, int32_t port) {
    // This command compares the whole read result, not only its low byte.
    RS232TraceName(port, "E6 read");
    ComWrtByte(port, CMD_READ);
    if (ComRdByte(port) != ACK_ACCEPTED) return CMD_ERR_READ_ACK;
    RS232TraceName(port, "E6 read length and address");
    WireWriteBigEndian32(port, length);
    WireWriteBigEndian32(port, address);
    RS232TraceName(port, "C7 read parameters ack");
    if (ComRdByte(port) != ACK_READ_PARAMS) return CMD_ERR_READ_PARAMS;
    RS232TraceName(port, "E6 data and checksum");

    // In pieces rather than byte by byte; each piece waits at most the port's time-out, and a
    // piece that comes short means the line went quiet: waiting a time-out for every byte
    // still missing could hold the program for hours.
    uint32_t sum = 0;
    for (uint32_t done = 0; done < length;) {
        const uint32_t want = length - done < READ_PIECE_SIZE ? length - done : READ_PIECE_SIZE;
        const int got = ComRd(port, buffer + done, static_cast<int>(want));
        for (int i = 0; i < got; ++i)
            sum += buffer[done + static_cast<uint32_t>(i)];
        if (got != static_cast<int>(want)) return CMD_ERR_READ_CHECKSUM;
        done += want;
    }
    return WireReadLittleEndian32(port) == sum ? 1 : CMD_ERR_READ_CHECKSUM;
}

bool dwl11_WaitOutputDrained(int32_t port, uint32_t timeoutSeconds, bool pumpEvents) {
    const int64_t deadline = PlatformMonotonicMs() + PlatformTimeoutMs(timeoutSeconds);
    for (;;) {
        const int pending = GetOutQLen(port);
        if (pending == 0) return true;
        if (pending < 0 || PlatformMonotonicMs() >= deadline) return false;
        if (pumpEvents) {
            ProcessSystemEvents();
        } else {
            const timespec pause{0, DRAIN_POLL_NS};
            nanosleep(&pause, nullptr);
            RS232Idle();
        }
    }
}
