// Console toolkit backend, for the command-line program: the main panel's message list,
// indicators, progress and elapsed time become lines on stdout, result windows print their
// message, popups are answered from the command line's options.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ui/ui_backend.h"

enum class ConsoleProgressStyle {
    Auto,  // a redrawn bar when the output is a terminal, else plain lines
    Bar,   // "[#####-----]  45 %  117964 / 262144 bytes  10.2 KB/s  00:12", redrawn in place
    Lines, // "progress: NN %", at most one line per 10 %
    Steps, // "progress: NN %" at every change, for a program that reads the lines
};

struct ConsoleOptions {
    bool quiet = false;    // print only the result message and message popups
    int confirmAnswer = 1; // what ConfirmPopup answers (nonzero: confirmed)
    std::string filePath;  // what FileSelectPopup chooses; empty: cancelled
    ConsoleProgressStyle progress = ConsoleProgressStyle::Auto;
    FILE* out = nullptr; // nullptr: stdout
    FILE* err = nullptr; // nullptr: stderr (popups, failure results)
};

const UiBackend& ConsoleBackend();
void ConsoleSetOptions(const ConsoleOptions& options);

// Length of the image being programmed, for the bytes and rate of the progress bar. When 0
// (the default), the length shown on the main panel is used.
void ConsoleSetImageLength(int64_t bytes);

enum class ConsoleResultKind {
    None,    // no result window shown yet
    Success, // download-successful window
    Timeout, // switch-on time-out window
    Error,   // one of the error windows
};

struct ConsoleResult {
    ConsoleResultKind kind = ConsoleResultKind::None;
    std::string resourceFile;
    int panelNumber = 0;
    std::string message; // the window's text as printed
};

// The result window shown last (since start-up or ConsoleClearResult).
const ConsoleResult& ConsoleLastResult();
void ConsoleClearResult();
