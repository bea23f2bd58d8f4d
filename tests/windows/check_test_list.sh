#!/usr/bin/env bash
# Checks that the CTest entries read from the sources name every test the
# Windows test binary holds, and no other: a test the scan missed would
# never run. Disabled tests are run only by the tests that start them.
#   check_test_list.sh WINE_RUN TEST_BINARY EXPECTED_LIST
set -euo pipefail
wine_run=$1 binary=$2 expected=$3
listed=$("$wine_run" "$binary" --gtest_list_tests | tr -d '\r' |
  awk '/^[A-Za-z0-9_]+\.$/ { suite = $1; next }
       /^  DISABLED_/ { next }
       /^  [A-Za-z0-9_]+/ { print suite $1 }')
if [ -z "$listed" ]; then
  echo "check_test_list: the test binary listed no test" >&2
  exit 1
fi
if ! diff <(sort "$expected") <(sort <<<"$listed"); then
  echo "check_test_list: the CTest entries (<) and the binary's tests (>) differ" >&2
  exit 1
fi
echo "check_test_list: $(wc -l <<<"$listed") tests, each a CTest entry"
