"""The names of the tests of a native build, for the checks that hold a document or a list to
them: those that `ctest -N` lists in the build, and those of the Wine suite's program, from its
own list. Every native build makes that program, with a Windows build or without one, so a build
without the Wine suite knows its names too.
"""
import json
import os
import re
import subprocess
import tempfile


def ctest_names(ctest, build):
    """The tests that `ctest -N` lists in `build`."""
    listing = subprocess.run([ctest, "--test-dir", build, "-N"], capture_output=True, text=True,
                             check=True).stdout
    return re.findall(r"^\s*Test\s+#\d+: (\S+)$", listing, re.M)


def program_names(program):
    """The tests of a GoogleTest program, named as ctest names them (Suite.Name)."""
    with tempfile.TemporaryDirectory() as work:
        listed = os.path.join(work, "tests.json")
        subprocess.run([program, "--gtest_list_tests", "--gtest_output=json:" + listed],
                       stdout=subprocess.DEVNULL, check=True)
        with open(listed, encoding="utf-8") as file:
            report = json.load(file)
    return [suite["name"] + "." + test["name"]
            for suite in report.get("testsuites", []) for test in suite.get("testsuite", [])]


def build_names(ctest, build, wine_program):
    """Every test of the native build `build`, the Wine suite's among them."""
    return set(ctest_names(ctest, build)) | set(program_names(wine_program))
