#!/usr/bin/env python3
"""Names each test that failed in a CTest run, and how it failed.

    failed-tests.py JUNIT_XML CTEST_LOG

prints one line a failed test, "KIND NAME", where KIND is
  timeout    CTest or the test binary's watchdog ended it ("[  TIMEOUT ]")
  crash      it ended without GoogleTest's verdict on it: an exception code
             ("[  CRASH   ]"), a signal, an abort, or an exit on the way
  assertion  it ran to its end and GoogleTest failed it ("[  FAILED  ] X (N ms)")
JUNIT_XML is CTest's --output-junit file (each test's output), CTEST_LOG
what CTest printed (its "***Timeout" and "***Exception" verdicts).
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

VERDICT = re.compile(r"Test +#\d+: (\S+) \.*\s*\*\*\*(\w+)")
FINISHED_FAILING = re.compile(r"^\[  FAILED  \] \S+ \(\d+ ms\)", re.MULTILINE)


def main(junit_path, log_path):
    verdicts = {}
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            found = VERDICT.search(line)
            if found:
                verdicts[found.group(1)] = found.group(2)
    for case in ElementTree.parse(junit_path).getroot().iter("testcase"):
        if case.get("status") != "fail":
            continue
        name = case.get("name")
        output = case.findtext("system-out") or ""
        verdict = verdicts.get(name, "")
        if verdict == "Timeout" or "[  TIMEOUT ]" in output:
            kind = "timeout"
        elif verdict == "Exception" or "[  CRASH   ]" in output or not FINISHED_FAILING.search(output):
            kind = "crash"
        else:
            kind = "assertion"
        print(kind, name)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: failed-tests.py JUNIT_XML CTEST_LOG")
    main(sys.argv[1], sys.argv[2])
