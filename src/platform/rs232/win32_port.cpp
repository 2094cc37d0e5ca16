// Windows serial devices (COMn): a handle opened for synchronous reads and writes whose
// COMMTIMEOUTS bound every call, so that no call waits longer than the slice it was given.
// A failing call marks the line dead (the adapter was pulled): from then on reads sleep their
// time-out out, writes drop their bytes and the queues are empty, as on the other backends.
#include <algorithm>
#include <array>

#include "platform/rs232/port_backend.h"
#include "platform/rs232/port_wait.h"
#include "platform/rs232/rs232.h"

// After rs232.h: windows.h has PARITY_* macros of its own, which are not used below.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

using rs232::Deadline;
using rs232::PortFlow;
using rs232::PortQueue;
using rs232::PortSettings;

struct Win32Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool dead = false;
    double timeoutSeconds = 10.0; // a fresh open's, as on the other backends
};

std::array<Win32Port, RS232_MAX_PORT + 1> g_ports;

void FillDcb(DCB* dcb, const PortSettings& s) {
    dcb->DCBlength = sizeof *dcb;
    dcb->BaudRate = static_cast<DWORD>(s.baudRate);
    dcb->fBinary = TRUE;
    dcb->fParity = s.parity != 0; // the layer's PARITY_NONE
    dcb->fOutxCtsFlow = FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fDsrSensitivity = FALSE;
    dcb->fOutX = FALSE;
    dcb->fInX = FALSE;
    dcb->fErrorChar = FALSE;
    dcb->fNull = FALSE;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
    dcb->fAbortOnError = FALSE;
    dcb->ByteSize = static_cast<BYTE>(s.dataBits);
    // Indexed by the layer's PARITY_* values.
    static constexpr BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    dcb->Parity = kParity[s.parity];
    dcb->StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
}

bool ApplySettings(HANDLE h, const PortSettings& s) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    FillDcb(&dcb, s);
    return SetCommState(h, &dcb) != 0;
}

// Reads return what has come at once, or wait up to `ms` for the first byte; writes give up
// after `ms` without the line taking the bytes.
bool SetWait(HANDLE h, DWORD ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = std::max<DWORD>(ms, 1);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = std::max<DWORD>(ms, 1);
    return SetCommTimeouts(h, &t) != 0;
}

int OpenError(DWORD err) {
    switch (err) {
    case ERROR_ACCESS_DENIED: // Windows' answer for a COM port another program holds
    case ERROR_SHARING_VIOLATION:
        return RS232_ERR_BUSY;
    default:
        return RS232_ERR_OPEN_FAILED;
    }
}

int Open(int port, const char* path, const PortSettings& settings) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return OpenError(GetLastError());
    if (GetFileType(h) != FILE_TYPE_CHAR) {
        CloseHandle(h);
        return RS232_ERR_OPEN_FAILED;
    }
    SetupComm(h, static_cast<DWORD>(settings.inputQueueSize),
              static_cast<DWORD>(settings.outputQueueSize));
    EscapeCommFunction(h, CLRDTR);
    if (!ApplySettings(h, settings)) {
        CloseHandle(h);
        return RS232_ERR_BAD_SETTINGS;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    Win32Port& p = g_ports[port];
    p = Win32Port{};
    p.handle = h;
    return 0;
}

void MarkDead(Win32Port& p) {
    p.dead = true;
}

bool Reopen(int port, const PortSettings& settings) {
    Win32Port& p = g_ports[port];
    if (p.dead) return false;
    if (!ApplySettings(p.handle, settings)) {
        // Refused settings keep the line as it was; a handle that fails outright is dead.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(p.handle, &dcb)) return false;
    }
    return true;
}

void Close(int port) {
    Win32Port& p = g_ports[port];
    if (p.handle != INVALID_HANDLE_VALUE) {
        PurgeComm(p.handle, PURGE_TXABORT | PURGE_TXCLEAR);
        CloseHandle(p.handle);
    }
    p = Win32Port{};
}

