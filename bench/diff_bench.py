#!/usr/bin/env python3
"""Times twinpane-diff against `git diff --no-index --patience` on generated file pairs.

Generates source-like file pairs under bench/out/ (1k to 1M lines with 0.1 %, 1 % and 10 % of
lines edited, plus the awkward shapes: all lines different, one side empty, one repeated line
with a few changes, CRLF against LF, lone carriage returns, one 10 MB line with a small change),
runs both tools side by side with hyperfine (median wall time), measures peak memory with
/usr/bin/time, counts the lines each tool marks changed, and prints a Markdown table. The machine
is shared, so the large pairs get fewer runs (--runs-scale lowers them further).

With --whitespace it times the whitespace choices instead: `--whitespace=eol` and `=all` on
five pairs, side by side with the exact choice and with git given the matching flag
(--ignore-space-at-eol, -w), in --rounds rounds (medians of the rounds' medians), and checks on
every pair plus a re-indented one that the lines tinted under each choice exceed git's changed
lines with the matching flag by at most 5 % (exit status 1 when not).

usage: bench/diff_bench.py [--tool build/twinpane-diff] [--only NAME-SUBSTRING]
                           [--runs-scale 0.5] [--whitespace [--rounds 3]]
"""

import argparse
import json
import math
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out"

WORDS = ("value count index result buffer item node list map key data size offset line text "
         "token state error config handle parent child left right start end total width height "
         "name path file stream reader writer parser").split()
KEYWORDS = ["if", "for", "while", "return", "let", "const", "auto", "int"]


def source_line(rng: random.Random) -> str:
    """One line of made-up C-like code; braces and blank lines repeat as in real code."""
    r = rng.random()
    indent = "    " * rng.randint(0, 3)
    if r < 0.08:
        return ""
    if r < 0.16:
        return indent + "}"
    a, b, c = rng.choice(WORDS), rng.choice(WORDS), rng.choice(WORDS)
    n = rng.randint(0, 9999)
    if r < 0.35:
        return f"{indent}{rng.choice(KEYWORDS)} ({a}_{n} < {b}.{c}) {{"
    if r < 0.6:
        return f"{indent}{a}_{b} = {c}({n}, {a}.{b});"
    if r < 0.8:
        return f"{indent}// {a} {b} {c} {n}"
    return f"{indent}return {a}[{n}] + {b}_{c};"


def edit_lines(lines, fraction, rng):
    """Edits about `fraction` of the lines: mostly changed words, some lines added or removed."""
    out = []
    for line in lines:
        if rng.random() >= fraction:
            out.append(line)
            continue
        r = rng.random()
        if r < 0.6:
            out.append(line + f" {rng.choice(WORDS)}" if line else f"// {rng.choice(WORDS)}")
        elif r < 0.8:
            out.append(line)
            out.append(source_line(rng))
        # else: the line is deleted
    return out


def write(path: Path, lines, newline="\n"):
    path.write_text(newline.join(lines) + newline if lines else "", encoding="utf-8", newline="")


def generate():
    OUT.mkdir(parents=True, exist_ok=True)
    pairs = []
    rng = random.Random(42)
    base = [source_line(rng) for _ in range(1_000_000)]
    for count, label in ((1_000, "1k"), (10_000, "10k"), (100_000, "100k"), (1_000_000, "1M")):
        old = base[:count]
        for fraction, flabel in ((0.001, "0.1%"), (0.01, "1%"), (0.1, "10%")):
            name = f"{label} lines, {flabel} edited"
            stem = f"{label}-{flabel.rstrip('%')}"
            old_path, new_path = OUT / f"{stem}-old.c", OUT / f"{stem}-new.c"
            if not new_path.exists():
                write(old_path, old)
                write(new_path, edit_lines(old, fraction, random.Random(count + int(fraction * 1000))))
            pairs.append((name, old_path, new_path, count))

    def pair(name, stem, make_old, make_new, count):
        old_path, new_path = OUT / f"{stem}-old.c", OUT / f"{stem}-new.c"
        if not new_path.exists():
            make_old(old_path)
            make_new(new_path)
        pairs.append((name, old_path, new_path, count))

    other_rng = random.Random(7)
    other = [source_line(other_rng) + " /* other */" for _ in range(100_000)]
    pair("100k lines, all different", "alldiff",
         lambda p: write(p, base[:100_000]), lambda p: write(p, other), 100_000)
    pair("100k lines against an empty file", "empty",
         lambda p: write(p, base[:100_000]), lambda p: write(p, []), 100_000)
    same = ["    x = x + 1;"] * 100_000
    changed = list(same)
    for i in range(0, 100_000, 10_000):
        changed[i + 5_000] = "    x = x + 2;"
    pair("100k identical lines, 10 changed", "identical",
         lambda p: write(p, same), lambda p: write(p, changed), 100_000)
    pair("100k lines, CRLF against LF", "crlf",
         lambda p: write(p, base[:100_000], "\r\n"), lambda p: write(p, base[:100_000]), 100_000)
    pair("1M lines, CRLF against LF", "crlf-1M",
         lambda p: write(p, base, "\r\n"), lambda p: write(p, base), 1_000_000)
    # The same 40k lines (about 1.3 MB) with 1 % edited, once with lone carriage returns and once
    # with line feeds: splitting must cost the same whatever the line ends.
    edited_40k = edit_lines(base[:40_000], 0.01, random.Random(40))
    pair("40k lines, 1% edited, lone CR", "lonecr-1",
         lambda p: write(p, base[:40_000], "\r"), lambda p: write(p, edited_40k, "\r"), 40_000)
    pair("40k lines, 1% edited, LF", "lf-1",
         lambda p: write(p, base[:40_000]), lambda p: write(p, edited_40k), 40_000)
    long_line = " ".join(base[:400_000])[:10_000_000]
    middle = len(long_line) // 2
    pair("one 10 MB line, one word changed", "longline",
         lambda p: write(p, [long_line]),
         lambda p: write(p, [long_line[:middle] + " changed " + long_line[middle:]]), 1)
    return pairs


