#!/usr/bin/env python3
"""Turns every file under a folder into bytes inside the executable.

Writes one C++ source whose top-level assembly pulls each file in with .incbin (assembling is
fast even for megabytes of page scripts, where a brace list of numbers is slow to compile) and
a table of path, content type and bytes. The source carries a hash of every file's content and
is rewritten only when that changes, so an unchanged page costs no rebuild.
"""

import argparse
import hashlib
import os
import sys

CONTENT_TYPES = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".css": "text/css",
    ".json": "application/json",
    ".map": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".icns": "image/icns",
    ".webp": "image/webp",
    ".woff": "font/woff",
    ".woff2": "font/woff2",
    ".ttf": "font/ttf",
    ".wasm": "application/wasm",
    ".txt": "text/plain",
}


def content_type(name):
    return CONTENT_TYPES.get(os.path.splitext(name)[1].lower(), "application/octet-stream")


def collect(folder, only):
    files = []
    for directory, subdirectories, names in os.walk(folder):
        subdirectories.sort()
        for name in sorted(names):
            full = os.path.join(directory, name)
            relative = os.path.relpath(full, folder).replace(os.sep, "/")
            if only and relative not in only:
                continue
            files.append(("/" + relative, os.path.abspath(full)))
    return files


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate(folder, function, prefix, only):
    files = collect(folder, only)
    if not files:
        sys.exit(f"embed_files: no files under {folder}")
    digest = hashlib.sha256()
    for path, full in files:
        digest.update(path.encode())
        with open(full, "rb") as handle:
            digest.update(hashlib.sha256(handle.read()).digest())

    out = [f"// Generated from {folder} by embed_files.py; content {digest.hexdigest()}.",
           '#include "shell/embedded_file.h"', ""]
    for index, (_, full) in enumerate(files):
        symbol = f"{prefix}_{index}"
        # Inside a C++ string that holds an assembler string: escape for both.
        asm_path = full.replace("\\", "\\\\\\\\").replace('"', '\\\\\\"')
        out.append(f'__asm__(".section .rodata\\n.balign 16\\n{symbol}:\\n'
                   f'.incbin \\"{asm_path}\\"\\n.previous\\n");')
        out.append(f'extern "C" const unsigned char {symbol}[];')
    out += ["", "namespace twinpane::shell {", "namespace {", "",
            "const EmbeddedFile FILES[] = {"]
    for index, (path, full) in enumerate(files):
        size = os.path.getsize(full)
        out.append(f"    {{{cpp_string(path)}, {cpp_string(content_type(path))}, "
                   f"{{{prefix}_{index}, {size}}}}},")
    out += ["};", "", "}  // namespace", "",
            f"std::span<const EmbeddedFile> {function}() {{ return FILES; }}", "",
            "}  // namespace twinpane::shell", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--function", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--only", nargs="*", default=[], help="embed just these files")
    args = parser.parse_args()
    text = generate(args.dir, args.function, args.prefix, set(args.only))
    try:
        with open(args.out, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(args.out, "w", encoding="utf-8") as handle:
        handle.write(text)


if __name__ == "__main__":
    main()
