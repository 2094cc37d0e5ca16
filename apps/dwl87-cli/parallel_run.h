// A run over several ports: one worker process per port (this program again, with that one
// --port), whose progress is shown as a live row per port on a terminal, or as lines prefixed
// with the port otherwise, and whose records are passed on.
#pragma once

#include <string>
#include <vector>

#include "cli_options.h"

// The command line of the worker for one port: the run's options with that port, {port} in a
// --backup or OUTPUT name replaced, and --json --worker so that it reports to this process.
std::vector<std::string> WorkerArguments(const CliOptions& options, const std::string& port);

// What {port} becomes for a port argument: a device path's last part, ':' and '/' made '-'.
std::string PortFileTag(const std::string& port);

// Runs the workers and waits for them all. Exit status: 0 when every unit succeeded, 130 when
// the run was stopped (Ctrl-C or SIGTERM, passed on to every worker), else the status of the
// first failed unit in --port order.
int RunParallel(const CliOptions& options);
