#!/usr/bin/env python3
"""Turns the plain data files in langscope/data/ into one C++ source file.

The data files are what people review and edit; this script checks them
(duplicate keys, unknown language names, capital letters in extensions, rule
languages outside their extension's candidates) and writes sorted constant
arrays that the library searches with binary search. Nothing in the output
allocates or runs at start-up: every table is constant-initialized.

Usage: gen_tables.py DATA_DIR OUTPUT_CPP
"""

import os
import sys


class DataError(Exception):
    pass


def data_lines(path):
    """Yields (line number, line) for every line that is neither blank nor a comment."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            yield number, line


def read_languages(path):
    names = []
    for number, line in data_lines(path):
        if line != line.strip():
            raise DataError(f"{path}:{number}: stray white space around {line!r}")
        names.append(line)
    if len(set(names)) != len(names):
        raise DataError(f"{path}: a language is listed twice")
    return names


def read_keyed(path, min_fields):
    """Reads KEY<TAB>VALUE[<TAB>VALUE...] lines into an ordered list of (key, values)."""
    entries = []
    seen = set()
    for number, line in data_lines(path):
        fields = line.split("\t")
        if len(fields) < min_fields or any(not f for f in fields):
            raise DataError(f"{path}:{number}: malformed line {line!r}")
        key, values = fields[0], fields[1:]
        if key in seen:
            raise DataError(f"{path}:{number}: {key!r} is listed twice")
        if len(set(values)) != len(values):
            raise DataError(f"{path}:{number}: {key!r} names a language twice")
        seen.add(key)
        entries.append((key, values))
    return entries


def read_heuristics(path):
    """Reads the rule lists: [(extensions, [(languages, pattern or None)])].

    A pattern is ("match", regex), ("not", regex), ("all", [patterns]) or
    ("any", [patterns]).
    """
    groups = []
    # Stack of (depth, children list) for the pattern under construction.
    stack = []
    rule = None

    def finish_rule():
        if rule is None:
            return
        languages, roots = rule
        if len(roots) > 1:
            raise DataError(f"{path}: a rule for {languages} holds more than one top-level pattern")
        groups[-1][1].append((languages, roots[0] if roots else None))

    for number, line in data_lines(path):
        where = f"{path}:{number}"
        if not line.startswith("\t"):
            fields = line.split("\t")
            if fields[0] == "extensions" and len(fields) > 1:
                finish_rule()
                rule = None
                groups.append((fields[1:], []))
            elif fields[0] == "rule" and len(fields) > 1:
                if not groups:
                    raise DataError(f"{where}: a rule before any extensions line")
                finish_rule()
                rule = (fields[1:], [])
                stack = [(0, rule[1])]
            else:
                raise DataError(f"{where}: unknown line {line!r}")
            continue
        if rule is None:
            raise DataError(f"{where}: a pattern outside a rule")
        depth = len(line) - len(line.lstrip("\t"))
        body = line[depth:]
        while stack and stack[-1][0] >= depth:
            stack.pop()
        if not stack or stack[-1][0] != depth - 1:
            raise DataError(f"{where}: indentation does not follow a rule or an all/any line")
        parent = stack[-1][1]
        kind, _, regex = body.partition("\t")
        if kind in ("match", "not") and regex:
            parent.append((kind, regex))
        elif kind in ("all", "any") and not regex:
            children = []
            parent.append((kind, children))
            stack.append((depth, children))
        else:
            raise DataError(f"{where}: unknown pattern line {body!r}")
    finish_rule()

    def check_nonempty(pattern):
        if pattern[0] in ("all", "any"):
            if not pattern[1]:
                raise DataError(f"{path}: an empty '{pattern[0]}' group")
            for child in pattern[1]:
                check_nonempty(child)

    for extensions, rules in groups:
        if not rules:
            raise DataError(f"{path}: {extensions} have no rules")
        for _, pattern in rules:
            if pattern is not None:
                check_nonempty(pattern)
    return groups


def cpp_string(text):
    """A C++ string literal holding exactly the bytes of `text`.

    Every byte outside printable ASCII, and the quote, backslash and '?'
    (trigraph-like sequences), is written as a three-digit octal escape, which
    can never swallow a following digit.
    """
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if 0x20 <= byte < 0x7F and char not in '"\\?':
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


def utf8_sorted(keys):
    """Sorts by UTF-8 bytes, the order std::string_view comparison uses."""
    return sorted(keys, key=lambda k: k.encode("utf-8"))


def check_tables(languages, filenames, extensions, interpreters, heuristics):
    known = set(languages)

    def check_language(name, where):
        if name not in known:
            raise DataError(f"{where}: unknown language {name!r}")

    for name, (language,) in filenames:
        check_language(language, f"file name {name!r}")
    for key, candidates in extensions:
        if not key.startswith("."):
            raise DataError(f"extension {key!r} does not begin with a dot")
        if any("A" <= c <= "Z" for c in key):
            raise DataError(f"extension {key!r} holds a capital letter")
        for language in candidates:
            check_language(language, f"extension {key!r}")
    for key, candidates in interpreters:
        for language in candidates:
            check_language(language, f"interpreter {key!r}")

    candidates_of = dict(extensions)
    seen = set()
    for group_extensions, rules in heuristics:
        for extension in group_extensions:
            if extension in seen:
                raise DataError(f"extension {extension!r} has two rule lists")
            seen.add(extension)
            if extension not in candidates_of:
                raise DataError(f"rules for {extension!r}, which is no known extension")
            for rule_languages, _ in rules:
                for language in rule_languages:
                    check_language(language, f"a rule of {extension!r}")
                    if language not in candidates_of[extension]:
                        raise DataError(
                            f"a rule of {extension!r} names {language!r}, not one of its candidates"
                        )


class Emitter:
    def __init__(self, languages):
        self.language_index = {name: i for i, name in enumerate(languages)}
        self.names = []  # flat candidate lists, as LANGUAGE_NAMES indexes

    def candidate_list(self, names):
        """Appends a candidate list to the flat array; returns its C++ span expression."""
        first = len(self.names)
        self.names.extend(self.language_index[n] for n in names)
        return f"CandidateList{{CANDIDATE_NAMES + {first}, {len(names)}}}"


def generate(data_dir):
    languages = read_languages(os.path.join(data_dir, "languages.txt"))
    filenames = read_keyed(os.path.join(data_dir, "filenames.tsv"), 2)
    for number, (name, values) in enumerate(filenames):
        if len(values) != 1:
            raise DataError(f"file name {name!r} maps to more than one language")
    extensions = read_keyed(os.path.join(data_dir, "extensions.tsv"), 2)
    interpreters = read_keyed(os.path.join(data_dir, "interpreters.tsv"), 2)
    heuristics = read_heuristics(os.path.join(data_dir, "heuristics.txt"))
    check_tables(languages, filenames, extensions, interpreters, heuristics)

    emit = Emitter(languages)
    out = []
    w = out.append
    w("// Generated by langscope/tools/gen_tables.py from langscope/data/. Do not edit.")
    w('#include "detectors/extensions.h"')
    w('#include "detectors/heuristics.h"')
    w('#include "detectors/interpreters.h"')
    w('#include "langscope/langscope.h"')
    w("")
    w("namespace langscope {")
    w("namespace {")
    w("")
    w("constexpr std::string_view LANGUAGE_NAMES[] = {")
    for name in languages:
        w(f"    {cpp_string(name)},")
    w("};")
    w("")

    body = []
    b = body.append

    sorted_languages = utf8_sorted(languages)
    b("constexpr Language LANGUAGE_INFO_DATA[] = {")
    for name in sorted_languages:
        b(f"    {{LANGUAGE_NAMES[{emit.language_index[name]}]}},")
    b("};")
    b("")

    b("constexpr FileNameEntry FILENAMES_DATA[] = {")
    for name in utf8_sorted(n for n, _ in filenames):
        language = dict(filenames)[name][0]
        b(f"    {{{cpp_string(name)}, LANGUAGE_NAMES[{emit.language_index[language]}]}},")
    b("};")
    b("")

    extension_map = dict(extensions)
    b("constexpr ExtensionEntry EXTENSIONS_DATA[] = {")
    for key in utf8_sorted(extension_map):
        b(f"    {{{cpp_string(key)}, {emit.candidate_list(extension_map[key])}}},")
    b("};")
    b("")

    interpreter_map = dict(interpreters)
    b("constexpr InterpreterEntry INTERPRETERS_DATA[] = {")
    for key in utf8_sorted(interpreter_map):
        b(f"    {{{cpp_string(key)}, {emit.candidate_list(interpreter_map[key])}}},")
    b("};")
    b("")

    # Heuristics: the distinct expressions, then all patterns in one array
    # where the parts of each all/any group sit side by side, then the rules
    # of each shared rule list, then the extension index.
    expressions = []
    expression_index = {}
    patterns = []

    def new_slot():
        patterns.append(None)
        return len(patterns) - 1

    def fill_pattern(pattern, slot):
        kind, value = pattern
        if kind in ("match", "not"):
            if value not in expression_index:
                expression_index[value] = len(expressions)
                expressions.append(value)
            kind_name = "Positive" if kind == "match" else "Negative"
            patterns[slot] = f"{{PatternKind::{kind_name}, {expression_index[value]}, nullptr, 0}}"
            return
        first = len(patterns)
        for _ in value:
            new_slot()
        for offset, child in enumerate(value):
            fill_pattern(child, first + offset)
        kind_name = "AllOf" if kind == "all" else "AnyOf"
        patterns[slot] = f"{{PatternKind::{kind_name}, 0, PATTERNS + {first}, {len(value)}}}"

    def add_pattern(pattern):
        slot = new_slot()
        fill_pattern(pattern, slot)
        return slot

    rules = []
    group_rules = []
    for _, group in heuristics:
        first = len(rules)
        for rule_languages, pattern in group:
            pattern_ref = "nullptr" if pattern is None else f"PATTERNS + {add_pattern(pattern)}"
            rules.append(f"{{{pattern_ref}, {emit.candidate_list(rule_languages)}}}")
        group_rules.append((first, len(group)))

    w(f"constexpr std::string_view CANDIDATE_NAMES[] = {{")
    for index in emit.names:
        w(f"    LANGUAGE_NAMES[{index}],")
    w("};")
    w("")
    out.extend(body)

    w("constexpr std::string_view EXPRESSIONS_DATA[] = {")
    for expression in expressions:
        w(f"    {cpp_string(expression)},")
    w("};")
    w("")
    w("// Groups point at their parts inside this same array.")
    w(f"constexpr Pattern PATTERNS[{len(patterns)}] = {{")
    for pattern in patterns:
        w(f"    {pattern},")
    w("};")
    w("")
    w("constexpr Rule RULES[] = {")
    for rule in rules:
        w(f"    {rule},")
    w("};")
    w("")
    group_of = {}
    for (group_extensions, _), span in zip(heuristics, group_rules):
        for extension in group_extensions:
            group_of[extension] = span
    w("constexpr Disambiguation DISAMBIGUATIONS_DATA[] = {")
    for extension in utf8_sorted(group_of):
        first, count = group_of[extension]
        w(f"    {{{cpp_string(extension)}, std::span<const Rule>{{RULES + {first}, {count}}}}},")
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("constinit const std::span<const Language> LANGUAGE_INFO{LANGUAGE_INFO_DATA};")
    w("constinit const std::span<const FileNameEntry> FILENAMES{FILENAMES_DATA};")
    w("constinit const std::span<const ExtensionEntry> EXTENSIONS{EXTENSIONS_DATA};")
    w("constinit const std::span<const InterpreterEntry> INTERPRETERS{INTERPRETERS_DATA};")
    w("constinit const std::span<const Disambiguation> DISAMBIGUATIONS{DISAMBIGUATIONS_DATA};")
    w("constinit const std::span<const std::string_view> HEURISTIC_EXPRESSIONS{EXPRESSIONS_DATA};")
    w("")
    longest = max(len(k.encode("utf-8")) for k in extension_map)
    w(f"static_assert(MAX_EXTENSION_LENGTH == {longest}, \"update MAX_EXTENSION_LENGTH\");")
    w("")
    w("}  // namespace langscope")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        text = generate(argv[1])
    except DataError as error:
        sys.stderr.write(f"gen_tables: {error}\n")
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(argv[2])), exist_ok=True)
    # Rewrite only on change so that an unchanged table does not trigger a rebuild.
    try:
        with open(argv[2], encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
