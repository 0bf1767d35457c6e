# SPDX-License-Identifier: BSD-2-Clause
"""The four FMUs under FMPy, an importer we did not write: its validation,
its simulate_fmu with an input table, its FMU classes in closed loop, state
save/restore and serialisation, two loops in one process, and refused
calls. The references are closed_loop's trajectory.csv files
(QUOLEX3_REFERENCE_DIR/<manoeuvre>/); the FMUs are in QUOLEX3_FMU_DIR."""

import os
import shutil
import struct
import sys
import tempfile
import unittest
import zipfile

import numpy as np
from fmpy import simulate_fmu
from fmpy.fmi1 import FMICallException
from fmpy.validation import validate_fmu

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fmpy_master as master  # noqa: E402

COMPARED = master.APPLIED + master.STATES + ["exitflag", "iterations", "pobj", "fallback"]


def reference(manoeuvre):
    return master.read_trajectory(
        os.path.join(os.environ["QUOLEX3_REFERENCE_DIR"], manoeuvre, "trajectory.csv"))


def bits(x):
    return struct.pack("<d", float(x))


def differences(rows, ref, columns):
    """(sample, column, got, expected) wherever the bits differ."""
    out = [("length", "", len(rows), len(ref))] if len(rows) != len(ref) else []
    for k, (a, b) in enumerate(zip(rows, ref)):
        out += [(k, c, a[c], b[c]) for c in columns if bits(a[c]) != bits(b[c])]
    return out


class Validation(unittest.TestCase):
    def test_fmpy_validation_finds_no_problem(self):
        for version in (3, 2):
            for model in ("Controller", "Vehicle"):
                path = master.fmu_path(version, model)
                problems = validate_fmu(path)
                print("validate_fmu(%s): %s" % (os.path.basename(path), problems or "no problems"))
                self.assertEqual(problems, [], path)


class ControllerUnderSimulateFmu(unittest.TestCase):
    """FMPy's own co-simulation loop, the measured states and requests of the
    C++ closed loop as its input table: the applied inputs of the C++ loop,
    bit for bit, one output interval later (they are held over the sample
    after the solve)."""

    def test_input_table_gives_the_closed_loops_inputs(self):
        ref = reference("sine-with-dwell")
        names = master.STATES + master.REQUESTS
        table = np.array([tuple([k * master.SAMPLE] + [r[n] for n in names]) for k, r in enumerate(ref)],
                         dtype=[("time", np.float64)] + [(n, np.float64) for n in names])
        for version in (3, 2):
            with self.subTest(fmi=version):
                result = simulate_fmu(master.fmu_path(version, "Controller"), fmi_type="CoSimulation",
                                      start_time=0.0, stop_time=len(ref) * master.SAMPLE,
                                      output_interval=master.SAMPLE, input=table,
                                      output=master.APPLIED + ["exitflag", "iterations", "pobj", "fallback"])
                self.assertEqual(len(result), len(ref) + 1)
                rows = [{n: result[n][k + 1] for n in result.dtype.names} for k in range(len(ref))]
                self.assertEqual(differences(rows, ref, master.APPLIED + ["exitflag", "iterations", "pobj"]), [])