int Read(int port, uint8_t* buffer, size_t count) {
    Win32Port& p = g_ports[port];
    Deadline deadline(p.timeoutSeconds);
    if (p.dead) {
        rs232::SleepOut(deadline);
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        int waitMs = rs232::SliceWait(deadline.NextWaitMs());
        if (waitMs <= 0) break;
        if (!SetWait(p.handle, static_cast<DWORD>(waitMs))) {
            MarkDead(p);
            break;
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
        if (!ReadFile(p.handle, buffer + done, want, &n, nullptr)) {
            MarkDead(p);
            break;
        }
        if (n > 0) {
            rs232::TraceBytes(port, 'R', buffer + done, n);
            done += n;
        }
        RS232Idle();
    }
    if (p.dead && done == 0) rs232::SleepOut(deadline);
    return static_cast<int>(done);
}

int Write(int port, const uint8_t* bytes, size_t count) {
    Win32Port& p = g_ports[port];
    if (p.dead) return rs232::PORT_LINE_DEAD;
    Deadline deadline(p.timeoutSeconds);
    size_t done = 0;
    while (done < count) {
        int waitMs = rs232::SliceWait(deadline.NextWaitMs());
        if (waitMs <= 0) break;
        if (!SetWait(p.handle, static_cast<DWORD>(waitMs))) {
            MarkDead(p);
            return done > 0 ? static_cast<int>(done) : rs232::PORT_LINE_DEAD;
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
        if (!WriteFile(p.handle, bytes + done, want, &n, nullptr)) {
            MarkDead(p);
            return done > 0 ? static_cast<int>(done) : rs232::PORT_LINE_DEAD;
        }
        if (n > 0) {
            rs232::TraceBytes(port, 'W', bytes + done, n);
            done += n;
            deadline.Restart(); // the time-out counts from the last progress
        }
        RS232Idle();
    }
    return static_cast<int>(done);
}

int QueueLength(int port, PortQueue queue) {
    Win32Port& p = g_ports[port];
    if (p.dead) return 0;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(p.handle, &errors, &stat)) {
        MarkDead(p);
        return 0;
    }
    return static_cast<int>(queue == PortQueue::In ? stat.cbInQue : stat.cbOutQue);
}

int Flush(int port, PortQueue queue) {
    Win32Port& p = g_ports[port];
    if (p.dead) return 0;
    PurgeComm(p.handle, queue == PortQueue::In ? PURGE_RXABORT | PURGE_RXCLEAR
                                               : PURGE_TXABORT | PURGE_TXCLEAR);
    return 0;
}

int SetDtr(int port, bool on) {
    Win32Port& p = g_ports[port];
    if (p.dead) return 0;
    return EscapeCommFunction(p.handle, on ? SETDTR : CLRDTR) ? 0 : RS232_ERR_IO;
}

int SetFlowControl(int port, PortFlow flow, bool on) {
    Win32Port& p = g_ports[port];
    if (p.dead) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(p.handle, &dcb)) return RS232_ERR_IO;
    if (flow == PortFlow::Cts) {
        dcb.fOutxCtsFlow = on;
        dcb.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    } else {
        dcb.fOutX = on;
        dcb.fInX = on;
    }
    return SetCommState(p.handle, &dcb) ? 0 : RS232_ERR_BAD_SETTINGS;
}

void SetTimeout(int port, double seconds) {
    g_ports[port].timeoutSeconds = seconds;
}

int ProbeRate(int port, long rate, long* actual) {
    Win32Port& p = g_ports[port];
    if (p.dead) return RS232_ERR_IO;
    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(p.handle, &before)) return RS232_ERR_IO;
    DCB probe = before;
    probe.BaudRate = static_cast<DWORD>(rate);
    if (!SetCommState(p.handle, &probe)) return RS232_ERR_BAD_SETTINGS;
    DCB now{};
    now.DCBlength = sizeof now;
    const bool read = GetCommState(p.handle, &now) != 0;
    SetCommState(p.handle, &before);
    if (!read) return RS232_ERR_IO;
    *actual = static_cast<long>(now.BaudRate);
    return 0;
}

} // namespace

namespace rs232 {

const PortBackend kWin32PortBackend = {
    nullptr, Open,   Reopen,         Close,      Read,    Write,   QueueLength,
    Flush,   SetDtr, SetFlowControl, SetTimeout, nullptr, nullptr, ProbeRate,
};

} // namespace rs232
