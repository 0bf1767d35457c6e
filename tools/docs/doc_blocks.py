#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs the code blocks of the README and the guides in docs/.

The source tree is copied into WORK/src and every block marked runnable runs
there, guide after guide (Getting started first: it makes the build and the
installed package the later blocks use). Each block is preceded by a marker:

  <!-- test: run -->                        run as shown
  <!-- test: run reduced: A => B; C => D --> run with these text replacements
  <!-- test: excerpt PATH -->               every line is in the file PATH, in order
  <!-- test: skip: REASON -->               not run here

sh blocks run in bash -e -o pipefail, c and cpp blocks are compiled against
the installed package (build/install) and run, python blocks run with
/usr/bin/python3 and the package of build/release/python, matlab and octave
blocks in octave-cli. Blocks marked text (outputs, formats) need no marker.
Fails when a block fails, has no marker or a stale one, when anything is
written into the copied source tree outside build/ and out/, when a path of
the tree named in a guide's text does not exist, or when a build option of
CMakeLists.txt is missing from Getting started's table.

  doc_blocks.py --source SRC --work WORK [--only NAME...] [--list] [--keep]
"""
import argparse
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

# The guides in the order a reader meets them; any other guide runs after.
ORDER = ["getting-started.md", "README.md", "c-api.md", "matlab.md", "python.md",
         "cli.md", "closed-loop.md", "fmi.md", "platforms.md", "reliability.md",
         "comparison.md", "performance.md", "architecture.md", "contributing.md"]
UNMARKED = {"text", "console", "output", "json"}
LANGS = {"sh", "bash", "c", "cpp", "c++", "python", "matlab", "octave", "cmake"}
MARKER = re.compile(r"^\s*<!--\s*test:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)")
BLOCK_TIMEOUT = 1800
# A path of the tree in the text (`solver/driver.cpp`) must exist; programs
# are named with their build folder (`build/release/...`), which is not checked.
TOP = ("include", "platform", "model", "linalg", "solver", "closed_loop", "tools", "interface",
       "examples", "fixtures", "tests", "bench", "fuzz", "cmake", "scripts", "docs")
PATH_SPAN = re.compile(r"`((?:%s)/[^`\s]*)" % "|".join(TOP))


class Block:
    def __init__(self, guide, line, lang, text, marker):
        self.guide, self.line, self.lang, self.text, self.marker = guide, line, lang, text, marker

    def where(self):
        return f"{self.guide}:{self.line}"


def parse(path, name):
    """The fenced blocks of a Markdown file, each with the marker before it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, i, previous = [], 0, ""
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                previous = lines[i]
            i += 1
            continue
        indent, fence, lang = len(m.group(1)), m.group(2), m.group(3).lower()
        start, body, i = i + 1, [], i + 1
        while i < len(lines) and not (lines[i].strip().startswith(fence[0] * len(fence))
                                      and lines[i].strip().strip(fence[0]) == ""):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        i += 1
        marker = MARKER.match(previous)
        blocks.append(Block(name, start, lang, "\n".join(body) + "\n",
                            marker.group(1) if marker else None))
        previous = ""
    return blocks


def stale_paths(path, name, source):
    """Paths of the tree named in code spans outside code blocks that do not exist."""
    out, in_block = [], False
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        if FENCE.match(line):
            in_block = not in_block
            continue
        if in_block:
            continue
        for m in PATH_SPAN.finditer(line):
            p = m.group(1).rstrip(".,;:)")
            if any(c in p for c in "*<>[]{}$|") or "NAME" in p:
                continue
            if not os.path.exists(os.path.join(source, p)):
                out.append(f"{name}:{n}: `{p}` does not exist (a program? name it with its build folder)")
    return out


def unnamed_options(source):
    """Build options of the top-level CMakeLists.txt that Getting started does not name."""
    cmake = open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8").read()
    guide = open(os.path.join(source, "docs", "getting-started.md"), encoding="utf-8").read()
    return [f"getting-started.md: the build option {o} of CMakeLists.txt is not in the options table"
            for o in re.findall(r"^\s*option\((QUOLEX3_\w+)", cmake, re.M) if f"`{o}`" not in guide]


def guides(source):
    names = [n for n in sorted(os.listdir(os.path.join(source, "docs"))) if n.endswith(".md")]
    ordered = [n for n in ORDER if n in names or n == "README.md"]
    ordered += [n for n in names if n not in ORDER]
    return [(n, os.path.join(source, n) if n == "README.md" else os.path.join(source, "docs", n))
            for n in ordered]


