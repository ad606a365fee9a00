"""The counting of scripts/test (scripts/count-tests) on made-up runs: each
case lays out a run's folder as scripts/test leaves it and checks the
counts by GoogleTest case."""
import contextlib
import io
import json
import os
import shutil
import tempfile
import unittest

from script_module import load

count_tests = load("count-tests")

WINE_RUN = "/tree/win32/wine-run"
PROGRAM = "/tree/win32/tests/e2e/qlx_e2e.exe"


def gtest(name, fixtures_setup=None, filter_="Suite.*"):
    properties = [{"name": "FIXTURES_REQUIRED", "value": ["wine"]}]
    if fixtures_setup:
        properties = [{"name": "FIXTURES_SETUP", "value": [fixtures_setup]}]
    return {"name": name, "command": [WINE_RUN, PROGRAM, "--gtest_filter=" + filter_], "properties": properties}


def case_xml(name, verdict):
    suite, case = name.split(".")
    body = {"passed": "", "failed": '<failure message="file.cpp:3&#x0A;Expected: true"/>',
            "skipped": '<skipped message="file.cpp:9&#x0A;Wine 10 writes it elsewhere"/>'}[verdict]
    result = "skipped" if verdict == "skipped" else "completed"
    return '<testcase name="%s" status="run" result="%s" classname="%s">%s</testcase>' % (case, result, suite, body)


def report(cases):
    return '<?xml version="1.0"?><testsuites><testsuite name="Suite">%s</testsuite></testsuites>' % "".join(
        case_xml(name, verdict) for name, verdict in cases)


def junit(entries):
    rows = []
    for name, status, message, output in entries:
        inner = ""
        if status == "fail":
            inner = '<failure message="%s"/>' % message
        elif status == "notrun":
            inner = '<skipped message="%s"/>' % message
        rows.append('<testcase name="%s" status="%s">%s<system-out>%s</system-out></testcase>' % (name, status, inner, output))
    return "<testsuite>%s</testsuite>" % "".join(rows)


PREFIX = gtest("wineprefix", fixtures_setup="wine")
GROUP = gtest("e2e.group")
OTHER = gtest("e2e.other", filter_="Other.*")
ALL_PASSED = [("Suite.A", "passed"), ("Suite.B", "passed")]

