#!/usr/bin/env python3
"""Download benchmark: complete runs of dwl87-cli against phonesim over a pty.

Called by bench/run once the programs are built. Each case starts a phonesim process and a
dwl87-cli process, waits for dwl87-cli with wait4() (its CPU time and peak RSS), then stops
phonesim and reads its JSON report, whose sector records carry the times at which headers
arrived and answers were given: the streaming phase runs from the first header to the last
sector's answer. The simulated flash is dumped and compared with the image, so a benchmark of
a broken download fails instead of printing figures.

The read cases read a prefilled flash with `dwl87-cli read`. phonesim's report has no times
for commands, so the read phase is the wall time of the read less that of a 1-byte read of the
same phone (boot, speed change, switch-off: the fixed cost). What was read is compared with
the prefill, computed here from phonesim's formula.
"""

import argparse
import datetime
import json
import os
import platform
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

KIB = 1024
MIB = 1024 * 1024
BITS_PER_BYTE = 10  # start + 8 data + stop: the link runs without parity once it is fast

# The chips of bench/flash.txt (manufacturer 0x89, see there).
CHIP_2M_64K = "0x89,0xB1"
CHIP_4M_64K = "0x89,0xB2"
CHIP_16M_256K = "0x89,0xB3"

# The flash of the read cases starts with phonesim --prefill contents of this seed.
PREFILL_SEED = 0x5087
READ_BLOCK = 32 * KIB  # dwl87-cli reads in blocks of this size, one E6 command each
READ_FRAMING = 15  # a block's bytes beside its data: E6, C0, 8 parameter bytes, C7, 4-byte sum

CASES = [
    # name, image bytes, chip, link speed (dwl87-cli --speed), paced, programming ms per
    # sector; "whole": timed by the wall time of the whole dwl87-cli run, not its streaming;
    # "verify": flash --verify. Read cases ("read"): bytes read from the flash's start with
    # --length; "chip": read without --length, the whole chip (which must be that size).
    {"name": "paced", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200, "pace": True,
     "program_ms": 0},
    {"name": "paced_220338", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 220338,
     "pace": True, "program_ms": 0},
    {"name": "paced_302325", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 302325,
     "pace": True, "program_ms": 0},
    # The paced download through ser2net on 127.0.0.1 (RFC 2217), the port an rfc2217:// URL.
    {"name": "rfc2217_115200", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True, "program_ms": 0, "rfc2217": True},
    {"name": "programming", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True, "program_ms": 500},
    {"name": "verify_256k", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True, "program_ms": 0, "verify": True, "whole": True},
    {"name": "read_115200", "read": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True},
    {"name": "read_302325", "read": 256 * KIB, "ids": CHIP_2M_64K, "speed": 302325,
     "pace": True},
    {"name": "unpaced", "image": 4 * MIB, "ids": CHIP_4M_64K, "speed": 115200, "pace": False,
     "program_ms": 0},
    {"name": "memory", "image": 16 * MIB, "ids": CHIP_16M_256K, "speed": 115200,
     "pace": False, "program_ms": 0},
    {"name": "read_memory", "read": 16 * MIB, "chip": True, "ids": CHIP_16M_256K,
     "speed": 115200, "pace": False},
    # Four phones at once, one dwl87-cli with four --port (one worker process each): timed by
    # the wall time of the whole run, against "paced" (the same download alone).
    {"name": "parallel4", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200, "pace": True,
     "program_ms": 0, "whole": True, "ports": 4},
    {"name": "whole_115200", "image": 2 * MIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True, "program_ms": 0, "whole": True},
    {"name": "whole_302325", "image": 2 * MIB, "ids": CHIP_2M_64K, "speed": 302325,
     "pace": True, "program_ms": 0, "whole": True},
]


def fail(text):
    sys.stderr.write("bench: %s\n" % text)
    sys.exit(1)


def make_image(path, size):
    """A fixed pseudo-random image (the same bytes on every run)."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    rng = random.Random(0x5087 + size)
    with open(path + ".tmp", "wb") as f:
        f.write(rng.randbytes(size))
    os.replace(path + ".tmp", path)


def wait_ready(proc, log_path, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            fail("phonesim ended at start:\n" + open(log_path).read())
        with open(log_path) as f:
            if "phonesim: ready" in f.read():
                return
        time.sleep(0.02)
    fail("phonesim not ready after %.0f s" % seconds)


def stop(proc):
    """SIGINT, then the report is written; returns the child's rusage."""
    proc.send_signal(signal.SIGINT)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage


