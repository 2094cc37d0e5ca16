#!/usr/bin/env python3
"""Download benchmark: complete runs of dwl87-cli against phonesim over a pty.

Called by bench/run once the programs are built. Each case starts a phonesim process and a
dwl87-cli process, waits for dwl87-cli with wait4() (its CPU time and peak RSS), then stops
phonesim and reads its JSON report, whose sector records carry the times at which headers
arrived and answers were given: the streaming phase runs from the first header to the last
sector's answer. The simulated flash is dumped and compared with the image, so a benchmark of
a broken download fails instead of printing figures.
"""

import argparse
import datetime
import json
import os
import platform
import random
import shutil
import signal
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

CASES = [
    # name, image bytes, chip, link speed (dwl87-cli --speed), paced, programming ms per
    # sector; "whole": timed by the wall time of the whole dwl87-cli run, not its streaming
    {"name": "paced", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200, "pace": True,
     "program_ms": 0},
    {"name": "paced_220338", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 220338,
     "pace": True, "program_ms": 0},
    {"name": "paced_302325", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 302325,
     "pace": True, "program_ms": 0},
    {"name": "programming", "image": 256 * KIB, "ids": CHIP_2M_64K, "speed": 115200,
     "pace": True, "program_ms": 500},
    {"name": "unpaced", "image": 4 * MIB, "ids": CHIP_4M_64K, "speed": 115200, "pace": False,
     "program_ms": 0},
    {"name": "memory", "image": 16 * MIB, "ids": CHIP_16M_256K, "speed": 115200,
     "pace": False, "program_ms": 0},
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


def run_case(case, args, work):
    cli = os.path.join(args.build, "apps", "dwl87-cli", "dwl87-cli")
    sim = os.path.join(args.build, "tools", "phonesim", "phonesim")
    image = os.path.join(work, "image-%d.cla" % case["image"])
    make_image(image, case["image"])
    link = os.path.join(work, "ttyPHONE")
    report_path = os.path.join(work, "report.json")
    dump_path = os.path.join(work, "flash.bin")
    for p in (report_path, dump_path):
        if os.path.exists(p):
            os.remove(p)

    sim_cmd = [sim, "--link", link, "--spm", "dwl87.spm", "--flash-file", "flash.txt",
               "--ids", case["ids"], "--report", report_path, "--dump", dump_path]
    if case["pace"]:
        sim_cmd.append("--pace")
    if case["program_ms"]:
        sim_cmd += ["--program-ms", str(case["program_ms"])]
    sim_log = os.path.join(work, "phonesim.log")
    with open(sim_log, "w") as log:
        sim_proc = subprocess.Popen(sim_cmd, cwd=work, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_ready(sim_proc, sim_log)
        cli_log = os.path.join(work, "dwl87-cli.log")
        usage_path = os.path.join(work, "rusage.txt")
        with open(cli_log, "w") as log:
            status = subprocess.run([args.rusage, usage_path, cli, "flash", "--port", link,
                                     "--speed", str(case["speed"]), image], cwd=work, stdout=log,
                                    stderr=subprocess.STDOUT).returncode
    finally:
        sim_usage = stop(sim_proc)

    if status != 0:
        fail("%s: dwl87-cli exit %d:\n%s" % (case["name"], status, open(cli_log).read()))
    with open(usage_path) as f:
        wall, user, system, maxrss_kib, _ = f.read().split()
    wall, cpu, maxrss_kib = float(wall), float(user) + float(system), int(maxrss_kib)
    with open(report_path) as f:
        report = json.load(f)
    if report["violations"]:
        fail("%s: phonesim saw violations: %s" % (case["name"], report["violations"]))
    if not same_start(image, dump_path, case["image"]):
        fail("%s: the simulated flash does not hold the image" % case["name"])

    fig = streaming_figures(report, case["pace"])
    if fig["baud"] != case["speed"]:
        fail("%s: the phone worked at %d baud, not %d" % (case["name"], fig["baud"],
                                                          case["speed"]))
    ideal = fig["wire_bytes"] * BITS_PER_BYTE / fig["baud"]
    return {
        "case": case["name"],
        "whole": case.get("whole", False),
        "image_bytes": case["image"],
        "baud": fig["baud"],
        "pacing": ("paced" if case["pace"] else "unpaced") +
                  (", program %d ms" % case["program_ms"] if case["program_ms"] else ""),
        "sectors": fig["sectors"],
        "retries": fig["retries"],
        "streaming_s": fig["streaming_s"],
        # On an unpaced link the rate is only the label of the speed index: no wire time.
        "ideal_s": ideal if case["pace"] else None,
        "efficiency": ideal / fig["streaming_s"] if case["pace"] else None,
        "throughput_MBps": case["image"] / fig["streaming_s"] / 1e6,
        "turnaround_s": fig["turnaround_s"],
        # The rest of the time lost against the wire: the phone's programming and the
        # simulator's wake-ups, which come in whole milliseconds.
        "other_loss_s": fig["streaming_s"] - ideal - fig["turnaround_s"] if case["pace"]
                        else None,
        "wall_s": wall,
        "cpu_s": cpu,
        "cpu_share": cpu / wall,
        "peak_rss_bytes": maxrss_kib * KIB,
        "phonesim_cpu_share": (sim_usage.ru_utime + sim_usage.ru_stime) / wall,
    }


def timed_s(run):
    """What a case is timed by: the streaming phase, or for a whole case the wall time of the
    whole dwl87-cli run (boot, speed change, sectors, switch-off)."""
    return run["wall_s"] if run["whole"] else run["streaming_s"]


def median_run(runs):
    """The run with the median time, so that its figures belong together."""
    ordered = sorted(runs, key=timed_s)
    return ordered[len(ordered) // 2]


def size_text(n):
    return "%d MiB" % (n // MIB) if n % MIB == 0 else "%d KiB" % (n // KIB)


def opt(value, fmt):
    return "-" if value is None else fmt % value


def table(results):
    head = ["case", "image", "baud", "pacing", "streaming s", "ideal wire s", "efficiency",
            "MB/s", "PC turnaround ms", "other loss ms", "wall s", "CPU s", "CPU share", "peak RSS MiB"]
    rows = []
    for r in results:
        rows.append([r["case"], size_text(r["image_bytes"]), str(r["baud"]), r["pacing"],
                     "%.3f" % r["streaming_s"], opt(r["ideal_s"], "%.3f"),
                     opt(r["efficiency"], "%.4f"), "%.2f" % r["throughput_MBps"],
                     "%.1f" % (r["turnaround_s"] * 1e3),
                     opt(None if r["other_loss_s"] is None else r["other_loss_s"] * 1e3, "%.1f"),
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
    if "programming" in by:
        out.append(("cpu_share_programming_wait", "%.4f" % by["programming"]["cpu_share"]))
    if "unpaced" in by:
        out.append(("throughput_unpaced_MBps", "%.2f" % by["unpaced"]["throughput_MBps"]))
    if "memory" in by:
        m = by["memory"]
        out.append(("peak_rss_over_image_MiB",
                    "%.2f" % ((m["peak_rss_bytes"] - m["image_bytes"]) / MIB)))
    if "whole_115200" in by and "whole_302325" in by:
        out.append(("time_ratio_302325_vs_115200",
                    "%.4f" % (by["whole_302325"]["wall_s"] / by["whole_115200"]["wall_s"])))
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
            runs.append(run_case(case, args, work))
        results.append(median_run(runs))
        if args.repeat > 1:
            spread = [timed_s(r) for r in runs]
            key = "wall_spread_s" if case.get("whole") else "streaming_spread_s"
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
