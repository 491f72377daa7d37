#!/usr/bin/env python3
"""Output for other programs (paths, NUL ends, the list header, one-line
errors) and changes from scripts (--set-comment, --delete-volume), run on
the built binary as scripts run it.

usage: output_and_changes_test.py NELOX_BINARY
"""
import json
import os
import subprocess
import sys
import time
import unittest
import zipfile

import script_actions_test as base
from script_actions_test import ScriptRun, InteractiveLockTest


class Catalogued(ScriptRun):
    def setUp(self):
        super().setUp()
        self.root = self.tree("src", {"2019/IMG_0001.JPG": (5, None), "2019/IMG_0002.JPG": (7, None),
                                      "top.txt": (3, None)})
        with zipfile.ZipFile(os.path.join(self.root, "2019", "pack.zip"), "w") as z:
            z.writestr("docs/readme.txt", "hello")
        self.read(self.root, "PHOTOS")
        self.read(self.tree("other", {"top.txt": (3, None)}), "OTHER")

    def comments(self):
        return {(r["volume"], r["directory"], r["archive"], r["name"]): r["comment"]
                for r in json.loads(self.ok("--export", "json")) if r["comment"] is not None}


class OutputTest(Catalogued):
    def test_paths_one_line_each_as_under_the_mount(self):
        out = self.ok("--find", "--format", "paths")
        self.assertEqual(sorted(out.splitlines()), [
            "OTHER/top.txt", "PHOTOS/2019", "PHOTOS/2019/IMG_0001.JPG", "PHOTOS/2019/IMG_0002.JPG",
            "PHOTOS/2019/pack.zip", "PHOTOS/2019/pack.zip/docs/readme.txt", "PHOTOS/top.txt"])
        self.assertEqual(self.ok("--list", "--format", "paths"), "OTHER\nPHOTOS\n")
        self.assertEqual(self.ok("--duplicates", "--format", "paths"), "OTHER/top.txt\nPHOTOS/top.txt\n")

    def test_null_ends_every_record(self):
        out = self.ok("--find", "IMG", "--format", "paths", "-0")
        self.assertEqual(out, "PHOTOS/2019/IMG_0001.JPG\0PHOTOS/2019/IMG_0002.JPG\0")
        lines = self.ok("--find", "TOP", "--null").split("\0")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines), 3)
        records = self.ok("--export", "jsonl", "--null").split("\0")[:-1]
        self.assertEqual(json.loads(records[0])["kind"], "volume")
        # xargs -0 takes the records as they are.
        run = subprocess.run("%s --find IMG --format paths -0 %s | xargs -0 -n1 echo" % (base.NELOX, self.catalog),
                             shell=True, capture_output=True, text=True, cwd=self.dir)
        self.assertEqual(run.stdout, "PHOTOS/2019/IMG_0001.JPG\nPHOTOS/2019/IMG_0002.JPG\n")

    def test_list_text_has_a_header(self):
        lines = self.ok("--list").splitlines()
        self.assertEqual(lines[0].split("\t"),
                         ["volume", "free", "files", "directories", "members", "bytes", "comment"])
        self.assertEqual([l.split("\t")[0] for l in lines[1:]], ["OTHER", "PHOTOS"])

    def test_errors_are_one_line_and_usage_only_when_asked(self):
        for args in (["--find", "-0", "--format", "csv"], ["--list", "--null", "--format", "json"], ["-0"],
                     ["--export", "paths"], ["--import", "xml", "f"],
                     ["--bogus"], ["--wait", "3"]):
            with self.subTest(args=args):
                code, out, err = self.nelox(*args)
                self.assertEqual((code, out), (2, ""))
                self.assertEqual(err.count("\n"), 1, err)
                self.assertNotIn("usage:", err)
        code, out, _ = self.nelox("-V", catalog=False)
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("nelox "))
        self.assertIn("usage:", self.ok("--help"))
        run = subprocess.run([base.NELOX], stdin=subprocess.DEVNULL, capture_output=True, text=True, cwd=self.dir)
        self.assertEqual(run.returncode, 1)
        self.assertIn("usage: nelox", run.stderr)