def same_start(image, dump, size):
    """True when the dump begins with the image (read in pieces: the 16 MiB case is about
    the memory of the program under test, not ours)."""
    with open(image, "rb") as a, open(dump, "rb") as b:
        left = size
        while left > 0:
            n = min(left, MIB)
            if a.read(n) != b.read(n):
                return False
            left -= n
    return True


def streaming_figures(report, paced):
    """Times and byte counts of the streaming phase, from the session that streamed.

    A paced phonesim hands its answers over at once and takes each byte at the start of its
    time on the wire, not at its end: per sector the phone's answers (0xCB, 0xCC and its
    checksum) and one byte of each burst the PC sends (header, data) cost no wire time. That
    time is added back, so that a PC which follows the phone at once comes out at 1, not above."""
    sessions = [s for s in report["sessions"] if s["sectors"]]
    if len(sessions) != 1:
        fail("expected one session with sectors, found %d" % len(sessions))
    s = sessions[0]
    sectors = s["sectors"]
    wire_bytes = 0
    early_bytes = 0  # bytes the simulator moves without their wire time, see above
    turnaround_us = 0
    previous_answer = None
    for r in sectors:
        if r["answerUs"] < 0:
            fail("sector %d got no final answer" % r["sector"])
        answer_bytes = 5 if r["answer"] == 0xCC else 2
        wire_bytes += 13 + 1 + r["received"] + answer_bytes
        early_bytes += 1 + answer_bytes + 1 + (1 if r["received"] else 0)
        # Time the PC took to follow an answer: its next header, and its data after 0xCB.
        if previous_answer is not None:
            turnaround_us += r["headerUs"] - previous_answer
        if r["dataUs"] >= 0:
            turnaround_us += r["dataUs"] - r["ackUs"]
        previous_answer = r["answerUs"]
    streaming_s = (sectors[-1]["answerUs"] - sectors[0]["headerUs"]) / 1e6
    if paced:
        streaming_s += early_bytes * BITS_PER_BYTE / s["workingBaud"]
    return {
        "baud": s["workingBaud"],
        "sectors": len(sectors),
        "retries": sum(1 for r in sectors if r["attempt"] > 1),
        "wire_bytes": wire_bytes,
        "streaming_s": streaming_s,
        "turnaround_s": turnaround_us / 1e6,
    }


def prefill_byte(seed, i):
    """Byte i of a flash started with phonesim --prefill SEED (tools/phonesim/README.md)."""
    x = (seed + i * 0x9E3779B9) & 0xFFFFFFFF
    x ^= x >> 16
    x = (x * 0x85EBCA6B) & 0xFFFFFFFF
    x ^= x >> 13
    x = (x * 0xC2B2AE35) & 0xFFFFFFFF
    return (x ^ (x >> 16)) & 0xFF


