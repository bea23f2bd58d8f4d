#!/usr/bin/env python3
"""scripts/lib/failed-tests.py against CTest results of every kind: which
failures it names, and as what, so that scripts/test.sh runs a test a second
time only when it failed an assertion."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lib", "failed-tests.py")

# name, CTest's verdict, the test's output, what the script must say
CASES = [
    ("Pass.Quietly", "Passed", "[       OK ] Pass.Quietly (2 ms)\n", None),
    ("Fail.Assertion", "***Failed",
     "x.cpp:1: Failure\n[  FAILED  ] Fail.Assertion (12 ms)\n", "assertion"),
    ("Fail.CrashMarked", "***Failed",
     "[ RUN      ] Fail.CrashMarked\n[  CRASH   ] Fail.CrashMarked: exception 0xC0000005 at 0\n",
     "crash"),
    ("Fail.CrashAfterAssertion", "***Failed",
     "x.cpp:1: Failure\n[  CRASH   ] Fail.CrashAfterAssertion: exception 0xC0000005 at 0\n",
     "crash"),
    ("Fail.NoVerdict", "***Failed", "[ RUN      ] Fail.NoVerdict\n", "crash"),
    ("Fail.NoOutput", "***Failed", "", "crash"),
    ("Fail.Signal", "***Exception: SegFault", "[ RUN      ] Fail.Signal\n", "crash"),
    ("Fail.Watchdog", "***Failed",
     "[  FAILED  ] Fail.Other (1 ms)\n[  TIMEOUT ] Fail.Watchdog ran past its limit of 2 s\n",
     "timeout"),
    ("Fail.CTestLimit", "***Timeout", "[ RUN      ] Fail.CTestLimit\n", "timeout"),
    ("Fail.Escaped<&>", "***Failed", "[  FAILED  ] Fail.Escaped<&> (1 ms) <&>\n", "assertion"),
]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    with tempfile.TemporaryDirectory() as folder:
        junit = os.path.join(folder, "junit.xml")
        log = os.path.join(folder, "ctest.log")
        with open(junit, "w", encoding="utf-8") as out:
            out.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="t">\n')
            for name, verdict, output, _ in CASES:
                status = "run" if verdict == "Passed" else "fail"
                out.write(f'<testcase name="{escape(name)}" status="{status}">')
                if status == "fail":
                    out.write('<failure message=""/>')
                out.write(f"<system-out>{escape(output)}</system-out></testcase>\n")
            out.write("</testsuite>\n")
        with open(log, "w", encoding="utf-8") as out:
            for number, (name, verdict, _, _) in enumerate(CASES, 1):
                out.write(f"{number}/{len(CASES)} Test #{number}: {name} ......{verdict}  0.1 sec\n")
        said = subprocess.run([sys.executable, SCRIPT, junit, log], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    expected = [f"{kind} {name}" for name, _, _, kind in CASES if kind is not None]
    if said != expected:
        print("expected:", *expected, "said:", *said, sep="\n  ")
        return 1
    # A broken junit file is an error, never an empty list of failures.
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as broken:
        broken.write("<testsuite><testcase")
    result = subprocess.run([sys.executable, SCRIPT, broken.name, os.devnull],
                            capture_output=True, text=True)
    os.unlink(broken.name)
    if result.returncode == 0:
        print("a broken junit file passed for one without failures")
        return 1
    print(f"failed-tests.py: {len(CASES)} cases and a broken file as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
