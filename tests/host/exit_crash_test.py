"""The rule by which scripts/test runs a failed Windows test again: only
Wine's crash of a program whose tests all passed, at its exit, and the end
of the test's display, or of a program's connection to it, while it ran."""
import contextlib
import io
import os
import tempfile
import unittest

from script_module import load

exit_crash = load("exit-crash")

PASSED = "[==========] 3 tests from 1 test suite ran. (705 ms total)\n[  PASSED  ] 3 tests.\n"
CRASH = "wine: Unhandled page fault on write access to 00000000 at address 004015C8 (thread 0024), starting debugger...\n"
STATUS = "wine-run: Z:\\build\\qlx_e2e.exe ended with status %d\n"
LOST = "with-xvfb: Xvfb on :8 ended while the command ran, with status %d (128 + a signal's number for a signal); its log:\n"

CASES = [
    # name, output, retried
    ("crash at exit", PASSED + CRASH + "Unhandled exception: page fault\n" + STATUS % 5, True),
    ("killed by SIGSEGV at exit", PASSED + STATUS % 139, True),
    ("one test failed", "[  FAILED  ] A.B (3 ms)\n" + PASSED + CRASH + STATUS % 5, False),
    ("failed, summary of the rest", "[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n" + STATUS % 1, False),
    ("a child crashed before the summary", CRASH + PASSED + STATUS % 1, False),
    ("plain status after passing", PASSED + STATUS % 1, False),
    ("killed at the time limit", PASSED + CRASH, False),
    ("no summary", "[ RUN      ] A.B\n" + CRASH + STATUS % 5, False),
    ("a crash after the program ended", PASSED + STATUS % 3 + CRASH, False),
    ("repeated, a crash after the last round", PASSED + "\nRepeating all tests (iteration 2) . . .\n\n" + PASSED + CRASH + STATUS % 5, False),
    ("two summaries", PASSED + PASSED + STATUS % 139, False),
    ("failed once its display ended", "[  FAILED  ] A.B (3 ms)\n" + STATUS % 1 + LOST % 134, True),
    ("passed, and its display ended at the end", PASSED + LOST % 0, True),
    ("failed once a program lost its display", "X connection to :7 broken (explicit kill or server shutdown).\n[  FAILED  ] A.B (3 ms)\n" + STATUS % 1, True),
    ("failed once a program's display read failed", "XIO:  fatal IO error 61 (No data available) on X server \":8\"\n[  FAILED  ] A.B (3 ms)\n" + STATUS % 1, True),
    ("failed, the display named in a test's own words", "[  FAILED  ] A.B (3 ms)\nthe X connection to :7 was slow\n" + STATUS % 1, False),
    ("failed, Xvfb named in a test's own words", "[  FAILED  ] A.B (3 ms)\nwith-xvfb: Xvfb on :8 is slow\n" + STATUS % 1, False),
]


class ExitCrashTest(unittest.TestCase):
    def test_only_wines_exit_crash_and_a_lost_display_are_retried(self):
        for name, output, retried in CASES:
            with self.subTest(name):
                self.assertEqual(exit_crash.verdict(output)[0], retried, exit_crash.verdict(output)[1])


# A CTest report as ctest --output-junit writes it: a fixture that crashed at
# exit, a test left out because that fixture failed, a disabled test, and
# two that skipped themselves.
JUNIT = """<testsuite>
<testcase name="fixture" status="fail"><failure message=""/><system-out>%s</system-out></testcase>
<testcase name="needs_fixture" status="notrun"><skipped message="Fixture dependency failed"/></testcase>
<testcase name="off" status="disabled"></testcase>
<testcase name="skip_code" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>
<testcase name="gtest_skip" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/></testcase>
<testcase name="passed" status="run"></testcase>
</testsuite>""" % (PASSED + STATUS % 139).replace("\\", "&#92;")


class ReportTest(unittest.TestCase):
    def test_a_test_ctest_did_not_run_fails_and_one_that_skipped_itself_is_not_listed(self):
        with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as report:
            report.write(JUNIT)
        out = io.StringIO()
        try:
            with contextlib.redirect_stdout(out):
                exit_crash.main(["exit-crash", report.name])
        finally:
            os.unlink(report.name)
        verdicts = {line.split("\t")[1]: line.split("\t")[0] for line in out.getvalue().splitlines()}
        self.assertEqual(verdicts, {"fixture": "retry", "needs_fixture": "fail", "off": "fail"})


if __name__ == "__main__":
    unittest.main()