def make_prefill(path, seed, size):
    """What the prefilled flash holds, made once (16 MiB take Python some seconds)."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path + ".tmp", "wb") as f:
        for start in range(0, size, MIB):
            f.write(bytes(prefill_byte(seed, i) for i in range(start, min(size, start + MIB))))
    os.replace(path + ".tmp", path)


def start_phonesim(case, args, work, report_path, extra, name="ttyPHONE"):
    sim = os.path.join(args.build, "tools", "phonesim", "phonesim")
    link = os.path.join(work, name)
    if os.path.exists(report_path):
        os.remove(report_path)
    cmd = [sim, "--link", link, "--spm", "dwl87.spm", "--flash-file", "flash.txt",
           "--ids", case["ids"], "--report", report_path] + extra
    if case["pace"]:
        cmd.append("--pace")
    log_path = os.path.join(work, name + ".log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen(cmd, cwd=work, stdout=log, stderr=subprocess.STDOUT)
    wait_ready(proc, log_path)
    return proc, link


def run_cli(case, args, work, cli_args):
    """One dwl87-cli run through bench-rusage: its output, wall time, CPU time and peak RSS.
    A run that fails stops the benchmark."""
    cli = os.path.join(args.build, "apps", "dwl87-cli", "dwl87-cli")
    log_path = os.path.join(work, "dwl87-cli.log")
    usage_path = os.path.join(work, "rusage.txt")
    with open(log_path, "w") as log:
        status = subprocess.run([args.rusage, usage_path, cli] + cli_args, cwd=work, stdout=log,
                                stderr=subprocess.STDOUT).returncode
    output = open(log_path).read()
    if status != 0:
        fail("%s: dwl87-cli exit %d:\n%s" % (case["name"], status, output))
    with open(usage_path) as f:
        wall, user, system, maxrss_kib, _ = f.read().split()
    return {"output": output, "wall_s": float(wall), "cpu_s": float(user) + float(system),
            "peak_rss_bytes": int(maxrss_kib) * KIB}


def read_report(case, report_path, keep_path):
    """phonesim's report, kept under keep_path for a closer look; violations stop the
    benchmark."""
    shutil.copy(report_path, keep_path)
    with open(report_path) as f:
        report = json.load(f)
    if report["violations"]:
        fail("%s: phonesim saw violations: %s" % (case["name"], report["violations"]))
    return report


def cpu_figures(cli, sim_usage):
    return {
        "wall_s": cli["wall_s"],
        "cpu_s": cli["cpu_s"],
        "cpu_share": cli["cpu_s"] / cli["wall_s"],
        "peak_rss_bytes": cli["peak_rss_bytes"],
        "phonesim_cpu_share": (sim_usage.ru_utime + sim_usage.ru_stime) / cli["wall_s"],
    }


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_ser2net(work, device):
    """ser2net serving device with RFC 2217 on a free port of 127.0.0.1: (process, URL)."""
    exe = shutil.which("ser2net") or "/usr/sbin/ser2net"
    if not os.path.exists(exe):
        fail("ser2net is missing (scripts/install-deps)")
    port = free_tcp_port()
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("%%YAML 1.1\n---\nconnection: &phone\n"
                "    accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                "    enable: on\n    options:\n      kickolduser: true\n"
                "    connector: serialdev,%s,38400e81,local\n" % (port, device))
    log = open(os.path.join(work, "ser2net.log"), "w")
    proc = subprocess.Popen([exe, "-n", "-u", "-c", config], cwd=work, stdout=log,
                            stderr=subprocess.STDOUT)
    end = time.monotonic() + 5
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                break
        time.sleep(0.02)
    else:
        proc.kill()
        fail("ser2net did not listen on port %d" % port)
    return proc, "rfc2217://127.0.0.1:%d" % port


def stop_ser2net(proc):
    proc.terminate()
    try:
        proc.wait(3)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_flash_case(case, args, work, keep_report):
    image = os.path.join(work, "image-%d.cla" % case["image"])
    make_image(image, case["image"])
    report_path = os.path.join(work, "report.json")
    dump_path = os.path.join(work, "flash.bin")
    if os.path.exists(dump_path):
        os.remove(dump_path)
    extra = ["--dump", dump_path]
    if case["program_ms"]:
        extra += ["--program-ms", str(case["program_ms"])]
    sim_proc, link = start_phonesim(case, args, work, report_path, extra)
    verify = case.get("verify", False)
    server = None
    try:
        port = link
        if case.get("rfc2217"):
            server, port = start_ser2net(work, link)
        cli = run_cli(case, args, work, ["flash", "--port", port, "--speed", str(case["speed"]),
                                         image] + (["--verify"] if verify else []))
    finally:
        if server is not None:
            stop_ser2net(server)
        sim_usage = stop(sim_proc)

    report = read_report(case, report_path, keep_report)
    if not same_start(image, dump_path, case["image"]):
        fail("%s: the simulated flash does not hold the image" % case["name"])
    if verify:
        # Every sector read back once, and found right: no sector written again.
        if ("Verify: the flash holds the software file" not in cli["output"] or
                "written again" in cli["output"]):
            fail("%s: the verify did not pass at once:\n%s" % (case["name"], cli["output"]))
        reads = sum(1 for s in report["sessions"] for c in s["commands"]
                    if c["opcode"] == 0xE6)
        if reads != -(-case["image"] // READ_BLOCK):
            fail("%s: %d reads for the verify, expected %d" % (case["name"], reads,
                                                                -(-case["image"] // READ_BLOCK)))

    fig = streaming_figures(report, case["pace"])
    if fig["baud"] != case["speed"]:
        fail("%s: the phone worked at %d baud, not %d" % (case["name"], fig["baud"],
                                                          case["speed"]))
    ideal = fig["wire_bytes"] * BITS_PER_BYTE / fig["baud"]
    result = {
        "case": case["name"],
        "whole": case.get("whole", False),
        "bytes": case["image"],
        "baud": fig["baud"],
        "pacing": ("paced" if case["pace"] else "unpaced") +
                  (", through ser2net" if case.get("rfc2217") else "") +
                  (", program %d ms" % case["program_ms"] if case["program_ms"] else "") +
                  (", verify" if verify else ""),
        "sectors": fig["sectors"],
        "retries": fig["retries"],
        "phase_s": fig["streaming_s"],
        # On an unpaced link the rate is only the label of the speed index: no wire time.
        "ideal_s": ideal if case["pace"] else None,
        "efficiency": ideal / fig["streaming_s"] if case["pace"] else None,
        "throughput_MBps": case["image"] / fig["streaming_s"] / 1e6,
        "turnaround_s": fig["turnaround_s"],
        # The rest of the time lost against the wire: the phone's programming and the
        # simulator's own timing.
        "other_loss_s": fig["streaming_s"] - ideal - fig["turnaround_s"] if case["pace"]
                        else None,
    }
    result.update(cpu_figures(cli, sim_usage))
    return result


def read_wire_bytes(length):
    """Bytes of a read of length bytes on the line, both ways: each block of READ_BLOCK bytes
    or less is one E6 command with its framing."""
    return length + READ_FRAMING * -(-length // READ_BLOCK)


def same_as_prefill(path, prefill, length):
    return os.path.getsize(path) == length and same_start(prefill, path, length)


def read_sessions(case, report, expected):
    """The sessions of the report that read, each checked for its rate and its reads' lengths:
    one for each run of dwl87-cli, in their order, expected giving the bytes each read."""
    sessions = [s for s in report["sessions"] if any(c["opcode"] == 0xE6 for c in s["commands"])]
    if len(sessions) != len(expected):
        fail("%s: %d sessions read, expected %d" % (case["name"], len(sessions), len(expected)))
    for s, length in zip(sessions, expected):
        if s["workingBaud"] != case["speed"]:
            fail("%s: the phone worked at %d baud, not %d" % (case["name"], s["workingBaud"],
                                                              case["speed"]))
        # E6 parameters: length then address, both big-endian.
        lengths = [int.from_bytes(bytes(c["params"][:4]), "big") for c in s["commands"]
                   if c["opcode"] == 0xE6]
        if sum(lengths) != length or len(lengths) != -(-length // READ_BLOCK):
            fail("%s: reads of %s bytes, expected %d in blocks of %d" %
                 (case["name"], lengths, length, READ_BLOCK))


def run_read_case(case, args, work, keep_report):
    """A read of a prefilled flash, timed as the wall time of the read less that of a 1-byte
    read of the same phone (the fixed cost: starting, boot, speed change, switch-off).

    The fixed cost is the shortest of three 1-byte reads, two before the read and one after:
    the first run after phonesim starts is now and then late by 20 - 110 ms, and a boot whose
    first 0xEB the PC flushes away waits 30 ms for the next one. What the read itself meets of
    that is not taken off: it counts against the read."""
    length = case["read"]
    prefill = os.path.join(work, "prefill-%x-%d.bin" % (PREFILL_SEED, length))
    make_prefill(prefill, PREFILL_SEED, length)
    report_path = os.path.join(work, "report.json")
    fixed_out = os.path.join(work, "read-fixed.bin")
    out = os.path.join(work, "read.bin")
    sim_proc, link = start_phonesim(case, args, work, report_path,
                                    ["--prefill", str(PREFILL_SEED)])
    speed = ["--port", link, "--speed", str(case["speed"])]

    def fixed_run():
        if os.path.exists(fixed_out):
            os.remove(fixed_out)
        run = run_cli(case, args, work, ["read", fixed_out, "--length", "1"] + speed)
        if not same_as_prefill(fixed_out, prefill, 1):
            fail("%s: the 1-byte read does not hold the flash's first byte" % case["name"])
        return run["wall_s"]

    try:
        fixed_walls = [fixed_run(), fixed_run()]
        if os.path.exists(out):
            os.remove(out)
        cli = run_cli(case, args, work, ["read", out] + speed +
                      ([] if case.get("chip") else ["--length", str(length)]))
        fixed_walls.append(fixed_run())
    finally:
        sim_usage = stop(sim_proc)

    report = read_report(case, report_path, keep_report)
    read_sessions(case, report, [1, 1, length, 1])
    if not same_as_prefill(out, prefill, length):
        fail("%s: the %d bytes read are not what the flash holds" % (case["name"], length))
    if "Read %d bytes to" % length not in cli["output"]:
        fail("%s: no 'Read %d bytes' line:\n%s" % (case["name"], length, cli["output"]))

    baud = case["speed"]
    wire_s = lambda n: read_wire_bytes(n) * BITS_PER_BYTE / baud
    # The 1-byte read's own exchange is no fixed cost: its wire time is taken off it. Unpaced,
    # the bytes have no wire time.
    fixed_s = min(fixed_walls) - (wire_s(1) if case["pace"] else 0.0)
    phase_s = cli["wall_s"] - fixed_s
    ideal = wire_s(length) if case["pace"] else None
    result = {
        "case": case["name"],
        "whole": False,
        "bytes": length,
        "baud": baud,
        "pacing": ("paced" if case["pace"] else "unpaced") +
                  (", through ser2net" if case.get("rfc2217") else "") + ", read",
        "sectors": 0,
        "retries": 0,
        "phase_s": phase_s,
        "fixed_s": fixed_s,
        "fixed_walls_s": fixed_walls,
        "ideal_s": ideal,
        "efficiency": ideal / phase_s if case["pace"] else None,
        "throughput_MBps": length / phase_s / 1e6,
        # Wall times alone do not tell the PC's part from the phone's.
        "turnaround_s": None,
        "other_loss_s": None,
    }
    result.update(cpu_figures(cli, sim_usage))
    return result


def run_parallel_case(case, args, work, keep_report):
    """case["ports"] phones flashed at once by one dwl87-cli; its CPU time includes its
    workers' (it waits for them), so the share per worker is that over the ports."""
    image = os.path.join(work, "image-%d.cla" % case["image"])
    make_image(image, case["image"])
    sims = []
    try:
        for n in range(1, case["ports"] + 1):
            report_path = os.path.join(work, "report%d.json" % n)
            dump_path = os.path.join(work, "flash%d.bin" % n)
            if os.path.exists(dump_path):
                os.remove(dump_path)
            proc, link = start_phonesim(case, args, work, report_path, ["--dump", dump_path],
                                        "ttyPHONE%d" % n)
            sims.append((proc, link, report_path, dump_path))
        ports = []
        for _, link, _, _ in sims:
            ports += ["--port", link]
        cli = run_cli(case, args, work,
                      ["flash", "--speed", str(case["speed"]), image] + ports)
    finally:
        usages = [stop(proc) for proc, _, _, _ in sims]
    sim_cpu = 0.0
    for (proc, link, report_path, dump_path), usage in zip(sims, usages):
        read_report(case, report_path, keep_report.replace(".json", "-%s.json" %
                                                           os.path.basename(link)))
        if not same_start(image, dump_path, case["image"]):
            fail("%s: the flash behind %s does not hold the image" % (case["name"], link))
        sim_cpu += usage.ru_utime + usage.ru_stime
    return {
        "case": case["name"],
        "whole": True,
        "bytes": case["image"] * case["ports"],
        "baud": case["speed"],
        "pacing": "paced, %d phones at once" % case["ports"],
        "sectors": None,
        "retries": None,
        "phase_s": cli["wall_s"],
        "ideal_s": None,
        "efficiency": None,
        "throughput_MBps": case["image"] * case["ports"] / cli["wall_s"] / 1e6,
        "turnaround_s": None,
        "other_loss_s": None,
        "wall_s": cli["wall_s"],
        "cpu_s": cli["cpu_s"],
        "cpu_share": cli["cpu_s"] / cli["wall_s"] / case["ports"],
        "peak_rss_bytes": cli["peak_rss_bytes"],
        "phonesim_cpu_share": sim_cpu / cli["wall_s"] / case["ports"],
    }


