#include "platform/ui/console/console.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/timebase.h"

namespace {

constexpr int kBarWidth = 30;
// Wait of one pump while the serial layer holds queued output: the descriptor wakes us as soon
// as it takes more, so looking again every few milliseconds would only cost wake-ups (hundreds
// a second on a paced line whose driver is full).
constexpr int kOutputWaitMs = 20;

// What the console last printed for one control, to print changes only.
struct Seen {
    std::vector<std::string> lines; // list box
    bool lampOn = false;            // indicator
    std::string printedText;        // indicator / elapsed time
};

struct Progress {
    int percent = -1;        // last value shown (-1: none yet)
    int decile = 0;          // plain lines: last 10 % step printed
    bool barVisible = false; // a partial bar is on the terminal line
    int64_t resetMs = -1;    // when the gauges were last set to 0 (the start of a download)
    int64_t firstMs = -1;    // first nonzero value: the rate counts from here
    int64_t firstBytes = 0;
};

ConsoleOptions g_options;
int64_t g_imageLength = 0;     // given by the program
int64_t g_displayedLength = 0; // else the length the main panel shows
ConsoleResult g_result;
std::map<std::pair<int, int>, Seen> g_seen;
Progress g_progress;

FILE* Out() {
    return g_options.out ? g_options.out : stdout;
}
FILE* Err() {
    return g_options.err ? g_options.err : stderr;
}

bool UseBar() {
    switch (g_options.progress) {
    case ConsoleProgressStyle::Bar:
        return true;
    case ConsoleProgressStyle::Lines:
        return false;
    default:
        return isatty(fileno(Out())) != 0;
    }
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

const UiControlState* Control(const UiPanelState& panel, int number) {
    for (const auto& c : panel.controls)
        if (c.def->number == number) return &c;
    return nullptr;
}

int64_t ImageLength() {
    return g_imageLength > 0 ? g_imageLength : g_displayedLength;
}

void DrawBar() {
    const Progress& p = g_progress;
    const int64_t total = ImageLength();
    int64_t now = PlatformMonotonicMs();
    int filled = p.percent * kBarWidth / 100;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '-');
    std::fprintf(Out(), "\r[%s] %3d %%", bar.c_str(), p.percent);
    if (total > 0) {
        int64_t done = total * p.percent / 100;
        std::fprintf(Out(), "  %lld / %lld bytes", static_cast<long long>(done),
                     static_cast<long long>(total));
        if (p.firstMs >= 0 && now - p.firstMs >= 200 && done > p.firstBytes) {
            double kbs = (done - p.firstBytes) / 1024.0 / ((now - p.firstMs) / 1000.0);
            std::fprintf(Out(), "  %.1f KB/s", kbs);
        }
    }
    if (p.resetMs >= 0) {
        int64_t s = (now - p.resetMs) / 1000;
        std::fprintf(Out(), "  %02lld:%02lld", static_cast<long long>(s / 60),
                     static_cast<long long>(s % 60));
    }
    std::fputs("\033[K", Out());
    if (p.percent >= 100) {
        std::fputc('\n', Out());
        g_progress.barVisible = false;
    } else {
        g_progress.barVisible = true;
    }
    std::fflush(Out());
}

// Prints whole lines to `stream`, keeping a partial progress bar below them.
void PrintLine(FILE* stream, const std::string& text) {
    bool redraw = g_progress.barVisible;
    if (redraw) std::fputs("\r\033[K", Out());
    std::fflush(Out());
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (redraw) DrawBar();
}

void ShowProgress(int percent) {
    Progress& p = g_progress;
    if (percent == p.percent) return; // the second gauge repeats the first
    if (percent <= 0) {
        if (p.barVisible) {
            std::fputs("\r\033[K", Out());
            std::fflush(Out());
        }
        p = Progress{};
        p.percent = 0;
        p.resetMs = PlatformMonotonicMs();
        return;
    }
    if (percent > 100) percent = 100;
    p.percent = percent;
    if (p.firstMs < 0) {
        p.firstMs = PlatformMonotonicMs();
        p.firstBytes = ImageLength() * percent / 100;
    }
    if (g_options.quiet) return;
    if (UseBar()) {
        DrawBar();
    } else if (g_options.progress == ConsoleProgressStyle::Steps || percent / 10 > p.decile) {
        p.decile = percent / 10;
        std::fprintf(Out(), "progress: %d %%\n", percent);
        std::fflush(Out());
    }
}

void MessageListChanged(Seen& seen, const UiControlState& c) {
    // Print the line that is new: the first place where the lists differ.
    if (c.lines.size() > seen.lines.size() && !g_options.quiet) {
        size_t i = 0;
        while (i < seen.lines.size() && seen.lines[i] == c.lines[i])
            ++i;
        PrintLine(Out(), c.lines[i]);
    }
    seen.lines = c.lines;
}

void IndicatorChanged(Seen& seen, const UiControlState& c) {
    bool on = c.value != 0;
    if (on && (!seen.lampOn || seen.printedText != c.indicatorText) && !g_options.quiet) {
        std::string label = c.def->label ? c.def->label : "";
        std::string text = Trim(c.indicatorText);
        // " Flash AMD ..." beside the label "Flash" reads better without the repeat.
        if (!label.empty() && text.rfind(label + " ", 0) == 0) text = text.substr(label.size() + 1);
        PrintLine(Out(), label + ": " + text);
        seen.printedText = c.indicatorText;
    }
    seen.lampOn = on;
}

void ElapsedChanged(Seen& seen, const UiControlState& c) {
    std::string text = Trim(c.text);
    if (!text.empty() && text != seen.printedText && !g_options.quiet)
        PrintLine(Out(), "Elapsed time: " + text);
    seen.printedText = text;
}

// --- backend functions ---

int Init(int, char**) {
    g_seen.clear();
    g_displayedLength = 0;
    g_progress = Progress{};
    g_result = ConsoleResult{};
    return 1;
}

void Shutdown() {
    if (g_progress.barVisible) {
        std::fputc('\n', Out());
        std::fflush(Out());
        g_progress.barVisible = false;
    }
}

// The text of a panel's control with `role`, "" when it has none.
std::string RoleText(const UiPanelState& panel, ControlRole role) {
    const ControlDef* def = FindControlByRole(*panel.def, role);
    const UiControlState* c = def != nullptr ? Control(panel, def->number) : nullptr;
    return c != nullptr ? c->text : std::string();
}

void PanelDisplayed(const UiPanelState& panel) {
    ConsoleResultKind kind = ConsoleResultKind::None;
    switch (panel.def->role) {
    case PanelRole::Prompt:
        if (!g_options.quiet) PrintLine(Out(), RoleText(panel, ControlRole::Message));
        return;
    case PanelRole::SuccessWindow:
        kind = ConsoleResultKind::Success;
        break;
    case PanelRole::TimeoutWindow:
        kind = ConsoleResultKind::Timeout;
        break;
    case PanelRole::ErrorWindow:
        kind = ConsoleResultKind::Error;
        break;
    default:
        return;
    }
    g_result = {kind, panel.def->resourceFile, panel.def->number,
                RoleText(panel, ControlRole::Message)};
    PrintLine(kind == ConsoleResultKind::Success ? Out() : Err(), g_result.message);
}

void PanelDiscarded(int handle) {
    for (auto it = g_seen.begin(); it != g_seen.end();)
        it = it->first.first == handle ? g_seen.erase(it) : std::next(it);
}

void ControlChanged(const UiPanelState& panel, const UiControlState& c) {
    if (panel.def->role != PanelRole::Main) return;
    Seen& seen = g_seen[{panel.handle, c.def->number}];
    switch (c.def->kind) {
    case ControlKind::ListBox:
        MessageListChanged(seen, c);
        break;
    case ControlKind::Indicator:
        IndicatorChanged(seen, c);
        break;
    case ControlKind::Gauge:
        ShowProgress(c.value);
        break;
    case ControlKind::Numeric:
        if (c.def->role == ControlRole::ImageLength) g_displayedLength = c.value;
        break;
    case ControlKind::TextMessage:
        if (c.def->role == ControlRole::ElapsedTime) ElapsedChanged(seen, c);
        break;
    default:
        break;
    }
}

int ProcessEvents(int waitMs, int waitFd, bool waitWrite) {
    // Nothing to handle on a console: just do not spin while the system polls. Without queued
    // output the short wait stays: a UART's last bytes leave without an event to wake us.
    if (waitMs > 0) {
        if (waitWrite && waitFd >= 0 && waitMs < kOutputWaitMs) waitMs = kOutputWaitMs;
        PlatformWait(waitMs, waitFd, waitWrite);
    }
    return 0;
}

int Confirm(const char* title, const char* message) {
    int answer = g_options.confirmAnswer;
    if (!g_options.quiet)
        PrintLine(Err(), std::string(title) + ": " + message + (answer ? " yes" : " no"));
    return answer;
}

void Message(const char* title, const char* message) {
    PrintLine(Err(), std::string(title) + ": " + message);
}

// Loads and saves alike: the file given on the command line.
int FileSelect(const UiFileRequest&, char* path, int pathSize) {
    if (g_options.filePath.empty() || pathSize <= 0) return 0;
    std::strncpy(path, g_options.filePath.c_str(), pathSize - 1);
    path[pathSize - 1] = '\0';
    return 1;
}

const UiBackend kConsole = {
    .name = "console",
    .init = Init,
    .shutdown = Shutdown,
    .panelLoaded = nullptr,
    .panelDisplayed = PanelDisplayed,
    .panelDiscarded = PanelDiscarded,
    .menuBarLoaded = nullptr,
    .menuBarDiscarded = nullptr,
    .menuChecksChanged = nullptr, // no menu bar on a terminal: its marks stay in the model
    .controlChanged = ControlChanged,
    .processEvents = ProcessEvents,
    .confirmPopup = Confirm,
    .messagePopup = Message,
    .fileSelectPopup = FileSelect,
};

} // namespace

const UiBackend& ConsoleBackend() {
    return kConsole;
}

void ConsoleSetOptions(const ConsoleOptions& options) {
    g_options = options;
}

void ConsoleSetImageLength(int64_t bytes) {
    g_imageLength = bytes;
}

const ConsoleResult& ConsoleLastResult() {
    return g_result;
}

void ConsoleClearResult() {
    g_result = ConsoleResult{};
}
