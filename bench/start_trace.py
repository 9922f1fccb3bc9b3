#!/usr/bin/env python3
"""Where the window's start-up time goes: runs the program with TWINPANE_TRACE=1 on no files, a
200-line pair and a 10,000-line pair (and with --million a 1,000,000-line pair), round after round, closes it once the page has painted, and
prints a Markdown table of each milestone's median time since the process started, and in
brackets the median of the step from the milestone above.

Usage (it needs a display; xvfb-run gives it one):
    xvfb-run -a -s "-screen 0 1280x800x24" bench/start_trace.py build/twinpane [rounds] [--million]
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

LAST = "first paint"
# A start that takes longer than this is broken, not slow.
LIMIT_SECONDS = 120


def write_pair(folder, lines):
    """As bench/large_pair.h writes them (numbered lines): one word changed every 100 lines."""
    source = folder / f"source-{lines}.py"
    other = folder / f"other-{lines}.py"
    with open(source, "w") as a, open(other, "w") as b:
        for i in range(lines):
            rest = f"(total, {i})\n"
            a.write("total = step" + rest)
            b.write("total = " + ("stage" if i % 100 == 50 else "step") + rest)
    return [str(source), str(other)]


def traced_start(program, files, config):
    """One start: the milestones' times in ms, by name."""
    environment = dict(os.environ, TWINPANE_TRACE="1", XDG_CONFIG_HOME=config)
    process = subprocess.Popen(
        [program, *files],
        env=environment,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    # The whole session: the web view's processes go with the program.
    def end():
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    timer = threading.Timer(LIMIT_SECONDS, end)
    timer.start()
    times = {}
    try:
        for line in process.stderr:
            if line.startswith("trace: "):
                at, milestone = line[len("trace: ") :].rstrip("\n").split(" ", 1)
                times[milestone] = float(at)
                if milestone == LAST:
                    break
    finally:
        timer.cancel()
        end()
        process.wait()
    if LAST not in times:
        sys.exit(f"no {LAST!r} line from {program} {' '.join(files)}")
    return times


def main():
    if len([a for a in sys.argv[1:] if a != "--million"]) < 1:
        sys.exit(__doc__)
    arguments = [a for a in sys.argv[1:] if a != "--million"]
    program = arguments[0]
    rounds = int(arguments[1]) if len(arguments) > 1 else 5
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        config = str(folder / "config")
        cases = {
            "no files": [],
            "200-line pair": write_pair(folder, 200),
            "10k-line pair": write_pair(folder, 10000),
        }
        if "--million" in sys.argv:
            cases["1M-line pair"] = write_pair(folder, 1000000)
        runs = {name: [] for name in cases}
        milestones = []
        loads = [os.getloadavg()[0]]
        for _ in range(rounds):
            for name, files in cases.items():
                times = traced_start(program, files, config)
                runs[name].append(times)
                milestones += [m for m in times if m not in milestones]
            loads.append(os.getloadavg()[0])

    print(f"{rounds} rounds; load average {min(loads):.1f} to {max(loads):.1f}\n")
    print("| milestone (ms since the process started) | " + " | ".join(cases) + " |")
    print("|---|" + "---:|" * len(cases))
    for index, milestone in enumerate(milestones):
        cells = []
        for name in cases:
            values = [times[milestone] for times in runs[name] if milestone in times]
            cell = f"{statistics.median(values):.0f}" if values else "-"
            if index > 0 and values:
                # The median of the step itself, each run's own, not the difference of medians.
                before = milestones[index - 1]
                steps = [t[milestone] - t[before] for t in runs[name] if milestone in t and before in t]
                cell += f" (+{statistics.median(steps):.0f})"
            cells.append(cell)
        print(f"| {milestone} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