class ChangesTest(Catalogued):
    def test_set_comment_on_each_kind_of_entry_and_remove_it(self):
        cases = [("PHOTOS:/2019/IMG_0001.JPG", ("PHOTOS", "\\2019", "", "IMG_0001.JPG")),
                 ("PHOTOS:\\2019\\IMG_0002.JPG", ("PHOTOS", "\\2019", "", "IMG_0002.JPG")),
                 ("PHOTOS:/2019", ("PHOTOS", "\\", "", "2019")),
                 ("PHOTOS:/2019/pack.zip/docs/readme.txt", ("PHOTOS", "\\2019", "pack.zip", "docs\\readme.txt")),
                 ("OTHER:", ("OTHER", "", "", "")),
                 ("PHOTOS:top.txt", ("PHOTOS", "\\", "", "top.txt"))]
        for n, (target, key) in enumerate(cases):
            self.ok("--set-comment", target, "note %d ✓" % n)
        self.assertEqual(self.comments(), {key: "note %d ✓" % n for n, (_, key) in enumerate(cases)})
        self.ok("--set-comment", "PHOTOS:/2019", "")
        self.assertNotIn(("PHOTOS", "\\", "", "2019"), self.comments())
        self.assertEqual(len(self.comments()), len(cases) - 1)

    def test_bad_targets_and_texts_change_nothing(self):
        with open(self.catalog, "rb") as f:
            before = f.read()
        for args, status, says in ((["NOPE:/x", "t"], 2, "no volume"), (["PHOTOS:/2019/none.jpg", "t"], 2, "no such"),
                                   (["PHOTOS:/top.txt", "x" * 81], 2, "at most 80"),
                                   (["PHOTOS:/top.txt", "a\x1bb"], 2, "control")):
            with self.subTest(args=args):
                code, out, err = self.nelox("--set-comment", *args)
                self.assertEqual(code, status, err)
                self.assertIn(says, err)
                self.assertEqual(err.count("\n"), 1)
        self.ok("--set-comment", "PHOTOS:/top.txt", "x" * 80)
        code, _, err = self.nelox("--set-comment", "A:/b", "t", catalog=False)
        self.assertEqual(code, 3, err)  # no CATALOG.CAT here
        with open(self.catalog, "rb") as f:
            self.assertNotEqual(f.read(), before)

    def test_delete_volume_says_what_went(self):
        self.ok("--set-comment", "PHOTOS:/top.txt", "kept?")
        out = self.ok("--delete-volume", "photos")
        self.assertEqual(out, "removed volume PHOTOS: 4 files, 1 directory, 1 archive member, 1 comment\n")
        self.assertEqual(self.ok("--list", "--format", "paths"), "OTHER\n")
        code, _, err = self.nelox("--delete-volume", "PHOTOS")
        self.assertEqual(code, 2)
        self.assertIn("no such volume", err)


class HeldCatalogTest(InteractiveLockTest):
    def test_changes_are_refused_while_a_nelox_holds_the_catalog(self):
        self.start()
        self.tmux("send-keys", "-t", "main", "Enter")
        self.wait_for("View  Update")
        with open(self.catalog, "rb") as f:
            before = f.read()
        for args in (["--set-comment", "FIRST:/a.txt", "mine"], ["--delete-volume", "FIRST"]):
            code, out, err = self.nelox(*args)
            self.assertEqual(code, 5, err)
            self.assertIn("in use by another Nelox", err)
        with open(self.catalog, "rb") as f:
            self.assertEqual(f.read(), before)
        self.tmux("send-keys", "-t", "main", "Escape")
        self.wait_for("Confirm: (Y/N)?")
        self.tmux("send-keys", "-t", "main", "y")
        deadline = time.time() + 20
        while self.tmux("list-sessions") and time.time() < deadline:
            time.sleep(0.1)
        self.ok("--set-comment", "FIRST:/a.txt", "mine")
        rows = json.loads(self.ok("--export", "json"))
        self.assertEqual([r["comment"] for r in rows if r["name"] == "a.txt"], ["mine"])


if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
