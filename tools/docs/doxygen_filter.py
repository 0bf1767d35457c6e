#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Doxygen input filter: the public headers' plain comments as documentation.

The headers are written with ordinary C comments. For the API reference this
filter turns them into Doxygen's, keeping every line where it is:
  - the first comment of the file (after the licence line) describes the file;
  - a banner "/* ---- Name ----" opens a member group Name, with the rest of
    the banner as the group's text, closed by the next banner;
  - a comment directly above a declaration documents it; a comment after code
    on the same line documents that code; a comment followed by a blank line
    stays a plain comment;
  - Doxygen's special characters in comment text are escaped, and a run of
    indented lines (a table) is kept verbatim.
  doxygen_filter.py FILE   (prints the filtered file)
"""
import re
import sys

BANNER = re.compile(r"^/\*\s*-{3,}\s*(.*?)\s*-{3,}\s*(\*/)?\s*$")


def escape(text):
    return re.sub(r"([\\@<>&$#%])", r"\\\1", text)


def body_lines(lines):
    """Comment lines without their decoration, each (text, is_indented)."""
    out = []
    for line in lines:
        s = line.strip()
        if s.startswith("/*"):
            s = s[2:]
        if s.endswith("*/"):
            s = s[:-2]
        s = re.sub(r"^\s?\*(?!/)", "", s) if line.strip().startswith("*") else s
        out.append(s.rstrip())
    return out


def render(texts):
    """Comment text for Doxygen, one line per line: escaped, and a run of
    indented lines (a table) kept verbatim, its markers on its first and last
    lines so that line numbers stay those of the header."""
    out, start = [], None
    for k, t in enumerate(texts + [""]):
        indented = t.startswith("   ") and t.strip() != ""
        if indented and start is None:
            start = k
        if start is not None and not indented:
            cut = min(len(l) - len(l.lstrip()) for l in out[start:] if l.strip())
            out[start:] = [l[cut:] for l in out[start:]]
            out[start] = "@verbatim " + out[start]
            out[-1] = out[-1] + " @endverbatim"
            start = None
        if k < len(texts):
            out.append(t if indented else escape(t.strip()))
    return out


def comment(kind, texts, group=None):
    """One Doxygen comment on as many lines as the original had."""
    lines = render(texts)
    if kind == "group":
        lines[0] = group
        return "/** @name " + "\n".join(lines) + " */ /** @{ */"
    return "/** " + "\n".join(lines) + (" @file */" if kind == "file" else " */")


def main(path):
    src = open(path, encoding="utf-8").read().split("\n")
    out, i, seen_code, seen_file, group_open = [], 0, False, False, False
    while i < len(src):
        line = src[i]
        stripped = line.strip()
        # A comment after code on the same line.
        m = re.match(r"^(.*?\S.*?)\s*/\*(?![*!])(.*?)\*/\s*$", line)
        code = m.group(1).lstrip() if m else ""
        if m and not code.startswith("/*") and (not code.startswith("#") or code.startswith("#define")):
            out.append(f"{m.group(1)} /**< {escape(m.group(2).strip())} */")
            seen_code = True
            i += 1
            continue
        m = re.match(r"^(.*?\S.*?)\s*//(?![/!])(.*)$", line)
        if m and not m.group(1).lstrip().startswith("//") and '"' not in m.group(1):
            out.append(f"{m.group(1)} ///< {escape(m.group(2).strip())}")
            seen_code = True
            i += 1
            continue
        if stripped.startswith("/*") and not stripped.startswith(("/**", "/*!")):
            j = i
            while "*/" not in src[j]:
                j += 1
            block = src[i:j + 1]
            follows = src[j + 1] if j + 1 < len(src) else ""
            text = "\n".join(block)
            if "SPDX-License-Identifier" in text:
                out += block
            elif not seen_file and not seen_code:
                out.append(comment("file", body_lines(block)))
                seen_file = True
            elif BANNER.match(block[0]):
                name = BANNER.match(block[0]).group(1)
                texts = body_lines(block)
                texts[0] = ""
                prefix = "/** @} */ " if group_open else ""
                out.append(prefix + comment("group", texts, escape(name)))
                group_open = True
            elif follows.strip():
                out.append(comment("doc", body_lines(block)))
            else:
                out += block
            i = j + 1
            continue
        if stripped.startswith("//") and not stripped.startswith(("///", "//!")):
            j = i
            while j + 1 < len(src) and src[j + 1].strip().startswith("//"):
                j += 1
            block = src[i:j + 1]
            follows = src[j + 1] if j + 1 < len(src) else ""
            texts = [b.strip()[2:].rstrip() for b in block]
            if any("SPDX-License-Identifier" in t for t in texts):
                out.append(block[0])
                block, texts = block[1:], texts[1:]
            if block and (not seen_file and not seen_code):
                out += ["/// " + ("@file " if k == 0 else "") + t for k, t in enumerate(render(texts))][:len(block)]
                seen_file = True
            elif block and follows.strip():
                out += ["/// " + t for t in render(texts)][:len(block)]
            else:
                out += block
            i = j + 1
            continue
        if stripped and not stripped.startswith("#"):
            seen_code = True
        out.append(line)
        i += 1
    if group_open:
        out.append("/** @} */")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
