# SPDX-License-Identifier: BSD-2-Clause
"""The record comparison of the cross-platform stage on small made-up records:
what each mode accepts and what it must refuse."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("GOLDEN_COMPARE", os.path.join(
    os.path.dirname(__file__), "..", "..", "bench", "perf", "golden_compare.py"))

ONE = "3ff0000000000000"
ONE_NEXT = "3ff0000000000001"      # 1 + 1 ulp
ONE_FAR = "3ff0000000100000"       # 1 + 2^-32
TWO = "4000000000000000"
NAN = "7ff8000000000000"
NAN_NEG = "fff8000000000001"       # other sign and payload
INFO = " info " + " ".join([ONE] * 6)


def record(flag=1, it=24, out=ONE, kernel=TWO, tag="straight_10", info=INFO):
    return "\n".join([
        f"solve 1 {tag} mode 0 flag {flag} it {it} it2opt 7",
        info,
        f" out {out} {ONE}",
        "block 6 ok 1 nblocks 2",
        f" a {kernel} {ONE}",
        " perm 0 1",
    ]) + "\n"


def random_solve(it, tag="random", out=ONE):
    return f"solve 2 {tag} mode 0 flag 1 it {it} it2opt 7\n{INFO}\n out {out}\n"


class GoldenCompare(unittest.TestCase):
    def run_tool(self, mode, reference, candidate):
        with tempfile.TemporaryDirectory() as d:
            a, b = os.path.join(d, "a"), os.path.join(d, "b")
            with open(a, "w") as f:
                f.write(reference)
            with open(b, "w", newline="\r\n") as f:  # a Windows program's text mode
                f.write(candidate)
            p = subprocess.run([sys.executable, TOOL, mode, a, b], capture_output=True, text=True)
            return p.returncode, p.stdout

    def test_cases(self):
        cases = [
            # what, mode, reference, candidate, expected exit status
            ("identical", "exact", record(), record(), 0),
            ("NaN sign and payload aside", "exact", record(out=NAN), record(out=NAN_NEG), 0),
            ("one ulp in a solution", "exact", record(), record(out=ONE_NEXT), 1),
            ("NaN against a number", "exact", record(out=NAN), record(out=ONE), 1),
            ("a line missing", "exact", record(), record()[:-len(" perm 0 1\n")], 1),
            ("one ulp, same outcome", "outcome", record(), record(out=ONE_NEXT), 0),
            ("another iteration count", "outcome", record(), record(it=25), 1),
            ("another exit flag", "outcome", record(), record(flag=0), 1),
            ("a kernel record differs", "outcome", record(), record(kernel=ONE), 1),
            ("outcome of an unchecked solve", "outcome", record() + random_solve(24),
             record() + random_solve(30), 0),
            ("no scenario solve at all", "outcome", random_solve(24), random_solve(24), 1),
            ("rounding, same outcome", "close", record(), record(out=ONE_NEXT), 0),
            ("a solution moved", "close", record(), record(out=ONE_FAR), 1),
            ("another iteration count", "close", record(), record(it=25), 1),
            ("a kernel record differs", "close", record(), record(kernel=ONE), 1),
            ("a random solve moved", "close", record() + random_solve(24),
             record() + random_solve(24, out=ONE_FAR), 1),
            ("a pathological solve's outcome", "close", record() + random_solve(24, "pathological"),
             record() + random_solve(30, "pathological"), 0),
        ]
        for what, mode, reference, candidate, status in cases:
            with self.subTest(what):
                rc, out = self.run_tool(mode, reference, candidate)
                self.assertEqual(rc, status, out)

    def test_outcome_reports_the_largest_difference(self):
        rc, out = self.run_tool("outcome", record(), record(out=ONE_NEXT))
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"out\s+1 ulp")

    def test_unreadable_reference(self):
        p = subprocess.run([sys.executable, TOOL, "exact", "/nonexistent/a", "/nonexistent/b"],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn("cannot read", p.stderr)


if __name__ == "__main__":
    unittest.main()
