// Link speed: the chosen rate with the adapter asked first, or the fastest rate that works with
// a fallback that has the operator switch the phone off and on between two rates.
#include "engine/link_speed.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "link/download_display.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "platform/rs232/rs232.h"

namespace {

constexpr int32_t DEFAULT_SPEED_INDEX = 1; // 115200 baud: the sequence as it always ran
constexpr int32_t FASTEST_SPEED_INDEX = SPEED_INDEX_COUNT - 1;
constexpr uint32_t WORKING_TIMEOUT_SECONDS = 10; // port time-out after the speed change
constexpr int MESSAGE_SIZE = 160;

PhoneRestartFn g_restart = nullptr;
// Per port, the speed index that worked last with the fastest-that-works choice (0: none).
std::array<int8_t, RS232_MAX_PORT + 1> g_rememberedIndex{};

bool ValidPort(int32_t port) {
    return port >= 1 && port <= RS232_MAX_PORT;
}

void AddLine(const char* text) {
    CurrentDownloadDisplay().addMessageLine(text);
}

std::string PortLabel(int32_t port) {
    char name[16];
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(port));
    char path[256];
    if (!ResolvePortDevice(name, path, sizeof path)) return name;
    return std::string(name) + " (" + path + ")";
}

// The adapter check of a chosen rate, with its message line when it fails.
int CheckChosenRate(int32_t port, int32_t speedIndex) {
    uint32_t actual = 0;
    const uint32_t rate = a_PCSpeedValue[speedIndex];
    const int status = dwl12_CheckAdapterRate(port, rate, &actual);
    if (status == 1) return 1;
    char line[MESSAGE_SIZE];
    if (actual == 0)
        std::snprintf(line, sizeof line, "Port %s does not run at %u baud", PortLabel(port).c_str(),
                      rate);
    else
        std::snprintf(line, sizeof line, "Port %s runs at %u baud, not %u", PortLabel(port).c_str(),
                      actual, rate);
    AddLine(line);
    return status;
}

void ShowRate(int32_t speedIndex) {
    if (speedIndex == DEFAULT_SPEED_INDEX) return;
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "Link speed: %u baud", a_PCSpeedValue[speedIndex]);
    AddLine(line);
}

// The chosen-rate sequence at context->speedIndex, without the adapter check.
DownloadResult RaiseAtChosenRate(const DownloadContext& context) {
    int status = dwl11_8SetGPIO(context);
    if (status != 1) return {RESULT_COMMAND, status};
    status = dwl11_0SetSpeedAndPMU(context);
    if (status != 1) return {RESULT_COMMAND, status};
    ShowRate(context.speedIndex);
    return {RESULT_SUCCESS, 0};
}

// The rates to try, fastest first: those from `first` down that the adapter takes, then 115200
// (never asked of the adapter: the sequence has always run there).
std::vector<int32_t> FallbackRates(int32_t port, int32_t first) {
    std::vector<int32_t> rates;
    for (int32_t index = first; index > DEFAULT_SPEED_INDEX; --index)
        if (dwl12_CheckAdapterRate(port, a_PCSpeedValue[index], nullptr) == 1)
            rates.push_back(index);
    rates.push_back(DEFAULT_SPEED_INDEX);
    return rates;
}

DownloadResult RaiseFastestThatWorks(DownloadContext* context) {
    const int32_t port = context->comPort;
    int32_t first = FASTEST_SPEED_INDEX;
    if (ValidPort(port) && g_rememberedIndex[port] > 0) first = g_rememberedIndex[port];
    if (ValidPort(port)) g_rememberedIndex[port] = 0;
    const std::vector<int32_t> rates = FallbackRates(port, first);

    for (size_t i = 0; i < rates.size(); ++i) {
        context->speedIndex = rates[i];
        if (rates[i] == DEFAULT_SPEED_INDEX || g_restart == nullptr) {
            DownloadResult result = RaiseAtChosenRate(*context);
            if (result.resultClass == RESULT_SUCCESS && ValidPort(port))
                g_rememberedIndex[port] = static_cast<int8_t>(rates[i]);
            return result;
        }

        int status = dwl11_8SetGPIO(*context);
        if (status != 1) return {RESULT_COMMAND, status};
        status = dwl11_ChangeSpeedChecked(WORKING_TIMEOUT_SECONDS, port, rates[i], 1,
                                          LINK_FALLBACK_CHECK_SECONDS);
        if (status == 1) {
            if (ValidPort(port)) g_rememberedIndex[port] = static_cast<int8_t>(rates[i]);
            ShowRate(rates[i]);
            status = dwl11_SetPMURetried(port);
            if (status != 1) return {RESULT_COMMAND, status};
            return {RESULT_SUCCESS, 0};
        }

        // The phone may run at the new rate already, deaf at the old one: only switching it
        // off and on brings it back.
        char line[MESSAGE_SIZE];
        std::snprintf(line, sizeof line, "Link speed %u baud failed, trying %u baud",
                      a_PCSpeedValue[rates[i]], a_PCSpeedValue[rates[i + 1]]);
        AddLine(line);
        AddLine("Switch the phone off and on again");
        DownloadResult booted = g_restart(context);
        if (booted.resultClass != RESULT_SUCCESS) return booted;
    }
    return {RESULT_COMMAND, CMD_ERR_SPEED_CHECK}; // not reached: the list ends at 115200
}

} // namespace

void dwl3_SetPhoneRestart(PhoneRestartFn restart) {
    g_restart = restart;
}

DownloadResult dwl3_RaiseLink(DownloadContext* context) {
    if (context->linkSpeedAuto) return RaiseFastestThatWorks(context);
    if (context->speedIndex != DEFAULT_SPEED_INDEX && context->speedIndex >= 0 &&
        context->speedIndex < SPEED_INDEX_COUNT) {
        const int status = CheckChosenRate(context->comPort, context->speedIndex);
        if (status != 1) return {RESULT_PC_LIBRARY, status};
    }
    return RaiseAtChosenRate(*context);
}

uint32_t dwl3_RememberedLinkRate(int32_t port) {
    if (!ValidPort(port) || g_rememberedIndex[port] <= 0) return 0;
    return a_PCSpeedValue[g_rememberedIndex[port]];
}

void dwl3_ForgetLinkRates() {
    g_rememberedIndex.fill(0);
}
