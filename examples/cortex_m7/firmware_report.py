#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Checks and measures the Cortex-M7 firmware (scripts/firmware.sh).

  compare [exact] GOLDEN OUTPUT...  the firmware's lines (one per solve: tag, flag,
      iterations, objective bits, time) against the host's golden_record file:
      the scenario table and the closed loops in their order. Exit flags and
      iteration counts must be equal; the objectives are reported (exact
      count, largest difference in ulp), and with "exact" must all be
      bit-identical. Several outputs must also agree with each other.
  footprint MAP [--limit BYTES]  flash and RAM of the linked image by origin
      (the solver's library, the C and math libraries, the firmware itself),
      from the linker's map file; with a limit, fails when the solver's code
      is larger.
"""
import re
import struct
import sys

TABLE = ("straight_10", "straight_20", "straight_30", "turn_15", "turn_25", "braking_20",
         "braking_turn_15", "slip_limit_15", "slip_limit_25", "lane_change_20")


def fail(message):
    print(f"firmware_report: {message}", file=sys.stderr)
    sys.exit(2)


def read(path):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def ordered(bits):
    return (1 << 63) - (bits & ((1 << 63) - 1)) if bits >> 63 else (1 << 63) + bits


def host_solves(golden):
    """(tag, flag, it, pobj bits) of the host's table and closed-loop solves."""
    out, header = [], None
    for line in golden:
        t = line.split()
        if t and t[0] == "solve":
            header = (t[2], int(t[6]), int(t[8])) if t[2] in TABLE + ("closed_loop",) else None
        elif header and t and t[0] == "info":
            out.append(header + (int(t[5], 16),))  # info: res_eq res_ineq rsnorm rcompnorm pobj mu
            header = None
    return out


def firmware_solves(lines):
    out = []
    for line in lines:
        m = re.match(r"^(\S+) flag (-?\d+) it (\d+) pobj ([0-9a-f]{16}) us (\d+)", line)
        if m:
            out.append((m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4), 16),
                        int(m.group(5))))
    return out


def compare(golden_path, outputs, exact_objective):
    host = host_solves(read(golden_path))
    ok = True
    results = []
    for path in outputs:
        lines = read(path)
        fw = firmware_solves(lines)
        solves = [s for s in fw if s[0] != "budget"]
        if len(solves) != len(host):
            print(f"{path}: {len(solves)} solves, the host has {len(host)}")
            ok = False
            continue
        differ = exact = worst = 0
        for h, f in zip(host, solves):
            if h[:3] != f[:3]:
                differ += 1
                if differ <= 5:
                    print(f"  {h[0]}: host flag {h[1]} it {h[2]}, firmware flag {f[1]} it {f[2]}")
            if h[3] == f[3]:
                exact += 1
            worst = max(worst, abs(ordered(h[3]) - ordered(f[3])))
        table_time = [f[4] for f in solves if f[0] in TABLE]
        budget = [s for s in fw if s[0] == "budget"]
        done = "done" in lines
        stack = [l.split()[1] for l in lines if l.startswith("stack ")]
        print(f"{path}: {len(solves)} solves (scenario table and closed loops): "
              f"{differ} with another exit flag or iteration count than the host; objective "
              f"bit-identical in {exact}, largest difference {worst} ulp")
        print(f"  instructions per scenario-table solve (emulated count): "
              f"{sum(table_time) * 1000 // max(len(table_time), 1)}")
        print(f"  budget of 1 ns through the clock hook: "
              f"{'exit flag %d' % budget[0][1] if budget else 'no line'}"
              f"{'' if done else ' (NOT the initialisation timeout)'}")
        print(f"  stack used: {stack[0] if stack else '?'} bytes")
        ok = ok and differ == 0 and done and (not exact_objective or exact == len(solves))
        results.append([(s[0], s[1], s[2], s[3]) for s in fw])
    if len(results) > 1 and any(r != results[0] for r in results[1:]):
        print("the builds disagree with each other")
        ok = False
    elif len(results) > 1:
        print(f"all {len(results)} builds give the same bits")
    return 0 if ok else 1


def footprint(map_path, limit=None):
    lines = read(map_path)
    try:
        start = next(i for i, l in enumerate(lines) if l.startswith("Linker script and memory map"))
    except StopIteration:
        fail(f"{map_path}: not a linker map")
    sizes = {}
    pending = None
    for line in lines[start:]:
        m = re.match(r"^ (\.\S+)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
        if not m:
            continue
        section, pending = m.group(1) or pending, None
        address, size, origin = int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        if section is None or (address == 0 and section != ".vectors"):
            continue
        if section.startswith((".text", ".rodata", ".vectors", ".ARM")):
            kind = "flash"
        elif section.startswith(".data"):
            kind = "data"
        elif section.startswith((".bss", "COMMON")):
            kind = "bss"
        else:
            continue
        who = ("solver library" if "libsolver_QUOLEX3.a" in origin else
               "C, math, C++ runtime" if re.search(r"arm-none-eabi|libgcc", origin) else "firmware")
        sizes[(who, kind)] = sizes.get((who, kind), 0) + size
    stack = 0
    for line in lines[start:]:
        m = re.match(r"^\s+0x[0-9a-f]+\s+STACK_SIZE = (0x[0-9a-f]+)", line)
        if m:
            stack = int(m.group(1), 16)
    print(f"{'':22s} {'flash':>8s} {'RAM data':>9s} {'RAM bss':>9s}")
    for who in ("solver library", "C, math, C++ runtime", "firmware"):
        flash = sizes.get((who, "flash"), 0) + sizes.get((who, "data"), 0)
        print(f"{who:22s} {flash:8d} {sizes.get((who, 'data'), 0):9d} {sizes.get((who, 'bss'), 0):9d}")
    total_flash = sum(v for (w, k), v in sizes.items() if k in ("flash", "data"))
    total_ram = sum(v for (w, k), v in sizes.items() if k in ("data", "bss"))
    print(f"{'total':22s} {total_flash:8d}   RAM {total_ram} + stack {stack}")
    code = sizes.get(("solver library", "flash"), 0)
    print(f"solver code (flash of the library): {code} bytes"
          + (f", limit {limit}" if limit is not None else ""))
    if limit is not None and code > limit:
        print(f"the solver's code exceeds {limit} bytes")
        return 1
    return 0


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "compare":
        exact = sys.argv[2] == "exact"
        args = sys.argv[3:] if exact else sys.argv[2:]
        return compare(args[0], args[1:], exact)
    if len(sys.argv) == 3 and sys.argv[1] == "footprint":
        return footprint(sys.argv[2])
    if len(sys.argv) == 5 and sys.argv[1] == "footprint" and sys.argv[3] == "--limit":
        return footprint(sys.argv[2], int(sys.argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
