#!/usr/bin/env python3
"""Times `twinpane-diff --folders` against `git diff --no-index --numstat --patience --no-renames`
on pairs of folders.

The pairs are made under bench/out/folders/ on the first run (never committed) and kept:
  - history: two trees of this repository far apart in its history (`git archive` of the
    commit two thirds of its history back, and of HEAD);
  - project: a generated project of about 4,000 source files in nested folders, with a few
    hundred files modified, added and removed;
  - 100k: a generated pair of 100,000 small files, 1% of them changed (half modified, a quarter
    added, a quarter removed).
Both tools run side by side in one hyperfine run per pair (median wall time, and the mean CPU
time, user and system, which a loaded machine moves less); the table also says how many paths
each printed, which must be the same. The machine is shared: read the ratio
before the absolute figures.

usage: bench/folder_bench.py [--tool build/twinpane-diff] [--only NAME] [--runs 10]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "bench" / "out" / "folders"

WORDS = ("value count index result buffer item node list map key data size offset line text "
         "token state error config handle parent child left right start end total width height "
         "name path file stream reader writer parser").split()
KEYWORDS = ["if", "for", "while", "return", "let", "const", "auto", "int"]
EXTENSIONS = [".c", ".h", ".cpp", ".py", ".js", ".rs", ".go", ".md", ".txt", ".json"]


def source_line(rng: random.Random) -> str:
    """One line of made-up code; braces and blank lines repeat as in real code."""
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


def source_text(rng: random.Random, lines: int) -> str:
    return "".join(source_line(rng) + "\n" for _ in range(lines))


def edited(rng: random.Random, text: str) -> str:
    """The text with a few lines replaced, inserted and deleted."""
    lines = text.splitlines(keepends=True)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(lines) + 1)
        kind = rng.random()
        if kind < 0.4 and at < len(lines):
            lines[at] = source_line(rng) + " // changed\n"
        elif kind < 0.7:
            lines[at:at] = [source_line(rng) + "\n" for _ in range(rng.randint(1, 5))]
        else:
            del lines[at:at + rng.randint(1, 5)]
    return "".join(lines)


def folder_names(rng: random.Random, count: int, depth: int) -> list:
    """`count` nested folder paths, up to `depth` levels."""
    folders = [""]
    while len(folders) < count:
        parent = rng.choice(folders)
        if parent.count("/") + 1 >= depth:
            continue
        name = f"{rng.choice(WORDS)}_{len(folders)}"
        folders.append(f"{parent}/{name}" if parent else name)
    return folders


def write(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def generate_pair(name: str, files: int, folders: int, depth: int, lines: tuple, changed: float,
                  seed: int) -> Path:
    """A pair of trees: `files` files of `lines` (min, max) lines each, `changed` of them
    modified, added or removed."""
    pair = OUT / name
    if (pair / "done").exists():
        return pair
    shutil.rmtree(pair, ignore_errors=True)
    rng = random.Random(seed)
    places = folder_names(rng, folders, depth)
    old, new = pair / "old", pair / "new"
    for i in range(files):
        folder = rng.choice(places)
        relative = f"{folder}/file_{i}{rng.choice(EXTENSIONS)}".lstrip("/")
        text = source_text(rng, rng.randint(*lines))
        if rng.random() >= changed:
            write(old / relative, text)
            write(new / relative, text)
            continue
        kind = rng.random()
        if kind < 0.5:
            write(old / relative, text)
            write(new / relative, edited(rng, text))
        elif kind < 0.75:
            write(new / relative, text)
        else:
            write(old / relative, text)
    (pair / "done").write_text("")
    return pair


def history_pair() -> Path:
    """This repository two thirds of its history back, and at HEAD, as `git archive` exports
    them."""
    pair = OUT / "history"
    git = ["git", "-C", str(ROOT)]
    history = subprocess.run(git + ["rev-list", "--abbrev-commit", "HEAD"], check=True,
                             capture_output=True, text=True).stdout.split()
    commits = [history[len(history) * 2 // 3], history[0]]
    if (pair / "done").exists() and (pair / "done").read_text().split() == commits:
        return pair
    shutil.rmtree(pair, ignore_errors=True)
    for side, commit in zip(("old", "new"), commits):
        target = pair / side
        target.mkdir(parents=True)
        with tempfile.TemporaryFile() as archive:
            subprocess.run(git + ["archive", commit], check=True, stdout=archive)
            archive.seek(0)
            with tarfile.open(fileobj=archive) as tar:
                tar.extractall(target, filter="data")
    (pair / "done").write_text(" ".join(commits) + "\n")
    return pair


def count_files(folder: Path) -> int:
    return sum(len(files) for _, _, files in os.walk(folder))


def printed_paths(command: list, cwd: Path) -> int:
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode not in (0, 1):
        sys.exit(f"{' '.join(command)} failed ({result.returncode}): {result.stderr}")
    return len(result.stdout.splitlines())


def timings(commands: list, cwd: Path, runs: int) -> list:
    """(median wall time, mean CPU time, user and system) of each command, in seconds."""
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run(["hyperfine", "--style", "none", "-N", "-i", "--warmup", "1", "--runs",
                        str(runs), "--export-json", report.name] + commands,
                       cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = json.load(open(report.name))["results"]
    return [(result["median"], result["user"] + result["system"]) for result in results]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=str(ROOT / "build" / "twinpane-diff"))
    parser.add_argument("--only", default="")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    pairs = [
        ("history", history_pair),
        ("project", lambda: generate_pair("project", 4000, 300, 6, (20, 400), 0.1, 4000)),
        ("100k", lambda: generate_pair("100k", 100_000, 3000, 5, (5, 60), 0.01, 100_000)),
    ]
    load = os.getloadavg()[0]
    print(f"load average at start: {load:.1f}; runs per pair: {args.runs}\n")
    print("| pair | files (old / new) | paths printed (twinpane / git) "
          "| twinpane-diff --folders | git diff --no-index | ratio | CPU twinpane / git |")
    print("|---|---|---|---|---|---|---|")
    for name, make in pairs:
        if args.only and args.only not in name:
            continue
        pair = make()
        ours = [args.tool, "--folders", "old", "new"]
        git = ["git", "diff", "--no-index", "--numstat", "--patience", "--no-renames", "old", "new"]
        ours_paths, git_paths = printed_paths(ours, pair), printed_paths(git, pair)
        (ours_time, ours_cpu), (git_time, git_cpu) = timings([" ".join(ours), " ".join(git)],
                                                             pair, args.runs)
        files = f"{count_files(pair / 'old'):,} / {count_files(pair / 'new'):,}"
        if name == "history":
            name += " " + " → ".join((pair / "done").read_text().split())
        print(f"| {name} | {files} | {ours_paths:,} / {git_paths:,} | {ours_time * 1000:.0f} ms "
              f"| {git_time * 1000:.0f} ms | {ours_time / git_time:.2f} "
              f"| {ours_cpu * 1000:.0f} ms / {git_cpu * 1000:.0f} ms |", flush=True)
    print(f"\nload average at end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