def source_files(source):
    """The files of the source tree: git's tracked and untracked, ignored ones aside."""
    try:
        out = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], check=True, capture_output=True).stdout
        files = [f for f in out.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for root, dirs, names in os.walk(source):
            rel = os.path.relpath(root, source)
            dirs[:] = [d for d in dirs if not (rel == "." and d in ("build", "out", ".git"))]
            files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return [f for f in files if os.path.isfile(os.path.join(source, f))]


def digest_tree(root):
    """Hash of every file outside build/ and out/ (and .git)."""
    state = {}
    for top, dirs, names in os.walk(root):
        rel = os.path.relpath(top, root)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", "out", ".git")]
        for n in names:
            p = os.path.join(top, n)
            if os.path.islink(p) or not os.path.isfile(p):
                state[os.path.normpath(os.path.join(rel, n))] = "link"
                continue
            with open(p, "rb") as f:
                state[os.path.normpath(os.path.join(rel, n))] = hashlib.sha1(f.read()).hexdigest()
    return state


def reduce(block, replacements):
    text = block.text
    for pair in replacements.split(";"):
        if "=>" not in pair:
            raise ValueError(f"reduced: '{pair.strip()}' is not OLD => NEW")
        old, new = (s.strip() for s in pair.split("=>", 1))
        if old not in text:
            raise ValueError(f"reduced: '{old}' is not in the block")
        text = text.replace(old, new)
    return text


def excerpt(block, src):
    path = os.path.join(src, block.marker.split(None, 1)[1].strip())
    if not os.path.isfile(path):
        return f"excerpt: no file {os.path.relpath(path, src)}"
    # Lines compared without their indentation: an excerpt may dedent a body.
    have = [l.strip() for l in open(path, encoding="utf-8").read().split("\n")]
    at = 0
    for line in (l.strip() for l in block.text.split("\n")):
        if not line.strip():
            continue
        while at < len(have) and have[at] != line:
            at += 1
        if at == len(have):
            return f"excerpt: line not in {os.path.relpath(path, src)} (or out of order): {line}"
        at += 1
    return None


def commands(block, text, work, src):
    """The command lines that run a block: written to a file under work."""
    os.makedirs(os.path.join(work, "blocks"), exist_ok=True)
    stem = os.path.join(work, "blocks", f"{block.guide[:-3]}_{block.line}")
    ext = {"sh": ".sh", "bash": ".sh", "c": ".c", "cpp": ".cpp", "c++": ".cpp",
           "python": ".py", "matlab": ".m", "octave": ".m"}[block.lang]
    # Octave runs a script file by its name: no dash, not starting with a digit.
    if ext == ".m":
        stem = os.path.join(work, "blocks", "block_" + re.sub(r"\W", "_", block.guide[:-3]) +
                            f"_{block.line}")
    with open(stem + ext, "w", encoding="utf-8") as f:
        f.write(text)
    if ext == ".sh":
        return [["bash", "-e", "-o", "pipefail", stem + ext]]
    if ext == ".py":
        return [["/usr/bin/python3", stem + ext]]
    if ext == ".m":
        return [["octave-cli", "--no-gui", "--quiet", "--norc", stem + ext]]
    prefix = os.path.join(src, "build", "install")
    pc = [d for d in (os.path.join(prefix, "lib", "pkgconfig"), os.path.join(prefix, "share", "pkgconfig"))
          if os.path.isdir(d)]
    if not pc:
        raise ValueError("C and C++ blocks need the package installed into build/install "
                         "(the install step of getting-started.md)")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "solver_QUOLEX3"], check=True,
                           capture_output=True, text=True,
                           env=dict(os.environ, PKG_CONFIG_PATH=pc[0])).stdout
    # pkg-config escapes a space in a path with a backslash, as a shell would read it.
    flags = shlex.split(flags)
    if ext == ".c":
        compile_ = ["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", stem + ext, "-o", stem] + flags
    else:
        compile_ = ["c++", "-std=c++17", "-Wall", "-Wextra", "-Werror", "-pthread", stem + ext,
                    "-o", stem] + flags
    return [compile_, [stem]]


