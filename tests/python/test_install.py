"""Installing: `cmake --install` of the build into a prefix gives the library
with its soname, the headers under include/zorbek/, pkg-config and CMake
package files, the module and the command; the installed tree works on its
own after it is moved away from where it was installed.  `pip install` of
the checkout builds the same module through CMake."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from nexula_testutil import SOURCE_DIR

BUILD_DIR = os.environ.get("ZB_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
EXAMPLE_C = os.path.join(SOURCE_DIR, "examples", "unique_smiles.c")


def cache_value(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


def check(cmd, **kwargs):
    proc = subprocess.run(cmd, capture_output=True, timeout=kwargs.pop("timeout", 600), **kwargs)
    if proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (cmd, proc.returncode,
                                                       proc.stdout.decode(errors="replace"),
                                                       proc.stderr.decode(errors="replace")))
    return proc.stdout.decode()


def dynamic(path, tag):
    """The values of one tag of an ELF file's dynamic section."""
    out = check(["readelf", "-d", path])
    return re.findall(r"\(%s\)\s+.*\[(.*)\]" % tag, out)


def clean_env(**extra):
    """The environment without the build tree's module path."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "NEXULA_BUILD_DIR", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


class CMakeInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="zbinstall")
        installed = os.path.join(cls.scratch, "installed")
        check(["cmake", "--install", BUILD_DIR, "--prefix", installed])
        # Moved away from the prefix it was installed to: nothing may lean on
        # that path, nor on the build folder.
        cls.prefix = os.path.join(cls.scratch, "moved prefix")
        os.rename(installed, cls.prefix)
        cls.libdir = os.path.join(cls.prefix, cache_value("CMAKE_INSTALL_LIBDIR"))
        cls.pydir = os.path.join(cls.prefix, cache_value("ZB_PYTHON_INSTALL_DIR"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_library_headers_and_package_files(self):
        lib = os.path.join(self.libdir, "libzorbek.so")
        self.assertTrue(os.path.islink(lib))
        soname = os.readlink(lib)
        self.assertRegex(soname, r"^libzorbek\.so\.\d+$")
        real = os.path.realpath(lib)
        self.assertRegex(os.path.basename(real), r"^libzorbek\.so\.\d+\.\d+")
        self.assertEqual(dynamic(real, "SONAME"), [soname])
        self.assertEqual(dynamic(real, "RUNPATH") + dynamic(real, "RPATH"), [])
        for header in os.listdir(os.path.join(SOURCE_DIR, "include")):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "zorbek", header)),
                            header)
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "pkgconfig", "zorbek.pc")))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "cmake", "zorbek",
                                                    "zorbekConfig.cmake")))
        # No text file of the tree names the build folder or the first prefix.
        for root, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    data = f.read()
                if b"\0" in data:
                    continue  # (binaries: checked by their run paths)
                self.assertNotIn(os.path.realpath(BUILD_DIR).encode(), data, path)
                self.assertNotIn(b"/installed/", data, path)

    def test_module_and_command_work_from_the_moved_tree(self):
        modules = [n for n in os.listdir(self.pydir) if n.startswith("Nexula") and
                   n.endswith(".so")]
        self.assertEqual(len(modules), 1)
        runpath = dynamic(os.path.join(self.pydir, modules[0]), "RUNPATH")
        self.assertEqual(len(runpath), 1)
        self.assertTrue(runpath[0].startswith("$ORIGIN"), runpath)
        code = ("import Nexula, sys; print(Nexula.cleanup('CC(=O)[O-].[Na+]')); "
                "print(Nexula.__file__); sys.stdout.flush(); "
                "print([l.split(None, 5)[5].strip() for l in open('/proc/self/maps') "
                "if 'libzorbek' in l][0])")
        out = check([sys.executable, "-c", code], env=clean_env(PYTHONPATH=self.pydir),
                    cwd=self.scratch).splitlines()
        self.assertEqual(out[0], "CC(O)=O")
        self.assertTrue(out[1].startswith(self.pydir), out)
        self.assertEqual(os.path.realpath(out[2]),
                         os.path.realpath(os.path.join(self.libdir, "libzorbek.so")))
        # The command finds its module by itself, also through a link.
        command = os.path.join(self.prefix, "bin", "nexula-cleanup")
        link = os.path.join(self.scratch, "link-to-command")
        os.symlink(command, link)
        for cmd in [command, link]:
            self.assertEqual(check([cmd, "OCC ethanol"], env=clean_env(), cwd=self.scratch),
                             "CCO ethanol\n")

    def test_c_program_through_pkg_config_and_cmake(self):
        if os.environ.get("ZB_SANITIZE"):
            self.skipTest("the sanitizer build's library needs instrumented programs")
        env = clean_env(PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        # (shell words: a blank in the path comes escaped)
        flags = shlex.split(check(["pkg-config", "--cflags", "--libs", "zorbek"], env=env))
        self.assertIn("-I" + os.path.join(self.prefix, "include", "zorbek"),
                      [os.path.normpath(f) if f.startswith("-I") else f for f in flags])
        self.assertIn("-lzorbek", flags)
        self.assertEqual(check(["pkg-config", "--modversion", "zorbek"], env=env).strip(),
                         cache_value("CMAKE_PROJECT_VERSION"))
        for std in ["c99", "c11"]:
            program = os.path.join(self.scratch, "unique_smiles_" + std)
            check(["gcc", "-std=" + std, "-pedantic-errors", "-Wall", "-Wextra", "-Werror",
                   EXAMPLE_C, "-o", program] + flags + ["-Wl,-rpath," + self.libdir])
            self.assertEqual(check([program, "OCC"], env=env), "CCO\n")
        # A CMake project that finds the package.
        project = os.path.join(self.scratch, "project")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(user C)\n"
                    "find_package(zorbek %s REQUIRED)\n"
                    "add_executable(unique_smiles \"%s\")\n"
                    "target_link_libraries(unique_smiles PRIVATE zorbek::zorbek)\n"
                    % (cache_value("CMAKE_PROJECT_VERSION"), EXAMPLE_C.replace("\\", "/")))
        build = os.path.join(project, "build")
        check(["cmake", "-S", project, "-B", build, "-DCMAKE_PREFIX_PATH=" + self.prefix],
              env=env)
        check(["cmake", "--build", build], env=env)
        proc = subprocess.run([os.path.join(build, "unique_smiles"), "C1CC", "OCC"],
                              capture_output=True, env=env, timeout=60)
        self.assertEqual((proc.returncode, proc.stdout),
                         (1, b"ERROR: C1CC: 204 Unclosed ring descriptor 1.\nCCO\n"))


class PipInstall(unittest.TestCase):
    def test_offline_pip_install_builds_through_cmake(self):
        if os.environ.get("ZB_SANITIZE"):
            self.skipTest("pip builds a plain module of its own; run in the plain build")
        # The build folder persists in the test build tree, so that a rerun
        # rebuilds only what changed.
        work = os.path.join(BUILD_DIR, "pip-test")
        target = os.path.join(work, "target")
        shutil.rmtree(target, ignore_errors=True)
        git = os.path.exists(os.path.join(SOURCE_DIR, ".git"))
        status = ["git", "-C", SOURCE_DIR, "status", "--porcelain", "--ignored"]
        before = check(status) if git else ""
        env = clean_env(ZB_PIP_BUILD_DIR=os.path.join(work, "build"),
                        ZB_JOBS=os.environ.get("ZB_JOBS", "4"), PIP_NO_INDEX="1",
                        PIP_DISABLE_PIP_VERSION_CHECK="1")
        check([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
               "--no-index", "--target", target, SOURCE_DIR], env=env, timeout=1800)
        # The checkout is left as it was.
        self.assertEqual(check(status) if git else "", before)
        code = "import Nexula; print(Nexula.cleanup(smiles='C[N+](=O)[O-]')); print(Nexula.__file__)"
        out = check([sys.executable, "-c", code], env=clean_env(PYTHONPATH=target),
                    cwd=work).splitlines()
        self.assertEqual(out[0], "C[N](=O)=O")
        self.assertTrue(out[1].startswith(target), out)
        self.assertEqual(check([os.path.join(target, "bin", "nexula-cleanup"), "OCC x"],
                               env=clean_env(PYTHONPATH=target), cwd=work), "CCO x\n")


if __name__ == "__main__":
    unittest.main()
