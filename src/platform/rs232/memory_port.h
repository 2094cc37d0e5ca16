// Test and fuzz only: a port that reads from a byte buffer and writes to a sink instead of a
// device, so a protocol can be driven by arbitrary bytes without a pty or a simulator.
//
// The buffer is everything the far end will ever send; its bytes "arrive" as they are read,
// so flushing the input queue discards nothing. Once it is exhausted every read times out at
// once (-99, no sleeping), and the port never hangs up. Open, close, DTR and settings
// succeed and are recorded; the rest of the RS-232 operations behave as on an idle line
// whose output leaves at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the port saw since it was bound.
struct RS232MemoryPortState {
    bool open = false;
    int opens = 0, closes = 0;
    long baudRate = 0;
    int parity = 0;
    double timeoutSeconds = 0;
    bool dtr = false;
};

// Binds port n (1..255) to `bytes` (not copied: it must outlive the binding) and `sink`
// (nullptr drops the writes). Replaces an earlier binding of that port; a device the port
// had open is left alone. Returns false for a port number outside 1..255.
bool RS232BindMemoryPort(int port, const uint8_t* bytes, size_t size, std::vector<uint8_t>* sink);
// Back to the device: the port is closed and unbound.
void RS232UnbindMemoryPort(int port);
// Bytes of the buffer not read yet; 0 when the port is not bound.
size_t RS232MemoryPortRemaining(int port);
RS232MemoryPortState RS232MemoryPortInfo(int port);

// For rs232.cpp: the operations of a bound port. Each returns false when the port is not
// bound (the caller then goes to the device), true with *result set otherwise.
namespace rs232memory {
bool Open(int port, long baudRate, int parity, int* result);
bool Close(int port, int* result);
bool Control(int port, int* result); // CTS/XON modes, output flush: nothing to do
bool FlushIn(int port, int* result);
bool Escape(int port, int code, int* result);
bool SetTime(int port, double seconds, int* result);
bool Write(int port, const void* buffer, int count, int* result);
bool ReadByte(int port, int* result);
bool Read(int port, void* buffer, int count, int* result);
bool InQueue(int port, int* result);
bool OutQueue(int port, int* result);
} // namespace rs232memory