def runs_for(count, scale=1.0):
    runs = 10 if count <= 10_000 else (5 if count <= 100_000 else 3)
    return max(2, math.ceil(runs * scale))


def median_seconds(commands, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(["hyperfine", "-N", "-i", "--warmup", "1", "--runs", str(runs),
                        "--export-json", report.name, *commands],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = json.load(open(report.name))["results"]
    return [r["median"] for r in results]


def peak_mib(command):
    with tempfile.NamedTemporaryFile() as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(Path(report.name).read_text().split()[-1]) / 1024


def our_answer(tool, old, new):
    """Lines marked on both sides, whether the line phase was slow, and the tool's notes."""
    run = subprocess.run([tool, "--notes", old, new], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if run.returncode == 2:
        # A build from before the tool took --notes: the answer alone, the notes unknown.
        run = subprocess.run([tool, old, new], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             check=True)
    answer = json.loads(run.stdout)
    tinted = sum(len({s["line_number"] for s in answer[side]})
                 for side in ("source_segments", "other_segments"))
    notes = run.stderr.decode()
    fallback = None if "line deadline passed" not in notes else "line deadline passed: yes" in notes
    if fallback and "work allowance used" in notes:
        fallback = "work"
    return tinted, answer["timed_out"], fallback, note_count(notes, "word budget"), \
        note_count(notes, "too large for words")


def note_count(notes, name):
    """The number after `name: ` in the tool's notes, 0 when the tool does not say."""
    if name + ":" not in notes:
        return 0
    return int(notes.split(name + ":", 1)[1].split(";", 1)[0])


def git_changed(old, new, *flags):
    """Lines git --patience reports deleted plus added."""
    out = subprocess.run(["git", "diff", "--no-index", "--patience", "--numstat", *flags, old, new],
                         stdout=subprocess.PIPE).stdout.decode().split()
    return int(out[0]) + int(out[1]) if len(out) >= 2 and out[0] != "-" else 0


def line_count(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")
    return lines + (1 if data and data[-1:] not in (b"\n", b"\r") else 0)


# The whitespace choices, each with git's flag for the same rule.
CHOICES = (("eol", "--ignore-space-at-eol"), ("all", "-w"))
# The pairs the whitespace choices are timed on, by file stem.
WHITESPACE_TIMED = ("10k-10", "100k-1", "100k-10", "1M-1", "crlf-1M")
TINT_MARGIN = 1.05


def reindented_pair():
    """100k lines of which a tenth are re-indented (tabs for spaces, two spaces for four) and a
    twentieth gain trailing spaces, with 1% of the lines also edited."""
    old_path, new_path = OUT / "reindent-old.c", OUT / "reindent-new.c"
    if not new_path.exists():
        rng = random.Random(21)
        base_rng = random.Random(42)
        old = [source_line(base_rng) for _ in range(100_000)]
        new = []
        for line in edit_lines(old, 0.01, random.Random(22)):
            r = rng.random()
            if r < 0.05:
                line = line.replace("    ", "\t")
            elif r < 0.1:
                line = line.replace("    ", "  ")
            elif r < 0.15:
                line = line + "   "
            new.append(line)
        write(old_path, old)
        write(new_path, new)
    return ("100k lines, a tenth re-indented", old_path, new_path, 100_000)


def tinted_lines(tool, old, new, choice):
    answer = json.loads(subprocess.run([tool, f"--whitespace={choice}", old, new],
                                       stdout=subprocess.PIPE, check=True).stdout)
    return sum(len({s["line_number"] for s in answer[side]})
               for side in ("source_segments", "other_segments")), answer["simplified"]


def whitespace_tables(tool, pairs, runs_scale, rounds):
    timed = [p for p in pairs if Path(p[1]).name.removesuffix("-old.c") in WHITESPACE_TIMED]
    print("| Pair | choice | twinpane-diff exact | twinpane-diff with the choice | x exact | "
          "git --patience with the flag | x git |")
    print("|---|---|---|---|---|---|---|")
    for name, old, new, count in timed:
        commands = [f"{tool} {old} {new}"]
        for choice, flag in CHOICES:
            commands.append(f"{tool} --whitespace={choice} {old} {new}")
            commands.append(f"git diff --no-index --patience --no-color {flag} {old} {new}")
        # Each round times the five commands one after another; on a shared machine the load
        # moves between rounds, so each command's figure is the median of its round medians.
        by_round = [median_seconds(commands, runs_for(count, runs_scale)) for _ in range(rounds)]
        times = [statistics.median(column) for column in zip(*by_round)]
        exact = times[0]
        for i, (choice, flag) in enumerate(CHOICES):
            ours, git = times[1 + 2 * i], times[2 + 2 * i]
            print(f"| {name} | {choice} | {exact * 1000:.0f} ms | {ours * 1000:.0f} ms | "
                  f"{ours / exact:.2f} | {git * 1000:.0f} ms ({flag}) | {ours / git:.2f} |",
                  flush=True)
    print()
    print("| Pair | choice | lines tinted | git changed lines (flag) | tinted / git | simplified | "
          "check |")
    print("|---|---|---|---|---|---|---|")
    failed = 0
    for name, old, new, _ in pairs + [reindented_pair()]:
        if "lone CR" in name:
            continue  # git reads lone carriage returns as one line: its count says nothing
        for choice, flag in CHOICES:
            tinted, simplified = tinted_lines(tool, str(old), str(new), choice)
            changed = git_changed(str(old), str(new), flag)
            ok = tinted <= changed * TINT_MARGIN
            failed += not ok
            ratio = "-" if changed == 0 else f"{tinted / changed:.3f}"
            print(f"| {name} | {choice} | {tinted} | {changed} ({flag}) | {ratio} | "
                  f"{'yes' if simplified else 'no'} | {'ok' if ok else 'OVER 5%'} |", flush=True)
    print()
    print(f"Tint check: {'every pair within 5% of git' if failed == 0 else f'{failed} over'}")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default=str(ROOT / "build" / "twinpane-diff"))
    parser.add_argument("--only", default="")
    parser.add_argument("--runs-scale", type=float, default=1.0)
    parser.add_argument("--whitespace", action="store_true")
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()

    pairs = [p for p in generate() if args.only in p[0]]
    if args.whitespace:
        print(f"Machine: {platform.processor() or platform.machine()}, {os.cpu_count()} cores "
              f"(shared), {platform.system()} {platform.release()}; "
              f"date {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
              f"load average {os.getloadavg()[0]:.1f}")
        print()
        return whitespace_tables(args.tool, pairs, args.runs_scale, args.rounds)
    # What the process takes with nothing to compare (its code, libraries and heap set-up): the
    # part of its peak that does not grow with the files.
    with tempfile.TemporaryDirectory() as empty:
        nothing = Path(empty) / "nothing"
        nothing.write_bytes(b"")
        floor_mib = peak_mib([args.tool, str(nothing), str(nothing)])
    print(f"Machine: {platform.processor() or platform.machine()}, {os.cpu_count()} cores "
          f"(shared), {platform.system()} {platform.release()}; "
          f"date {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; "
          f"load average {os.getloadavg()[0]:.1f}; the process on two empty files peaks at "
          f"{floor_mib:.1f} MiB")
    print()
    print("| Pair | Size (both files) | twinpane-diff | git --patience | ratio | "
          "peak memory twinpane-diff (x size) | above the floor (x size) | peak memory git | "
          "lines tinted | git changed lines | tinted / git | timed_out | fallback |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, old, new, count in pairs:
        size_mib = (old.stat().st_size + new.stat().st_size) / 2**20
        ours = [args.tool, str(old), str(new)]
        git = ["git", "diff", "--no-index", "--patience", "--no-color", str(old), str(new)]
        ours_s, git_s = median_seconds([" ".join(ours), " ".join(git)],
                                       runs_for(count, args.runs_scale))
        ours_mem, git_mem = peak_mib(ours), peak_mib(git)
        tinted, slow, fallback, past_budget, too_large = our_answer(args.tool, str(old), str(new))
        changed = git_changed(str(old), str(new))
        all_lines = line_count(old) + line_count(new)
        if changed == 0:
            tint_ratio = "-" if tinted == 0 else "inf"
        else:
            tint_ratio = f"{tinted / changed:.3f}" + (" (all lines)" if changed >= all_lines else "")
        fallback_text = ("?" if fallback is None else
                         "yes (work allowance)" if fallback == "work" else
                         "yes" if fallback else "no")
        if past_budget:
            fallback_text += f", {past_budget} blocks past the word budget"
        if too_large:
            fallback_text += f", {too_large} block{'s' if too_large > 1 else ''} too large for words"
        print(f"| {name} | {size_mib:.1f} MiB | {ours_s * 1000:.0f} ms | {git_s * 1000:.0f} ms | "
              f"{ours_s / git_s:.2f} | {ours_mem:.0f} MiB ({ours_mem / max(size_mib, 0.01):.1f}x) | "
              f"{(ours_mem - floor_mib) / max(size_mib, 0.01):.1f}x | {git_mem:.0f} MiB | {tinted} | {changed} | {tint_ratio} | "
              f"{'yes' if slow else 'no'} | {fallback_text} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
