# SPDX-License-Identifier: BSD-2-Clause
"""Builds the extension quolex3._core with the project's CMake build (the
same flags as the library: strict arithmetic, -O2) and packages it with the
Python files of interface/python/quolex3."""
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DPython3_EXECUTABLE=" + sys.executable, "-DQUOLEX3_BUILD_PYTHON=ON"]
        configure += ["-DQUOLEX3_BUILD_%s=OFF" % part
                      for part in ("TESTS", "BENCH", "EXAMPLES", "MEX", "IPOPT_COMPARE")]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", build_dir, "--target", "quolex3_python", "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "quolex3", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    packages=["quolex3"],
    package_dir={"quolex3": "interface/python/quolex3"},
    package_data={"quolex3": ["_core.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("quolex3._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
