#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Compares two golden_record files (a reference and a candidate build).

Every line holds a tag and then numbers; a double is written as the 16 hex
digits of its bits. Two doubles match when their bits are equal or both are
NaN (the sign and payload of a NaN are the hardware's choice).

  exact    every line matches: the same tags, integers and doubles.
  outcome  the solves of the given tags (default: the scenario table and the
           closed loop) have the same exit flag and iteration count, and the
           kernel records (no math library inside) are bit-identical; the
           largest differences of the solves' doubles are reported by field,
           in units in the last place (ulp) and relative.
  close    as outcome for the scenario table, the random scenarios and the
           closed loop, and their records moved by no more than rounding: the
           solution by 1e-12 of its largest entry, the objective by 1e-11
           relative, the other measures by 1e-10; the other solves (the
           pathological and corrupted ones) are reported only. For two builds
           whose elementary functions differ (the portable math).

The scenario table's solves are those whose tag is not one of the other
classes (random, closed_loop, pathological, corrupt): their names are read
from the records.

Exit status 0 when the files agree in the mode, 1 when not, 2 on bad input.
"""
import argparse
import math
import struct
import sys

# Solve classes other than the scenario table, by tag.
OTHER_CLASSES = ("random", "closed_loop", "pathological", "corrupt")


def is_double(token):
    return len(token) == 16 and all(c in "0123456789abcdef" for c in token)


def is_nan(bits):
    return (bits >> 52) & 0x7FF == 0x7FF and bits & ((1 << 52) - 1) != 0


def ordered(bits):
    """Bits of a double mapped to integers in the order of the values."""
    return (1 << 63) - (bits & ((1 << 63) - 1)) if bits >> 63 else (1 << 63) + bits


def ulp_distance(a, b):
    """Distance in ulp of two non-NaN doubles given as bits (0.0 = -0.0)."""
    return abs(ordered(a) - ordered(b))


def same(a, b):
    return a == b or (is_double(a) and is_double(b) and
                      is_nan(int(a, 16)) and is_nan(int(b, 16)))


def fail(message):
    print(f"golden_compare: {message}", file=sys.stderr)
    sys.exit(2)


def read(path):
    try:
        with open(path, encoding="ascii") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def records(lines):
    """Groups the lines into records: a header line and its indented lines."""
    out = []
    for line in lines:
        if line.startswith(" ") and out:
            out[-1].append(line)
        else:
            out.append([line])
    return out


def solve_header(line):
    """(tag, flag, iterations) of a 'solve N tag mode M flag F it I ...' line."""
    t = line.split()
    if len(t) < 10 or t[0] != "solve":
        return None
    return t[2], int(t[6]), int(t[8])


INFO_FIELDS = ("res_eq", "res_ineq", "rsnorm", "rcompnorm", "pobj", "mu")


def value(bits):
    return struct.unpack("<d", bits.to_bytes(8, "little"))[0]


class Worst:
    """Largest difference per field of the solves: in ulp and relative."""

    def __init__(self):
        self.ulp = {}       # field -> (ulp, where)
        self.rel = {}       # field -> (relative difference, where)
        self.nan_mismatch = 0

    def add(self, field, a, b, where):
        ia, ib = int(a, 16), int(b, 16)
        if is_nan(ia) or is_nan(ib):
            self.nan_mismatch += not (is_nan(ia) and is_nan(ib))
            return
        d = ulp_distance(ia, ib)
        if d > self.ulp.get(field, (0, ""))[0]:
            self.ulp[field] = (d, where)
        va, vb = value(ia), value(ib)
        scale = max(abs(va), abs(vb))
        if scale > 0 and scale != float("inf"):
            r = abs(va - vb) / scale
            if r > self.rel.get(field, (0.0, ""))[0]:
                self.rel[field] = (r, where)

    def report(self, indent):
        for field in sorted(self.ulp):
            u, where = self.ulp[field]
            r, rwhere = self.rel.get(field, (0.0, ""))
            print(f"{indent}{field:10s} {u:>20d} ulp  relative {r:.3g}  ({where})")


def compare_exact(ref, new):
    if len(ref) != len(new):
        print(f"line counts differ: {len(ref)} against {len(new)}")
    bad = 0
    for n, (a, b) in enumerate(zip(ref, new), 1):
        ta, tb = a.split(), b.split()
        if len(ta) != len(tb) or not all(same(x, y) for x, y in zip(ta, tb)):
            bad += 1
            if bad <= 5:
                print(f"line {n} differs:\n  {a[:160]}\n  {b[:160]}")
    print(f"exact: {len(ref)} lines, {bad} differ (NaN sign and payload aside)")
    return bad == 0 and len(ref) == len(new)


def solve_class(tag):
    return tag if tag in OTHER_CLASSES else "table"


def default_tags(recs):
    """The scenario table's tags and the closed loop, as the records hold them."""
    tags = {h[0] for h in (solve_header(r[0]) for r in recs) if h is not None}
    return {t for t in tags if solve_class(t) in ("table", "closed_loop")}


def doubles(line):
    return [value(int(t, 16)) for t in line.split()[1:] if is_double(t)]


def solve_parts(rec):
    """(info doubles, out doubles) of a solve record."""
    info = out = []
    for line in rec[1:]:
        word = line.split()[0]
        if word == "info":
            info = doubles(line)
        elif word == "out":
            out = doubles(line)
    return info, out


def equal(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


def change_of_vector(a, b):
    """Largest difference against the largest entry (inf when a non-finite one differs)."""
    scale = diff = 0.0
    for x, y in zip(a, b):
        if equal(x, y):
            if math.isfinite(x):
                scale = max(scale, abs(x))
            continue
        if not (math.isfinite(x) and math.isfinite(y)):
            return math.inf
        scale = max(scale, abs(x), abs(y))
        diff = max(diff, abs(x - y))
    return 0.0 if diff == 0.0 else diff / scale


def change_of(a, b):
    if equal(a, b):
        return 0.0
    if not (math.isfinite(a) and math.isfinite(b)):
        return math.inf
    return abs(a - b) / max(abs(a), abs(b))


CLOSE_SOLUTION, CLOSE_OBJECTIVE, CLOSE_MEASURES = 1e-12, 1e-11, 1e-10
STRICT_CLASSES = ("table", "random", "closed_loop")


def compare_close(ref, new):
    rr, nr = records(ref), records(new)
    if len(rr) != len(nr):
        print(f"record counts differ: {len(rr)} against {len(nr)}")
        return False
    classes = {}   # class -> [solves, bit-identical, other outcome, solution, objective, measures]
    failed = kernels_differ = False
    for a, b in zip(rr, nr):
        ha, hb = solve_header(a[0]), solve_header(b[0])
        if ha is None or hb is None:
            if (ha is None) != (hb is None) or not all(
                    same(x, y) for la, lb in zip(a, b) for x, y in zip(la.split(), lb.split())):
                kernels_differ = True
            continue
        cls = solve_class(ha[0])
        strict = cls in STRICT_CLASSES
        c = classes.setdefault(cls, [0, 0, 0, 0.0, 0.0, 0.0])
        c[0] += 1
        if ha != hb:
            c[2] += 1
            print(f"flag, iterations or tag differ: {a[0]} / {b[0]}")
            failed = failed or strict
            continue
        (ia, oa), (ib, ob) = solve_parts(a), solve_parts(b)
        solution = change_of_vector(oa, ob)
        objective = change_of(ia[4], ib[4]) if len(ia) > 4 and len(ib) > 4 else 0.0
        measures = max((0.0 if equal(x, y) else abs(x - y)
                        for k, (x, y) in enumerate(zip(ia, ib)) if k != 4), default=0.0)
        if all(equal(x, y) for x, y in zip(ia + oa, ib + ob)):
            c[1] += 1
        c[3], c[4], c[5] = max(c[3], solution), max(c[4], objective), max(c[5], measures)
        if strict and not (solution <= CLOSE_SOLUTION and objective <= CLOSE_OBJECTIVE
                           and measures <= CLOSE_MEASURES):
            print(f"moved: solution {solution:.3g}, objective {objective:.3g}, "
                  f"measures {measures:.3g}: {a[0]}")
            failed = True
    for cls, (n, identical, other, sol, obj, mea) in sorted(classes.items()):
        print(f"{cls:12s} {n:4d} solves, {identical:4d} bit-identical, {other} other outcome; "
              f"largest change: solution {sol:.2g}, objective {obj:.2g} (relative), "
              f"measures {mea:.2g}")
    if kernels_differ:
        print("kernel records differ")
    return not failed and not kernels_differ and any(c in classes for c in STRICT_CLASSES)


def compare_outcome(ref, new, tags):
    rr, nr = records(ref), records(new)
    if len(rr) != len(nr):
        print(f"record counts differ: {len(rr)} against {len(nr)}")
        return False
    checked = mismatched = other_solves = other_mismatched = kernels = kernels_differ = 0
    worst_checked, worst_all = Worst(), Worst()
    for a, b in zip(rr, nr):
        ha, hb = solve_header(a[0]), solve_header(b[0])
        if ha is not None and hb is not None:
            if ha[0] != hb[0]:
                print(f"different solves: {a[0]} / {b[0]}")
                return False
            in_set = ha[0] in tags
            if in_set:
                checked += 1
            else:
                other_solves += 1
            if ha[1:] != hb[1:]:
                if in_set:
                    mismatched += 1
                    print(f"flag/iterations differ: {a[0]} / {b[0]}")
                else:
                    other_mismatched += 1
                continue
        if ha is None:
            kernels += 1
            kernels_differ += not all(same(x, y) for la, lb in zip(a, b)
                                      for x, y in zip(la.split(), lb.split()))
            continue
        where = a[0].split()[2]
        for la, lb in zip(a[1:], b[1:]):
            ta, tb = la.split(), lb.split()
            fields = INFO_FIELDS if ta[0] == "info" else (ta[0],) * (len(ta) - 1)
            for f, x, y in zip(fields, ta[1:], tb[1:]):
                if is_double(x) and is_double(y):
                    worst_all.add(f, x, y, where)
                    if ha[0] in tags:
                        worst_checked.add(f, x, y, a[0].split()[1] + " " + where)
    print(f"outcome: {checked} solves of the scenario table and closed loop, "
          f"{mismatched} with another exit flag or iteration count")
    print("  largest differences there, by field (solve number and tag):")
    worst_checked.report("    ")
    print(f"  other solves: {other_solves}, {other_mismatched} with another flag or iteration count")
    print("  largest differences over all solves with equal outcomes, by field:")
    worst_all.report("    ")
    print(f"  NaN against a number: {worst_all.nan_mismatch}")
    print(f"  kernel records: {kernels}, {kernels_differ} not bit-identical")
    return mismatched == 0 and checked > 0 and kernels_differ == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", choices=("exact", "outcome", "close"))
    ap.add_argument("reference")
    ap.add_argument("candidate")
    ap.add_argument("--tags", help="outcome mode: comma-separated solve tags to check "
                    "(default: the scenario table's and closed_loop)")
    args = ap.parse_args()
    ref, new = read(args.reference), read(args.candidate)
    if not ref:
        fail(f"{args.reference} is empty")
    if args.mode == "exact":
        ok = compare_exact(ref, new)
    elif args.mode == "close":
        ok = compare_close(ref, new)
    else:
        tags = set(args.tags.split(",")) if args.tags else default_tags(records(ref))
        ok = compare_outcome(ref, new, tags)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
