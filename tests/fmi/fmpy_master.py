# SPDX-License-Identifier: BSD-2-Clause
"""A master of a few lines over FMPy's FMU classes: the controller and the
vehicle FMUs in closed loop, one 20 ms sample per step, as the C++ closed
loop runs them (controller first at each sample instant, then the vehicle
over the sample with the controller's applied inputs). Used by the tests,
the benchmark and the documentation's plot."""

import atexit
import csv
import os
import shutil

from fmpy import extract, read_model_description
from fmpy.fmi2 import FMU2Slave
from fmpy.fmi3 import FMU3Slave

SAMPLE = 0.02
STATES = ["previous_steering", "wheel_speed_front", "wheel_speed_rear", "sideslip", "speed", "yaw_rate"]
REQUESTS = ["throttle_request", "brake_request", "steering_request"]
APPLIED = ["throttle", "brake", "steering"]


def read_trajectory(path):
    """The rows of a closed_loop trajectory.csv, every field as a float
    (%.17g values parse back to the same double)."""
    with open(path, newline="") as f:
        return [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]


_extracted = {}


def _unzipped(path):
    """One extraction per FMU: instances of one FMU share its loaded library."""
    if path not in _extracted:
        _extracted[path] = extract(path)
        atexit.register(shutil.rmtree, _extracted[path], True)
    return _extracted[path]


class Slave:
    """One instance of an FMU of either FMI version, with by-name access."""

    def __init__(self, path, name, logger=None, logging_on=False):
        self.md = read_model_description(path)
        self.version = 3 if self.md.fmiVersion.startswith("3") else 2
        self.unzipdir = _unzipped(path)
        self.vr = {v.name: v.valueReference for v in self.md.modelVariables}
        kind = FMU3Slave if self.version == 3 else FMU2Slave
        self.fmu = kind(guid=self.md.guid, unzipDirectory=self.unzipdir,
                        modelIdentifier=self.md.coSimulation.modelIdentifier, instanceName=name)
        if self.version == 3:
            self.fmu.instantiate(loggingOn=logging_on, logMessage=logger)
        else:
            self.fmu.instantiate(loggingOn=logging_on)

    def start(self, parameters=None):
        if self.version == 3:
            self.fmu.enterInitializationMode(startTime=0.0)
        else:
            self.fmu.setupExperiment(startTime=0.0)
            self.fmu.enterInitializationMode()
        for name, value in (parameters or {}).items():
            if isinstance(value, bool):
                self.set_boolean([name], [value])
            else:
                self.set_real([name], [value])
        self.fmu.exitInitializationMode()

    def set_real(self, names, values):
        vrs = [self.vr[n] for n in names]
        (self.fmu.setFloat64 if self.version == 3 else self.fmu.setReal)(vrs, values)

    def set_boolean(self, names, values):
        self.fmu.setBoolean([self.vr[n] for n in names], values)

    def get_real(self, names):
        vrs = [self.vr[n] for n in names]
        return (self.fmu.getFloat64 if self.version == 3 else self.fmu.getReal)(vrs)

    def get_integer(self, names):
        vrs = [self.vr[n] for n in names]
        return (self.fmu.getInt32 if self.version == 3 else self.fmu.getInteger)(vrs)

    def get_boolean(self, names):
        return self.fmu.getBoolean([self.vr[n] for n in names])

    def step(self, t, h=SAMPLE):
        self.fmu.doStep(currentCommunicationPoint=t, communicationStepSize=h)

    def get_state(self):
        return self.fmu.getFMUState() if self.version == 3 else self.fmu.getFMUstate()

    def set_state(self, state):
        (self.fmu.setFMUState if self.version == 3 else self.fmu.setFMUstate)(state)

    def serialize(self, state):
        return (self.fmu.serializeFMUState if self.version == 3 else self.fmu.serializeFMUstate)(state)

    def deserialize(self, data):
        return (self.fmu.deserializeFMUState if self.version == 3 else self.fmu.deSerializeFMUstate)(data)

    def free(self):
        self.fmu.terminate()
        self.fmu.freeInstance()


class Loop:
    """Controller and vehicle instances in closed loop; the driver's requests
    come from a table (one row per sample)."""

    def __init__(self, controller_fmu, vehicle_fmu, tag="", vehicle_parameters=None):
        self.controller = Slave(controller_fmu, "controller" + tag)
        self.vehicle = Slave(vehicle_fmu, "vehicle" + tag)
        self.controller.start()
        self.vehicle.start(vehicle_parameters)
        self.k = 0

    def sample(self, request):
        """One 20 ms sample from k * 0.02 s; returns the row as closed_loop writes it."""
        t = self.k * SAMPLE
        x = self.vehicle.get_real(STATES)
        lateral, = self.vehicle.get_real(["lateral_position"])
        self.controller.set_real(STATES + REQUESTS, x + [request[n] for n in REQUESTS])
        self.controller.step(t)
        u = self.controller.get_real(APPLIED)
        exitflag, iterations = self.controller.get_integer(["exitflag", "iterations"])
        pobj, = self.controller.get_real(["pobj"])
        fallback, = self.controller.get_boolean(["fallback"])
        self.vehicle.set_real(APPLIED, u)
        self.vehicle.step(t)
        self.k += 1
        row = {"t": t, "exitflag": exitflag, "iterations": iterations, "pobj": pobj,
               "fallback": int(fallback), "lateral_position": lateral}
        row.update(zip(REQUESTS, [request[n] for n in REQUESTS]))
        row.update(zip(APPLIED, u))
        row.update(zip(STATES, x))
        return row

    def run(self, requests):
        return [self.sample(r) for r in requests]

    def free(self):
        self.controller.free()
        self.vehicle.free()


def fmu_path(version, model):
    folder = os.environ["QUOLEX3_FMU_DIR"]
    suffix = "" if version == 3 else "-fmi2"
    return os.path.join(folder, "Quolex3%s%s.fmu" % (model, suffix))
