# SPDX-License-Identifier: BSD-2-Clause
"""Scheduler preload for the campaign's fault tests: appends the key of
every task that finishes (reaches memory) to the file $QUOLEX3_TASK_LOG, so
a test can tell a run computed twice from a run computed once."""
import os

from distributed.diagnostics.plugin import SchedulerPlugin


class TaskLog(SchedulerPlugin):
    def __init__(self, path):
        self.path = path

    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory":
            with open(self.path, "a") as f:
                f.write("%s\n" % key)


def dask_setup(scheduler):
    scheduler.add_plugin(TaskLog(os.environ["QUOLEX3_TASK_LOG"]))
