#!/usr/bin/env python3
"""Turns protocol.json, the one description of what crosses the window's bridge, into the C++
headers the program builds with: shell/protocol.h (names and constants) and
shell/protocol_commands.h (each command's declaration and argument struct)."""

import argparse
import json
import pathlib
import re
import sys

ARG_TYPES = {"text": "shell::TextArg", "string": "std::string", "json": "nlohmann::ordered_json"}
THREADS = {"command": "shell::RunsOn::CommandThread", "window": "shell::RunsOn::WindowThread"}
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def snake(name):
    return re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower()


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def literal(text):
    return json.dumps(text, ensure_ascii=False)


def fail(message):
    sys.exit(f"gen_protocol.py: {message}")


def constants(protocol):
    lines = [
        "// Generated from src/shell/protocol.json by gen_protocol.py: edit that file, not this one.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace twinpane::protocol {",
        "",
        f"inline constexpr std::string_view HANDLER = {literal(protocol['handler'])};",
        f"inline constexpr int MAX_DEPTH = {int(protocol['maxDepth'])};",
        "",
    ]
    for key, name in protocol["message"]["fields"].items():
        lines.append(f"inline constexpr std::string_view MESSAGE_{snake(key).upper()} = {literal(name)};")
    lines.append("")
    texts = protocol["texts"]
    lines.append(f"inline constexpr std::uint64_t START_TEXT_ID = {int(texts['startId'])};")
    lines.append(f"inline constexpr std::size_t LONG_TEXT = {int(texts['longText'])};")
    for key, name in texts["fields"].items():
        lines.append(f"inline constexpr std::string_view TEXT_{snake(key).upper()} = {literal(name)};")
    lines.append("")
    for key, text in protocol["errors"].items():
        lines.append(f"inline constexpr std::string_view {snake(key).upper()}_MESSAGE = {literal(text)};")
    lines.append("")
    whitespace = protocol["whitespace"]
    if whitespace["default"] not in whitespace["choices"]:
        fail(f"the whitespace default {whitespace['default']!r} is not one of the choices")
    choices = ", ".join(literal(choice) for choice in whitespace["choices"])
    lines.append(
        f"inline constexpr std::array<std::string_view, {len(whitespace['choices'])}> WHITESPACE_CHOICES{{{choices}}};"
    )
    lines.append(f"inline constexpr std::string_view WHITESPACE_DEFAULT = {literal(whitespace['default'])};")
    lines.append("")
    event = protocol["event"]
    lines.append(f"inline constexpr std::string_view EVENT_DOM_TYPE = {literal(event['domEvent'])};")
    for key, name in event["fields"].items():
        lines.append(f"inline constexpr std::string_view EVENT_{snake(key).upper()} = {literal(name)};")
    lines.append("")
    sides = protocol["sides"]["names"]
    if len(sides) != 2:
        fail("sides must name exactly two panes")
    lines.append(f"inline constexpr std::string_view SIDE_SOURCE = {literal(sides[0])};")
    lines.append(f"inline constexpr std::string_view SIDE_OTHER = {literal(sides[1])};")
    lines += ["", "// The events the program sends the page, by name.", "namespace events {", ""]
    seen = set()
    for declared in event["events"]:
        name = declared["name"]
        if not IDENTIFIER.match(name) or name in seen:
            fail(f"event name {name!r} is not a fresh identifier")
        seen.add(name)
        lines.append(f"// {name}: {declared['data']}.")
        lines.append(f"inline constexpr std::string_view {name.upper()} = {literal(name)};")
    lines += ["", "}  // namespace events", "}  // namespace twinpane::protocol", ""]
    return "\n".join(lines)


def commands(protocol):
    lines = [
        "// Generated from src/shell/protocol.json by gen_protocol.py: edit that file, not this one.",
        "// Each command's declaration and argument struct; the program gives each its function.",
        "#pragma once",
        "",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <tuple>",
        "",
        "#include <nlohmann/json.hpp>",
        "",
        "#include \"shell/command_table.h\"",
        "",
        "namespace twinpane::protocol {",
        "",
    ]
    seen = set()
    for command in protocol["commands"]:
        name = command["name"]
        if not IDENTIFIER.match(name) or name in seen:
            fail(f"command name {name!r} is not a fresh identifier")
        seen.add(name)
        if command["thread"] not in THREADS:
            fail(f"command {name}: thread must be one of {sorted(THREADS)}")
        struct = camel(name)
        lines.append(f"// {name}: answers {command['answer']}.")
        lines.append(f"struct {struct} {{")
        lines.append(
            f"  static constexpr shell::CommandDecl DECL{{{literal(name)}, "
            f"{'true' if command['newestWins'] else 'false'}, {THREADS[command['thread']]}}};"
        )
        fields = []
        for arg in command["args"]:
            if not IDENTIFIER.match(arg["name"]) or arg["type"] not in ARG_TYPES:
                fail(f"command {name}: bad argument {arg}")
            member = snake(arg["name"])
            lines.append(f"  static constexpr std::string_view {member.upper()} = {literal(arg['name'])};")
            cpp_type = ARG_TYPES[arg["type"]]
            if arg.get("optional", False):
                cpp_type = f"std::optional<{cpp_type}>"
            lines.append(f"  {cpp_type} {member};")
            fields.append(f"shell::Field{{{member.upper()}, &{struct}::{member}}}")
        lines.append(f"  static constexpr auto fields() {{ return std::tuple{{{', '.join(fields)}}}; }}")
        lines.append("};")
        lines.append("")
    lines += ["}  // namespace twinpane::protocol", ""]
    return "\n".join(lines)


def write_if_changed(path, text):
    path = pathlib.Path(path)
    if path.exists() and path.read_text() == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--json", required=True)
    parser.add_argument("--out-dir", required=True)
    options = parser.parse_args()
    protocol = json.loads(pathlib.Path(options.json).read_text())
    out = pathlib.Path(options.out_dir)
    write_if_changed(out / "shell" / "protocol.h", constants(protocol))
    write_if_changed(out / "shell" / "protocol_commands.h", commands(protocol))


if __name__ == "__main__":
    main()
