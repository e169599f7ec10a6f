"""Runs the Python package's tests with pytest; a run that collects no test
fails (pytest's exit 5), and so does a missing pytest when CI is set."""

import os
import sys

try:
    import pytest
except ImportError:
    print("python_test: pytest is not installed (Debian: python3-pytest)")
    sys.exit(1 if os.environ.get("CI") else 0)

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
code = pytest.main(["-q", "-p", "no:cacheprovider", "-rs", "--tb=short", folder, *sys.argv[2:]])
if code == pytest.ExitCode.NO_TESTS_COLLECTED:
    print("python_test: pytest collected no tests")
    sys.exit(1)
sys.exit(int(code))