class ClosedLoop(unittest.TestCase):
    def test_two_fmus_reproduce_the_trajectory(self):
        ref = reference("sine-with-dwell")
        for version in (3, 2):
            with self.subTest(fmi=version):
                loop = master.Loop(master.fmu_path(version, "Controller"), master.fmu_path(version, "Vehicle"))
                rows = loop.run(ref)
                loop.free()
                self.assertEqual(differences(rows, ref, COMPARED), [])

    def test_two_loops_in_one_process_each_equal_their_own_run(self):
        refs = {m: reference(m) for m in ("sine-with-dwell", "step-steer")}
        for version in (3, 2):
            with self.subTest(fmi=version):
                loops = {m: master.Loop(master.fmu_path(version, "Controller"),
                                        master.fmu_path(version, "Vehicle"), tag=m) for m in refs}
                rows = {m: [] for m in refs}
                for k in range(min(len(r) for r in refs.values())):  # interleaved samples
                    for m, loop in loops.items():
                        rows[m].append(loop.sample(refs[m][k]))
                for m, loop in loops.items():
                    loop.free()
                    self.assertEqual(differences(rows[m], refs[m][:len(rows[m])], COMPARED), [], m)

    def test_saved_and_serialised_states_replay_bit_for_bit(self):
        ref = reference("sine-with-dwell")
        for version in (3, 2):
            with self.subTest(fmi=version):
                loop = master.Loop(master.fmu_path(version, "Controller"), master.fmu_path(version, "Vehicle"))
                loop.run(ref[:60])
                saved = [loop.controller.get_state(), loop.vehicle.get_state()]
                serialised = [loop.controller.serialize(saved[0]), loop.vehicle.serialize(saved[1])]
                first = loop.run(ref[60:140])
                for restore in ("saved", "serialised"):
                    if restore == "saved":
                        states = saved
                    else:
                        states = [loop.controller.deserialize(serialised[0]),
                                  loop.vehicle.deserialize(serialised[1])]
                    loop.controller.set_state(states[0])
                    loop.vehicle.set_state(states[1])
                    loop.k = 60
                    again = loop.run(ref[60:140])
                    self.assertEqual(differences(again, first, COMPARED), [], restore)
                self.assertEqual(differences(first, ref[60:140], COMPARED), [])
                loop.free()


class SourceFmu(unittest.TestCase):
    """FMPy's builder compiles sources/ as an importer on another platform
    would (the FMI 3.0 controller from buildDescription.xml, the FMI 2.0
    vehicle from its SourceFiles), and the binaries it builds close the
    loop bit for bit as ours do."""

    def test_fmpy_builds_the_sources_into_the_same_loop(self):
        from fmpy.build import build_platform_binary
        work = tempfile.mkdtemp(prefix="quolex3-source-fmu-")
        self.addCleanup(shutil.rmtree, work, True)
        built = {}
        for version, model in ((3, "Controller"), (2, "Vehicle")):
            folder = os.path.join(work, model)
            with zipfile.ZipFile(master.fmu_path(version, model)) as z:
                z.extractall(folder)
            shutil.rmtree(os.path.join(folder, "binaries"))
            os.makedirs(os.path.join(work, model + "-build"))
            build_platform_binary(folder, build_dir=os.path.join(work, model + "-build"))
            built[model] = shutil.make_archive(os.path.join(work, model), "zip", folder)
        ref = reference("sine-with-dwell")
        loop = master.Loop(built["Controller"], built["Vehicle"])
        rows = loop.run(ref)
        loop.free()
        self.assertEqual(differences(rows, ref, COMPARED), [])


class RefusedCalls(unittest.TestCase):
    """Bad calls raise FMPy's exception with the status, the FMU logs why."""

    def instance(self, version, log):
        def logger(env, status, category, message):
            log.append((status, category.decode(), message.decode()))
        slave = master.Slave(master.fmu_path(version, "Controller"), "refusals",
                             logger=logger if version == 3 else None)
        slave.start()
        return slave

    def test_bad_values_and_steps(self):
        cases = [  # (what, call, status, logged text)
            ("NaN input", lambda s: s.set_real(["speed"], [float("nan")]), 2, "not finite"),
            ("request out of range", lambda s: s.set_real(["brake_request"], [2.0]), 2, "out of range"),
            ("output set", lambda s: s.set_real(["steering"], [0.1]), 3, "not settable"),
            ("step past a sample", lambda s: s.step(0.0, 0.05), 3, "would pass the sample instant"),
        ]
        for what, call, status, text in cases:
            with self.subTest(what):
                log = []
                s = self.instance(3, log)
                with self.assertRaises(FMICallException) as caught:
                    call(s)
                self.assertEqual(caught.exception.status, status)
                self.assertTrue(any(text in m for _, _, m in log), log)
                if status == 2:  # nothing changed: the loop goes on
                    s.step(0.0)
                s.fmu.freeInstance()


if __name__ == "__main__":
    unittest.main(verbosity=2)
