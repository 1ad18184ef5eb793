"""pip's way into the CMake build: the package python/rot3d with the
extension rot3d._rot3d, built by the project's own CMakeLists.txt for the
Python that runs pip. The version is project()'s, read from CMakeLists.txt."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
VERSION = re.search(r"project\(rot3d VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    """Builds only the extension's target, without tests or benchmarks."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DROT3D_BUILD_BENCH=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "rot3d_python", "--parallel", jobs],
                       check=True)
        built = next((build / "python" / "rot3d").glob("_rot3d*.so"), None)
        if built is None:
            sys.exit("the build made no rot3d/_rot3d*.so: pybind11 (pybind11-dev) or NumPy was not found "
                     "for " + sys.executable)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=VERSION,
    packages=["rot3d"],
    package_dir={"rot3d": "python/rot3d"},
    package_data={"rot3d": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("rot3d._rot3d", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    # Not build/, where scripts/run.sh and scripts/test.sh keep the CMake build.
    options={"build": {"build_base": "build-python"}},
)
