"""Builds the native part of the refcore Python package with the project's
CMake (the module, the platform library and every plug-in the build makes)
and puts it beside the pure-Python part. See pyproject.toml and
docs/python.md. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default
2)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DREFCORE_BUILD_PYTHON=ON",
                        "-DREFCORE_BUILD_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "refcore_python_package",
                        "-j", jobs], check=True)
        built = build / "python" / "refcore"
        package = Path(self.get_ext_fullpath(ext.name)).parent
        (package / "plugins").mkdir(parents=True, exist_ok=True)
        for library in [*built.glob("_refcore*.so"), *built.glob("librefplatform.so*")]:
            shutil.copy(library, package / library.name)
        for plugin in (built / "plugins").glob("*.so"):
            shutil.copy(plugin, package / "plugins" / plugin.name)


setup(
    packages=["refcore"],
    package_dir={"": "python"},
    package_data={"refcore": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("refcore._refcore")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
