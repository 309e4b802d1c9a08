"""The package installed with the project finds the library installed beside it."""

from __future__ import annotations

import os
import subprocess
import sys

from conftest import BUILD


def test_the_installed_package_loads_the_installed_library(tmp_path):
    stage = tmp_path / "stage"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(stage), "--component",
                    "Runtime"], check=True, capture_output=True, timeout=120)
    env = {name: value for name, value in os.environ.items()
           if name not in ("RLX420_LIBRARY", "PYTHONPATH", "RLX420_SYSTEM_DIR")}
    env["PYTHONPATH"] = str(stage / "lib" / "python3" / "dist-packages")
    script = ("import rlx420, rlx420._library as l\n"
              "with rlx420.open('sim') as unit: unit.status()\n"
              "print(l.library().path, rlx420.__file__)\n")
    # Run from a directory without the checkout's package in it.
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    library, package = run.stdout.split()
    assert library.startswith(str(stage)) and package.startswith(str(stage))
