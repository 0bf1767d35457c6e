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

Exit status 0 when the files agree in the mode, 1 when not, 2 on bad input.
"""
import argparse
import struct
import sys

SCENARIO_TAGS = ("straight_10", "straight_20", "straight_30", "turn_15", "turn_25",
                 "braking_20", "braking_turn_15", "slip_limit_15", "slip_limit_25",
                 "lane_change_20", "closed_loop")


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
    ap.add_argument("mode", choices=("exact", "outcome"))
    ap.add_argument("reference")
    ap.add_argument("candidate")
    ap.add_argument("--tags", default=",".join(SCENARIO_TAGS),
                    help="outcome mode: comma-separated solve tags to check")
    args = ap.parse_args()
    ref, new = read(args.reference), read(args.candidate)
    if not ref:
        fail(f"{args.reference} is empty")
    if args.mode == "exact":
        ok = compare_exact(ref, new)
    else:
        ok = compare_outcome(ref, new, set(args.tags.split(",")))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
