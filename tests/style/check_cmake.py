#!/usr/bin/env python3
"""The CMake files keep the layout they were written in; this catches what breaks it.

No formatter does it for us without rewriting the files into another layout, so this
checks the faults that show: a tab, blanks at a line's end, a carriage return, a missing
last newline, a line over 100 characters, a comment without a blank after its "#" (the
mark of a C formatter run over a CMake file), and a command indented otherwise than two
blanks per enclosing if/foreach/while/function/macro block. Each fault is named with its
file and line; the exit status is 1 when there is any.
"""
import pathlib
import re
import sys

WIDTH = 100
OPENERS = {"if", "foreach", "while", "function", "macro", "block"}
CLOSERS = {"endif", "endforeach", "endwhile", "endfunction", "endmacro", "endblock"}
MIDDLES = {"else", "elseif"}
COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")


def code_of(line, depth, quoted):
    """The line without comments and quoted text; the paren depth and quote state after it."""
    code = []
    i = 0
    while i < len(line):
        c = line[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "#":
            break
        else:
            code.append(c)
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
        i += 1
    return "".join(code), depth, quoted


def check(path, name):
    faults = []
    data = path.read_bytes()
    if data and not data.endswith(b"\n"):
        faults.append(f"{name}: no newline at the end")
    depth = 0  # open parentheses: inside a command's arguments
    quoted = False
    blocks = 0  # enclosing if/foreach/... blocks
    for number, raw in enumerate(data.decode("utf-8").split("\n"), start=1):
        where = f"{name}:{number}"
        if "\r" in raw:
            faults.append(f"{where}: carriage return")
        if "\t" in raw:
            faults.append(f"{where}: tab")
        if raw != raw.rstrip():
            faults.append(f"{where}: blanks at the end")
        if len(raw) > WIDTH:
            faults.append(f"{where}: longer than {WIDTH} characters")
        line = raw.rstrip()
        starts_command = depth == 0 and not quoted
        stripped = line.lstrip()
        if starts_command and stripped.startswith("#"):
            if not re.match(r"#($|[ !#\[])", stripped):
                faults.append(f"{where}: no blank after the comment's #")
        elif starts_command and stripped:
            match = COMMAND.match(stripped)
            command = match.group(1).lower() if match else ""
            level = blocks - (command in CLOSERS or command in MIDDLES)
            indent = len(line) - len(stripped)
            if indent != 2 * max(level, 0):
                faults.append(f"{where}: indented {indent}, the block asks for {2 * max(level, 0)}")
            if command in OPENERS:
                blocks += 1
            elif command in CLOSERS:
                blocks -= 1
        _, depth, quoted = code_of(line, depth, quoted)
    return faults


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    # Build trees (build/, build-asan/) and hidden folders hold CMake's own files.
    def ours(p):
        folders = p.relative_to(top).parts[:-1]
        return not any(f.startswith("build") or f.startswith(".") for f in folders)

    files = sorted(
        p
        for p in top.rglob("*")
        if (p.name == "CMakeLists.txt" or p.suffix == ".cmake") and p.is_file() and ours(p)
    )
    faults = [f for p in files for f in check(p, p.relative_to(top).as_posix())]
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults in the CMake files")
        return 1
    print(f"{len(files)} CMake files laid out as the house does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