def run_block(block, work, src, env, log):
    kind = block.marker.split(":", 1)[0].split()[0] if block.marker else ""
    if block.marker.startswith("excerpt"):
        return excerpt(block, src)
    text = block.text
    if block.marker.startswith("run reduced:"):
        text = reduce(block, block.marker[len("run reduced:"):])
    elif block.marker != "run":
        return f"unknown marker '{block.marker}'"
    if block.lang == "cmake":
        return "cmake blocks cannot be run: mark them excerpt or skip"
    for cmd in commands(block, text, work, src):
        log.write(f"\n$ {' '.join(cmd)}\n")
        log.flush()
        try:
            r = subprocess.run(cmd, cwd=src, env=env, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired:
            return f"{kind}: no end after {BLOCK_TIMEOUT} s"
        if r.returncode != 0:
            return f"exit status {r.returncode} of {os.path.basename(cmd[0])}"
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True, help="the repository")
    ap.add_argument("--work", required=True, help="a folder for the copy (emptied first)")
    ap.add_argument("--only", nargs="*", help="only these guides (file names)")
    ap.add_argument("--list", action="store_true", help="list the blocks and their markers, run nothing")
    ap.add_argument("--keep", action="store_true", help="keep the copy after a passing run")
    args = ap.parse_args()
    source, work = os.path.abspath(args.source), os.path.abspath(args.work)

    problems, blocks = unnamed_options(source), []
    for name, path in guides(source):
        problems += stale_paths(path, name, source)
        for b in parse(path, name):
            if b.lang in UNMARKED:
                continue
            if b.lang not in LANGS:
                problems.append(f"{b.where()}: a block of language '{b.lang or '(none)'}': "
                                f"give it one of {', '.join(sorted(LANGS | UNMARKED))}")
            elif b.marker is None:
                problems.append(f"{b.where()}: a {b.lang} block without a marker "
                                "(<!-- test: run|run reduced: ...|excerpt PATH|skip: REASON -->)")
            else:
                blocks.append(b)
    if args.list:
        for b in blocks:
            print(f"{b.where():28} {b.lang:7} {b.marker}")
        for p in problems:
            print(p)
        return 1 if problems else 0
    if args.only:
        blocks = [b for b in blocks if b.guide in args.only]

    if os.path.exists(work):
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(work):  # a second pass for what was written meanwhile
            shutil.rmtree(work)
    src = os.path.join(work, "src")
    for f in source_files(source):
        os.makedirs(os.path.dirname(os.path.join(src, f)), exist_ok=True)
        shutil.copy2(os.path.join(source, f), os.path.join(src, f), follow_symlinks=False)
    before = digest_tree(src)
    for d in ("home", "tmp"):
        os.makedirs(os.path.join(work, d))
    env = dict(os.environ, HOME=os.path.join(work, "home"), TMPDIR=os.path.join(work, "tmp"),
               PYTHONPATH=os.path.join(src, "build", "release", "python"))
    for v in ("CMAKE_PREFIX_PATH", "PKG_CONFIG_PATH", "CMAKE_BUILD_TYPE", "CMAKE_GENERATOR"):
        env.pop(v, None)

    skipped = 0
    with open(os.path.join(work, "blocks.log"), "w", encoding="utf-8") as log:
        for b in blocks:
            if b.marker.startswith("skip"):
                reason = b.marker.split(":", 1)[1].strip() if ":" in b.marker else ""
                if not reason:
                    problems.append(f"{b.where()}: skip needs a reason (skip: REASON)")
                print(f"{b.where():28} {b.lang:7} not run: {reason}")
                skipped += 1
                continue
            log.write(f"\n==== {b.where()} ({b.lang}, {b.marker})\n")
            log.flush()
            start = log.tell()
            t0 = time.monotonic()
            try:
                fault = run_block(b, work, src, env, log)
            except (ValueError, subprocess.CalledProcessError) as e:
                fault = str(e)
            status = "FAILED: " + fault if fault else "ok"
            print(f"{b.where():28} {b.lang:7} {b.marker.split(':')[0]:12} {time.monotonic() - t0:6.1f} s  {status}",
                  flush=True)
            if fault:
                problems.append(f"{b.where()}: {fault}")
                log.flush()
                with open(log.name, encoding="utf-8", errors="replace") as f:
                    f.seek(start)
                    tail = f.read().splitlines()[-15:]
                print("\n".join("    | " + l for l in tail), flush=True)

    after = digest_tree(src)
    written = sorted(set(after) - set(before)) + sorted(f for f in before if f in after and after[f] != before[f])
    removed = sorted(set(before) - set(after))
    for f in written:
        problems.append(f"written into the source tree: {f}")
    for f in removed:
        problems.append(f"removed from the source tree: {f}")

    print(f"\n{len(blocks) - skipped} blocks run, {skipped} not run; log: {os.path.join(work, 'blocks.log')}")
    if problems:
        print("\n".join(["", "FAILED:"] + problems))
        return 1
    if not args.keep:
        shutil.rmtree(src, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