# name, tests, junit rows (None: no junit.xml), reports {test: cases},
# retried {test: reason}, listed {test: cases}, result, (passed, failed, skipped), run ok
CASES = [
    ("all passed", [PREFIX, GROUP], [("wineprefix", "run", "", ""), ("e2e.group", "run", "", "")],
     {"e2e.group": ALL_PASSED}, {}, {}, "1 5", (2, 0, 0), True),
    ("every case skipped itself", [PREFIX, GROUP],
     [("wineprefix", "run", "", ""), ("e2e.group", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED", "")],
     {"e2e.group": [("Suite.A", "skipped"), ("Suite.B", "skipped")]}, {}, {}, "1 5", (0, 0, 2), True),
    ("one of two skipped", [GROUP], [("e2e.group", "run", "", "")],
     {"e2e.group": [("Suite.A", "passed"), ("Suite.B", "skipped")]}, {}, {}, "1 5", (1, 0, 1), True),
    ("a case failed", [GROUP], [("e2e.group", "fail", "Failed", "")],
     {"e2e.group": [("Suite.A", "passed"), ("Suite.B", "failed")]}, {}, {}, "0 5", (1, 1, 0), False),
    ("the fixture failed: its tests' cases did not run", [PREFIX, GROUP, OTHER],
     [("wineprefix", "fail", "Failed", ""), ("e2e.group", "notrun", "Fixture dependency failed", ""),
      ("e2e.other", "notrun", "Fixture dependency failed", "")],
     {}, {}, {"e2e.group": ["Suite.A", "Suite.B", "Suite.C"]}, "0 5", (0, 4, 0), False),
    ("crash at exit after every case passed", [GROUP],
     [("e2e.group", "fail", "Failed", "[  PASSED  ] 2 tests.")], {"e2e.group": ALL_PASSED}, {}, {}, "0 5", (2, 1, 0), False),
    ("run again after the exit crash, passed", [GROUP],
     [("e2e.group", "fail", "Failed", "")], {"e2e.group": ALL_PASSED},
     {"e2e.group": "passed, then the program was killed by SIGSEGV at exit; passed when run again"}, {}, "1 5",
     (2, 0, 0), True),
    ("run again after the exit crash, crashed again", [GROUP],
     [("e2e.group", "fail", "Failed", "")], {"e2e.group": ALL_PASSED},
     {"e2e.group": "passed, then the program was killed by SIGSEGV at exit; failed again"}, {}, "0 5", (2, 1, 0), False),
    ("time limit: the cases its output shows and the rest", [GROUP],
     [("e2e.group", "fail", "Timeout", "[ RUN      ] Suite.A\n[       OK ] Suite.A (3 ms)\n[ RUN      ] Suite.B\n")],
     {}, {}, {"e2e.group": ["Suite.A", "Suite.B", "Suite.C"]}, "0 5", (1, 2, 0), False),
    ("the run died: nothing of it ran", [PREFIX, GROUP, OTHER], None, {}, {},
     {"e2e.group": ["Suite.A", "Suite.B"]}, None, (0, 3, 0), False),
    ("a check that is not a GoogleTest program", [{"name": "release_check", "command": ["cmake", "-P", "x.cmake"],
                                                   "properties": []}],
     [("release_check", "run", "", "")], {}, {}, {}, "1 1", (1, 0, 0), True),
    ("a GoogleTest program that passed without a report", [GROUP], [("e2e.group", "run", "", "")], {}, {}, {},
     "1 5", (0, 1, 0), True),
    ("no test selected", [], [], {}, {}, {}, "1 1", (0, 0, 0), True),
]


class CountTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def lay_out(self, run, tests, rows, reports, retried, listed, result):
        os.makedirs(run)
        with open(os.path.join(run, "listing.json"), "w") as f:
            json.dump({"kind": "ctestInfo", "tests": tests}, f)
        if rows is not None:
            with open(os.path.join(run, "junit.xml"), "w") as f:
                f.write(junit(rows))
        for test, cases in reports.items():
            folder = os.path.join(run, "reports", count_tests.folder_name(test))
            os.makedirs(folder)
            with open(os.path.join(folder, "qlx_e2e-1.xml"), "w") as f:
                f.write(report(cases))
        if retried:
            with open(os.path.join(run, "retried"), "w") as f:
                f.writelines("%s\t%s\n" % item for item in retried.items())
        for test, cases in listed.items():
            os.makedirs(os.path.join(run, "listed"), exist_ok=True)
            with open(os.path.join(run, "listed", count_tests.folder_name(test)), "w") as f:
                f.writelines(case + "\n" for case in cases)
        if result is not None:
            with open(os.path.join(run, "result"), "w") as f:
                f.write(result + "\n")

    def test_each_run_is_counted_by_its_cases(self):
        for name, tests, rows, reports, retried, listed, result, counts, ok in CASES:
            with self.subTest(name):
                run_dir = os.path.join(self.dir, name.replace(" ", "_").replace(":", ""))
                self.lay_out(run_dir, tests, rows, reports, retried, listed, result)
                run = count_tests.count_run("wine8 win32", run_dir)
                self.assertEqual((run.count("passed"), run.count("failed"), run.count("skipped")), counts, run.results)
                self.assertEqual(run.ok, ok)
                self.assertNotIn("wineprefix", [test for test, _, _, _ in run.results], "a fixture step counted as a test")

    def test_a_skipped_case_keeps_its_reason_and_the_totals_add_up_the_runs(self):
        first, second = os.path.join(self.dir, "first"), os.path.join(self.dir, "second")
        self.lay_out(first, [PREFIX, GROUP], [("wineprefix", "run", "", ""), ("e2e.group", "run", "", "")],
                     {"e2e.group": [("Suite.A", "passed"), ("Suite.B", "skipped")]}, {}, {}, "1 5")
        self.lay_out(second, [GROUP], None, {}, {}, {}, None)
        totals = os.path.join(self.dir, "totals")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            count_tests.summary(None, [("wine8 win32", first), ("wine10 win32", second)], totals)
        text = out.getvalue()
        self.assertIn("wine8 win32 e2e.group Suite.B: Wine 10 writes it elsewhere", text)
        self.assertIn("wine8 win32: 5 s, 1 passed, 0 failed, 1 skipped", text)
        self.assertIn("wine10 win32: 0 passed, 1 failed, 0 skipped", text)
        with open(totals) as f:
            self.assertEqual(f.read().splitlines(), ["1 1 1", "wine10 win32"])

    def test_without_root_the_tests_that_mount_a_disk_and_their_fixture_are_left_out_as_skipped(self):
        run_dir = os.path.join(self.dir, "rootless")
        disk = {"name": "small_disk_setup", "command": ["/src/tests/unit/small-disk", "setup"],
                "properties": [{"name": "FIXTURES_SETUP", "value": ["small_disk"]}]}
        on_disk = dict(gtest("CString.A", filter_="CString.A"))
        on_disk["properties"] = [{"name": "FIXTURES_REQUIRED", "value": ["small_disk"]}]
        self.lay_out(run_dir, [PREFIX, disk, on_disk, GROUP], None, {"e2e.group": [("Suite.A", "passed")]}, {}, {}, None)
        lines = count_tests.props(run_dir, rootless=True)
        self.assertEqual(sum("DISABLED" in line for line in lines), 2, lines)
        with open(os.path.join(run_dir, "junit.xml"), "w") as f:
            f.write(junit([("wineprefix", "run", "", ""), ("small_disk_setup", "notrun", "Disabled", ""),
                           ("CString.A", "notrun", "Disabled", ""), ("e2e.group", "run", "", "")]))
        with open(os.path.join(run_dir, "result"), "w") as f:
            f.write("1 3\n")
        run = count_tests.count_run("wine8 win32", run_dir)
        self.assertEqual([(t, v) for t, _, v, _ in run.results], [("CString.A", "skipped"), ("e2e.group", "passed")])
        self.assertTrue(run.ok)

    def test_the_case_list_of_a_parameterized_suite(self):
        listing = "Table/CutTest.\n  EveryStateLeftRecovers/FreshInstall  # GetParam() = 0\nSuite.\n  A\n"
        self.assertEqual(count_tests.parse_case_list(listing),
                         ["Table/CutTest.EveryStateLeftRecovers/FreshInstall", "Suite.A"])


if __name__ == "__main__":
    unittest.main()
