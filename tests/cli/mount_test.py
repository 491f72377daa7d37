#!/usr/bin/env python3
"""The catalog mounted as a file system (FUSE): listed with ls -lR, find
-printf and getfattr and compared with --export; followed when the catalog
is saved again; ended by fusermount3 -u, SIGTERM or Ctrl+C, also while a
listing runs; a second mount on the same directory refused. Skipped, with
the reason, where FUSE cannot be used.

usage: mount_test.py NELOX_BINARY
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import zipfile

import script_actions_test as base
from script_actions_test import ScriptRun


def fuse_problem():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    for tool in ("fusermount3", "getfattr"):
        if not shutil.which(tool):
            return "no " + tool
    return None


class MountTest(ScriptRun):
    def setUp(self):
        super().setUp()
        problem = fuse_problem()
        if problem:
            self.skipTest(problem)
        root = self.tree("src", {"2019/IMG_0001.JPG": (5000, (2019, 7, 1)), "top.txt": (3, None),
                                 "empty/.keep": (0, None)})
        with zipfile.ZipFile(os.path.join(root, "2019", "pack.zip"), "w") as z:
            z.writestr("docs/deeper/readme.txt", "hello")
            z.writestr("a.txt", "x" * 40)
        self.read(root, "PHOTOS")
        self.ok("--set-comment", "PHOTOS:/2019/IMG_0001.JPG", "at the lake")
        self.ok("--set-comment", "PHOTOS:", "the blue stick")
        self.ok("--set-comment", "PHOTOS:/2019/pack.zip/docs/deeper/readme.txt", "inside")
        odd = os.path.join(self.dir, "odd.jsonl")
        with open(odd, "w") as f:
            f.write(json.dumps({"kind": "volume", "volume": "ODD", "size": 0}) + "\n")
            for name in ("AC/DC.mp3", "..", "twin", "twin"):
                f.write(json.dumps({"kind": "file", "volume": "ODD", "directory": "\\", "archive": "",
                                    "name": name, "size": 1, "date": "2020-01-01"}) + "\n")
        self.ok("--import", "jsonl", odd)
        self.mnt = os.path.join(self.dir, "mnt")
        os.mkdir(self.mnt)
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            subprocess.run(["fusermount3", "-u", "-z", self.mnt], capture_output=True)
            self.proc.wait(10)
        super().tearDown()

    def mount(self):
        self.proc = subprocess.Popen([base.NELOX, "--mount", self.mnt, self.catalog], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, env=self.env)
        line = self.proc.stderr.readline().decode()
        if "cannot mount" in line:
            self.proc.wait(10)
            self.skipTest("FUSE cannot be used here: " + line.strip())
        self.assertIn("mounted on", line)
        self.assertTrue(os.path.ismount(self.mnt))

    def ended(self):
        _, err = self.proc.communicate(timeout=10)
        self.assertFalse(os.path.ismount(self.mnt))
        return self.proc.returncode, err.decode()

    def run_tool(self, *argv):
        run = subprocess.run(argv, capture_output=True, text=True, cwd=self.mnt, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def expected(self):
        """path -> size from the export, with the directories of member paths."""
        paths = self.ok("--find", "--format", "paths").splitlines()
        records = [json.loads(l) for l in self.ok("--export", "jsonl").splitlines()]
        entries = [r for r in records if r["kind"] != "volume"]
        self.assertEqual(len(paths), len(entries))
        want = {"./" + r["volume"]: 0 for r in records if r["kind"] == "volume"}
        for path, r in zip(paths, entries):
            want["./" + path] = r["size"] if r["size"] is not None else 0
            if r["kind"] == "member":
                parts = path.split("/")
                depth = len(r["name"].split("\\"))
                for n in range(1, depth):
                    want.setdefault("./" + "/".join(parts[:len(parts) - n]), 0)
        return want

    def test_listings_match_the_export_and_files_have_no_content(self):
        self.mount()
        listed = {}
        for line in self.run_tool("find", ".", "-mindepth", "1", "-printf", "%s %p\n").splitlines():
            size, path = line.split(" ", 1)
            listed[path] = int(size)
        want = self.expected()
        # Names Linux cannot hold have their stand-ins, as in --format paths;
        # equal names are told apart.
        self.assertIn("./ODD/AC\u2215DC.mp3", want)
        self.assertIn("./ODD/..\u2024", want)
        want["./ODD/twin (2)"] = 1
        self.assertEqual(listed, want)
        ls = self.run_tool("ls", "-lR")
        self.assertIn("2019-07-01", self.run_tool("ls", "-l", "--time-style=+%F", "PHOTOS/2019"))
        self.assertIn("PHOTOS/2019/pack.zip/docs/deeper:", ls)
        attrs, path = {}, None
        for line in self.run_tool("getfattr", "-d", "-R", "--absolute-names", ".").splitlines():
            if line.startswith("# file: "):
                path = line[len("# file: "):]
            elif "=" in line:
                key, value = line.split("=", 1)
                attrs.setdefault(path, {})[key] = value
        comments = {p: a["user.comment"] for p, a in attrs.items() if "user.comment" in a}
        self.assertEqual(comments, {"./PHOTOS": '"the blue stick"', "./PHOTOS/2019/IMG_0001.JPG": '"at the lake"',
                                    "./PHOTOS/2019/pack.zip/docs/deeper/readme.txt": '"inside"'})
        # The details store's facts of a file that was read.
        top = attrs["./PHOTOS/top.txt"]
        self.assertEqual(top["user.kind"], '"file"')
        mtime = os.stat(os.path.join(self.dir, "src", "top.txt")).st_mtime
        self.assertTrue(top["user.modified"].startswith('"' + time.strftime("%Y-%m-%dT%H:%M:%S",
                                                                            time.localtime(mtime))))
        with self.assertRaises(OSError) as caught:
            open(os.path.join(self.mnt, "PHOTOS", "top.txt"), "rb").read()
        self.assertEqual(caught.exception.errno, 123)  # ENOMEDIUM: the medium is not here
        with self.assertRaises(OSError):
            open(os.path.join(self.mnt, "PHOTOS", "new"), "w")
        subprocess.run(["fusermount3", "-u", self.mnt], check=True)
        self.assertEqual(self.ended()[0], 0)

    def test_a_saved_catalog_is_followed(self):
        self.mount()
        path = os.path.join(self.mnt, "PHOTOS", "top.txt")
        # Listings the kernel has kept are listed anew after the save.
        deep = os.path.join(self.mnt, "PHOTOS", "2019")
        self.assertEqual(sorted(os.listdir(deep)), ["IMG_0001.JPG", "pack.zip"])
        self.assertEqual(sorted(os.listdir(self.mnt)), ["ODD", "PHOTOS"])
        self.tree("src", {"2019/new.txt": (9, None)})
        self.read(os.path.join(self.dir, "src"), "PHOTOS", "--update")
        self.ok("--set-comment", "PHOTOS:/top.txt", "new note")
        self.ok("--delete-volume", "ODD")
        deadline = time.time() + 10
        while time.time() < deadline and os.path.exists(os.path.join(self.mnt, "ODD")):
            time.sleep(0.1)
        self.assertEqual(sorted(os.listdir(self.mnt)), ["PHOTOS"])
        self.assertEqual(sorted(os.listdir(deep)), ["IMG_0001.JPG", "new.txt", "pack.zip"])
        self.assertEqual(os.stat(os.path.join(deep, "new.txt")).st_size, 9)
        self.assertEqual(os.getxattr(path, "user.comment"), b"new note")
        os.kill(self.proc.pid, signal.SIGTERM)
        self.assertEqual(self.ended()[0], 0)

    def test_a_second_mount_is_refused_and_ctrl_c_ends_the_first(self):
        self.mount()
        code, out, err = self.nelox("--mount", self.mnt)
        self.assertEqual(code, 2)
        self.assertIn("something is mounted there already", err)
        self.assertIn("fusermount3 -u", err)
        code, _, err = self.nelox("--mount", os.path.join(self.dir, "none"))
        self.assertEqual(code, 2, err)
        os.kill(self.proc.pid, signal.SIGINT)
        self.assertEqual(self.ended()[0], 0)

    def test_unmount_while_a_listing_runs(self):
        self.mount()
        # A listing that takes its time over each entry, so it is under way.
        listing = subprocess.Popen(["find", self.mnt, "-exec", "sleep", "0.1", ";", "-printf", "%s %p\n"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        self.assertIsNone(listing.poll())
        busy = subprocess.run(["fusermount3", "-u", self.mnt], capture_output=True, text=True)
        if busy.returncode != 0:
            self.assertIn("busy", busy.stderr)
            subprocess.run(["fusermount3", "-u", "-z", self.mnt], check=True)
        out, _ = listing.communicate(timeout=30)
        self.assertTrue(out)
        self.assertEqual(self.ended()[0], 0)

if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