def run_case(case, args, work, keep_report):
    if "ports" in case:
        return run_parallel_case(case, args, work, keep_report)
    if "read" in case:
        return run_read_case(case, args, work, keep_report)
    return run_flash_case(case, args, work, keep_report)


def timed_s(run):
    """What a case is timed by: the streaming (or read) phase, or for a whole case the wall
    time of the whole dwl87-cli run (boot, speed change, sectors, switch-off)."""
    return run["wall_s"] if run["whole"] else run["phase_s"]


def median_run(runs):
    """The run with the median time, so that its figures belong together."""
    ordered = sorted(runs, key=timed_s)
    return ordered[len(ordered) // 2]


def size_text(n):
    return "%d MiB" % (n // MIB) if n % MIB == 0 else "%d KiB" % (n // KIB)


def opt(value, fmt):
    return "-" if value is None else fmt % value


def table(results):
    head = ["case", "bytes", "baud", "pacing", "phase s", "ideal wire s", "efficiency", "MB/s",
            "PC turnaround ms", "other loss ms", "wall s", "CPU s", "CPU share", "peak RSS MiB"]
    ms = lambda seconds: None if seconds is None else seconds * 1e3
    rows = []
    for r in results:
        rows.append([r["case"], size_text(r["bytes"]), str(r["baud"]), r["pacing"],
                     "%.3f" % r["phase_s"], opt(r["ideal_s"], "%.3f"),
                     opt(r["efficiency"], "%.4f"), "%.2f" % r["throughput_MBps"],
                     opt(ms(r["turnaround_s"]), "%.1f"), opt(ms(r["other_loss_s"]), "%.1f"),
                     "%.3f" % r["wall_s"],
                     "%.3f" % r["cpu_s"],
                     "%.4f" % r["cpu_share"], "%.1f" % (r["peak_rss_bytes"] / MIB)])
    return head, rows


def format_text_table(head, rows):
    widths = [max(len(x) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "  ".join(c.rjust(w) for c, w in zip(cells, widths))
    return "\n".join([line(head), line(["-" * w for w in widths])] + [line(r) for r in rows])


def format_md_table(head, rows):
    out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def figures(results):
    by = {r["case"]: r for r in results}
    out = []
    if "paced" in by:
        out.append(("efficiency_paced_115200", "%.4f" % by["paced"]["efficiency"]))
        out.append(("cpu_share_paced_115200", "%.4f" % by["paced"]["cpu_share"]))
    for rate in (220338, 302325):
        if "paced_%d" % rate in by:
            out.append(("efficiency_paced_%d" % rate,
                        "%.4f" % by["paced_%d" % rate]["efficiency"]))
    if "rfc2217_115200" in by:
        out.append(("efficiency_rfc2217_115200", "%.4f" % by["rfc2217_115200"]["efficiency"]))
    if "programming" in by:
        out.append(("cpu_share_programming_wait", "%.4f" % by["programming"]["cpu_share"]))
    if "unpaced" in by:
        out.append(("throughput_unpaced_MBps", "%.2f" % by["unpaced"]["throughput_MBps"]))
    if "memory" in by:
        m = by["memory"]
        out.append(("peak_rss_over_image_MiB",
                    "%.2f" % ((m["peak_rss_bytes"] - m["bytes"]) / MIB)))
    if "whole_115200" in by and "whole_302325" in by:
        out.append(("time_ratio_302325_vs_115200",
                    "%.4f" % (by["whole_302325"]["wall_s"] / by["whole_115200"]["wall_s"])))
    for rate in (115200, 302325):
        if "read_%d" % rate in by:
            out.append(("read_efficiency_%d" % rate, "%.4f" % by["read_%d" % rate]["efficiency"]))
    if "paced" in by and "verify_256k" in by:
        # The same image, chip and speed: flash --verify against flash, median wall times.
        out.append(("verify_overhead_ratio", "%.4f" % (by["verify_256k"]["wall_median_s"] /
                                                       by["paced"]["wall_median_s"])))
    if "paced" in by and "parallel4" in by:
        # Four downloads at once against one alone: the wire is the limit, not the cores.
        out.append(("parallel4_time_ratio", "%.4f" % (by["parallel4"]["wall_median_s"] /
                                                      by["paced"]["wall_median_s"])))
        out.append(("cpu_share_parallel4_worker", "%.4f" % by["parallel4"]["cpu_share"]))
    if "read_memory" in by:
        out.append(("read_peak_rss_MiB", "%.2f" % (by["read_memory"]["peak_rss_bytes"] / MIB)))
    return out


def machine():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {
        "cpu": model,
        "cores": os.cpu_count(),
        "kernel": platform.release(),
        "load": "%.2f %.2f %.2f" % os.getloadavg(),
    }


def record(results, info, args):
    """Writes the run into bench/RESULTS.md (between its markers) and draws bench/results.svg."""
    head, rows = table(results)
    block = [
        "<!-- latest-run:begin (written by bench/run --record) -->",
        "Run of %s on %s (%d cores), kernel %s; load average at the start %s; %d run(s) a "
        "case, the median shown." % (info["date"], info["cpu"], info["cores"], info["kernel"],
                                      info["load"], args.repeat),
        "",
        format_md_table(head, rows),
        "",
        "```",
    ] + ["%s: %s" % f for f in figures(results)] + [
        "```",
        "<!-- latest-run:end -->",
    ]
    path = os.path.join(HERE, "RESULTS.md")
    text = open(path).read() if os.path.exists(path) else "# Benchmark results\n\n"
    begin = text.find("<!-- latest-run:begin")
    end = text.find("<!-- latest-run:end -->")
    if begin >= 0 and end > begin:
        text = text[:begin] + "\n".join(block) + text[end + len("<!-- latest-run:end -->"):]
    else:
        text = text.rstrip("\n") + "\n\n" + "\n".join(block) + "\n"
    with open(path, "w") as f:
        f.write(text)
    subprocess.run([sys.executable, os.path.join(HERE, "plot.py"), args.results_json,
                    os.path.join(HERE, "results.svg")], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build directory with the programs")
    ap.add_argument("--rusage", required=True, help="the bench-rusage helper (bench/rusage.c)")
    ap.add_argument("--cases", default=",".join(c["name"] for c in CASES),
                    help="comma-separated subset of: " + ", ".join(c["name"] for c in CASES))
    ap.add_argument("--repeat", type=int, default=1, help="runs a case, the median is kept")
    ap.add_argument("--record", action="store_true",
                    help="write bench/RESULTS.md's latest run and bench/results.svg")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.rusage = os.path.abspath(args.rusage)
    wanted = args.cases.split(",")
    unknown = set(wanted) - {c["name"] for c in CASES}
    if unknown:
        fail("unknown case(s): " + ", ".join(sorted(unknown)))

    work = os.path.join(args.build, "bench-work")
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(HERE, "flash.txt"), work)
    shutil.copy(os.path.join(ROOT, "data", "dwl87.spm"), work)
    args.results_json = os.path.join(work, "results.json")

    info = machine()
    info["date"] = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    print("bench: %s, %d cores, kernel %s, load %s" % (info["cpu"], info["cores"],
                                                         info["kernel"], info["load"]))
    results = []
    for case in CASES:
        if case["name"] not in wanted:
            continue
        runs = []
        for i in range(args.repeat):
            print("bench: %s, run %d of %d ..." % (case["name"], i + 1, args.repeat), flush=True)
            keep = os.path.join(work, "report-%s-%d.json" % (case["name"], i + 1))
            runs.append(run_case(case, args, work, keep))
        results.append(median_run(runs))
        # The run kept is the median of its phase; its wall time need not be the median one.
        results[-1]["wall_median_s"] = statistics.median(r["wall_s"] for r in runs)
        if args.repeat > 1:
            spread = [timed_s(r) for r in runs]
            key = "wall_spread_s" if case.get("whole") else "phase_spread_s"
            results[-1][key] = [min(spread), statistics.median(spread), max(spread)]

    head, rows = table(results)
    print()
    print(format_text_table(head, rows))
    print()
    with open(args.results_json, "w") as f:
        json.dump({"machine": info, "repeat": args.repeat, "results": results}, f, indent=1)
    for name, value in figures(results):
        print("%s: %s" % (name, value))
    if args.record:
        record(results, info, args)


if __name__ == "__main__":
    main()
