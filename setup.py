"""Builds the Python module Nexula, the library it links and the command
nexula-cleanup through CMake, for pip:

    pip install --no-build-isolation .

(offline, with the system's setuptools and wheel).  The module goes to the
top of the installation with the library in Nexula.libs/ beside it, where
the module finds it relative to itself.  ZB_PIP_BUILD_DIR names the folder
the build uses (default build-pip/ in the checkout) and ZB_JOBS the number
of compiler jobs.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("ZB_PIP_BUILD_DIR") or os.path.join(TOP, "build-pip"))
LIBS = "Nexula.libs"


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt")) as f:
        return re.search(r"project\(zorbek VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Configures, builds and installs the CMake project into a staging
    folder and takes the module and the library from there."""

    def build_extension(self, ext):
        cmake = os.path.join(BUILD, "cmake")
        stage = os.path.join(BUILD, "stage")
        jobs = os.environ.get("ZB_JOBS") or str(os.cpu_count() or 1)
        subprocess.check_call([
            "cmake", "-S", TOP, "-B", cmake, "-DCMAKE_BUILD_TYPE=Release",
            "-DZB_TESTS=OFF", "-DZB_BENCH=OFF", "-DPython3_EXECUTABLE=" + sys.executable,
            "-DZB_PYTHON_INSTALL_DIR=.", "-DCMAKE_INSTALL_LIBDIR=" + LIBS])
        subprocess.check_call(["cmake", "--build", cmake, "-j", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.check_call(["cmake", "--install", cmake, "--prefix", stage])
        module = glob.glob(os.path.join(stage, "Nexula*.so"))
        if len(module) != 1:
            raise RuntimeError("the build made no module Nexula (Python headers missing?)")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(module[0], target)
        # The library under the name the module asks for (its soname).
        libs = os.path.join(os.path.dirname(target), LIBS)
        os.makedirs(libs, exist_ok=True)
        namelink = os.path.join(stage, LIBS, "libzorbek.so")  # -> the soname
        soname = os.path.basename(os.readlink(namelink))
        shutil.copyfile(os.path.realpath(namelink), os.path.join(libs, soname))


os.makedirs(BUILD, exist_ok=True)
setup(
    name="Nexula",
    version=project_version(),
    description="Cleans SMILES strings: largest molecule, neutral, unique Kekule SMILES",
    python_requires=">=3.8",
    package_dir={"": "python"},
    py_modules=["nexula_cleanup"],
    ext_modules=[Extension("Nexula", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    entry_points={"console_scripts": ["nexula-cleanup = nexula_cleanup:run"]},
    options={"build": {"build_base": os.path.join(BUILD, "setuptools")},
             "egg_info": {"egg_base": BUILD}},
    zip_safe=False,
)
