#!/usr/bin/env python3
"""Lists of other tools and Nelox's own exports imported as volumes: ncdu
and rclone lists made by the real tools, find -printf lines, export then
import, and damaged lists refused with their line, adding nothing.

usage: import_test.py NELOX_BINARY
"""
import csv
import hashlib
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import unittest

import script_actions_test as base
from script_actions_test import ScriptRun, arc_archive

FIND_LAYOUT = "%y\t%s\t%T@\t%P\n"


def sqlite_rows(path, query):
    connection = sqlite3.connect(path)
    try:
        return connection.execute(query).fetchall()
    finally:
        connection.close()


class ImportTest(ScriptRun):
    FILES = {"a.txt": (3, (2021, 5, 6)), "sub/b.bin": (2000, (2019, 1, 2)), "sub/deep/c": (0, None),
             "sp ace/ü.txt": (7, None), ".hidden": (1, None)}

    def setUp(self):
        super().setUp()
        self.root = self.tree("src", self.FILES)
        os.makedirs(os.path.join(self.root, "empty"))

    def records(self, volume, catalog=None):
        """Entry records of one volume, without the volume record: a set.
        The checksum columns, there once any volume has checksums, are left
        out: rclone's hashes give them to the catalog."""
        out = self.ok("--export", "csv", "--volume", volume + ":")
        rows = list(csv.reader(io.StringIO(out, newline="")))[1:]
        return {tuple(r[:1] + r[2:8]) for r in rows if r[0] != "volume"}

    def list_file(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_lists_of_the_real_tools_match_a_reading(self):
        self.read(self.root, "DISK")
        made = {}
        if shutil.which("ncdu"):
            made["ncdu"] = os.path.join(self.dir, "ncdu.json")
            subprocess.run(["ncdu", "-e", "-o", made["ncdu"], self.root], check=True, capture_output=True)
        if shutil.which("rclone"):
            run = subprocess.run(["rclone", "lsjson", "-R", "--hash", self.root], check=True, capture_output=True,
                                 env=dict(self.env, RCLONE_CONFIG="/dev/null"))
            made["rclone"] = self.list_file("rclone.json", run.stdout.decode())
        run = subprocess.run(["find", self.root, "-mindepth", "1", "-printf", FIND_LAYOUT], check=True,
                             capture_output=True)
        made["find"] = self.list_file("find.txt", run.stdout.decode())
        read = self.records("DISK")
        for fmt, path in made.items():
            with self.subTest(format=fmt):
                out = self.ok("--import", fmt, path, "--label", fmt)
                self.assertTrue(out.startswith("imported volume %s: 5 files, 4 directories" % fmt.upper()), out)
                self.assertEqual(self.records(fmt.upper()), read)

    @unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
    def test_rclone_hashes_are_kept_and_find_copies_by_the_same_algorithm(self):
        root = self.tree("cloud", {"a.txt": (5, None), "sub/same.txt": (5, None), "other": (6, None)})
        with open(os.path.join(root, "a.txt"), "w") as f:
            f.write("hello")
        with open(os.path.join(root, "sub", "same.txt"), "w") as f:
            f.write("hello")
        run = subprocess.run(["rclone", "lsjson", "-R", "--hash", root], check=True, capture_output=True,
                             env=dict(self.env, RCLONE_CONFIG="/dev/null"))
        self.ok("--import", "rclone", self.list_file("rclone.json", run.stdout.decode()), "--label", "cloud")
        rows = sqlite_rows(self.catalog + ".sqlite",
                           "SELECT d.location, e.name, c.algorithm, c.value, e.mtime * 1000000000 + e.mtime_ns"
                           " FROM checksums c JOIN entries e ON e.id = c.entry_id"
                           " JOIN directories d ON d.id = e.directory_id")
        by_file = {}
        for location, name, algorithm, value, nanos in rows:
            by_file.setdefault(location + "\\" + name, {})[algorithm] = value
            path = os.path.join(root, *(location.split("\\")[1:] + [name]))
            self.assertEqual(nanos, os.stat(path).st_mtime_ns, path)
        self.assertEqual(sorted(by_file), ["\\a.txt", "\\other", "\\sub\\same.txt"])
        for algorithm in ("md5", "sha1", "sha256"):
            self.assertEqual(by_file["\\a.txt"][algorithm], hashlib.new(algorithm, b"hello").hexdigest())
        # A second remote that gives md5 alone finds its copy through md5;
        # crc32, too short to prove anything, finds none.
        hello_md5 = hashlib.md5(b"hello").hexdigest()
        self.ok("--import", "rclone", self.list_file("s3.json", json.dumps([
            {"Path": "hello.txt", "Size": 5, "IsDir": False, "Hashes": {"md5": hello_md5.upper()}},
            {"Path": "crc", "Size": 6, "IsDir": False, "Hashes": {"crc32": by_file["\\other"]["crc32"]}}])),
            "--label", "s3")
        out = self.ok("--duplicates", "--by", "content", "--format", "csv")
        rows = list(csv.reader(io.StringIO(out, newline="")))[1:]
        self.assertEqual({(r[0], r[1], r[2], r[3], r[6]) for r in rows},
                         {("1", "md5:" + hello_md5, "identical", volume, name)
                          for volume, name in (("CLOUD", "a.txt"), ("CLOUD", "same.txt"), ("S3", "hello.txt"))})

    def test_export_then_import_gives_the_same_records(self):
        with open(os.path.join(self.root, "sub", "tools.arc"), "wb") as f:
            f.write(arc_archive([("MEMBER.TXT", 77, (10 << 9) | (5 << 5) | 7)]))
        with open(os.path.join(self.root, "=cmd,\"x\".txt"), "w") as f:
            f.write("x")
        # A link and its target, a time before 1980 and one to the nanosecond.
        os.symlink("sub/b.bin", os.path.join(self.root, "shortcut"))
        os.utime(os.path.join(self.root, "a.txt"), ns=(0, -142_000_000_123_456_789))
        os.utime(os.path.join(self.root, "sub", "deep", "c"), ns=(0, 1_766_000_000_987_654_321))
        self.read(self.root, "DISK")
        self.read(self.tree("two", {"x": (1, None)}), "TWO")
        self.ok("--set-comment", "DISK:/sub/b.bin", 'a, "quoted" comment')
        self.ok("--set-comment", "TWO:", "volume note")
        for fmt in ("csv", "jsonl"):
            with self.subTest(format=fmt):
                exported = self.ok("--export", fmt)
                path = self.list_file("export." + fmt, exported)
                fresh = os.path.join(self.dir, "FRESH-%s.CAT" % fmt)
                code, out, err = self.nelox("--import", fmt, path, fresh, catalog=False)
                self.assertEqual(code, 0, err)
                self.assertEqual(out.count("imported volume"), 2)
                again = subprocess.run([base.NELOX, "--export", fmt, fresh], capture_output=True).stdout.decode()
                self.assertEqual(again, exported)
                self.assertIn("link", again)
                self.assertIn("sub/b.bin", again)

    def test_far_years_are_exported_as_date_times_the_import_reads_back(self):
        # Before year 1000, after 9999, past 2^31 seconds, and beyond the
        # years the C library's local time reaches (UTC then).
        times = {"early": "-30000000000", "y2038": "2147483648", "late": "300000000000",
                 "far": "1000000000000000000", "before": "-1000000000000000000"}
        listed = "".join("f\t1\t%s\t%s\n" % (t, name) for name, t in times.items())
        env = self.env
        self.env = dict(env, TZ="UTC0")
        self.ok("--import", "find", self.list_file("far.txt", listed), "--label", "FAR")
        dates = {r["name"]: r["date"] for r in map(json.loads, self.ok("--export", "jsonl").splitlines())}
        self.assertEqual({name: dates[name] for name in times}, {
            "early": "1019-05-04T18:40:00+00:00", "y2038": "2038-01-19T03:14:08+00:00",
            "late": "+11476-08-15T05:20:00+00:00", "far": "+31688740476-10-23T01:46:40Z",
            "before": "-31688736537-03-10T22:13:20Z"})
        for fmt in ("csv", "jsonl"):
            for zone in ("UTC0", "America/St_Johns"):
                with self.subTest(format=fmt, zone=zone):
                    self.env = dict(env, TZ=zone)
                    exported = self.ok("--export", fmt)
                    fresh = os.path.join(self.dir, "FRESH-%s-%s.CAT" % (fmt, zone.replace("/", "-")))
                    code, out, err = self.nelox("--import", fmt, self.list_file("far." + fmt, exported), fresh,
                                                catalog=False)
                    self.assertEqual(code, 0, err)
                    again = subprocess.run([base.NELOX, "--export", fmt, fresh], capture_output=True,
                                           env=self.env).stdout.decode()
                    self.assertEqual(again, exported)
        self.env = env

    def test_an_export_with_checksum_columns_imports_the_same_records(self):
        self.read(self.root, "DISK", "--hash", "full")
        exported = list(csv.reader(io.StringIO(self.ok("--export", "csv"), newline="")))
        self.assertEqual(exported[0][-3:], ["checksum", "checksum_kind", "unreadable"])
        path = os.path.join(self.dir, "export.csv")
        with open(path, "w", newline="") as f:
            csv.writer(f, lineterminator="\r\n").writerows(exported)
        fresh = os.path.join(self.dir, "FRESH.CAT")
        code, out, err = self.nelox("--import", "csv", path, fresh, catalog=False)
        self.assertEqual(code, 0, err)
        again = subprocess.run([base.NELOX, "--export", "csv", fresh], capture_output=True).stdout.decode()
        # The records come back; the checksums stay with the catalog that took them.
        self.assertEqual(list(csv.reader(io.StringIO(again, newline=""))), [r[:-3] for r in exported])

    def test_damaged_lists_are_refused_with_line_and_reason(self):
        self.read(self.root, "DISK")
        exported = self.ok("--export", "csv").split("\r\n")
        jsonl = self.ok("--export", "jsonl").splitlines()
        with open(self.catalog, "rb") as f:
            before = f.read()
        cases = [
            ("csv", "\r\n".join(exported[:3] + ["file,DISK,\\,,x,12a,,"] + exported[3:]), "line 4: bad size"),
            ("csv", "\r\n".join(exported[:2] + ['file,DISK,\\,,"open'] ), "line 3: a quoted field never ends"),
            ("csv", "name,size\r\n", "line 1: not a Nelox CSV export"),
            ("csv", "\r\n".join([exported[0], "file,NOVOL,\\,,x,1,,"]), "line 2: an entry of volume NOVOL before"),
            ("jsonl", "\n".join(jsonl[:2] + ['{"kind":"file",'] + jsonl[2:]), "line 3:"),
            ("jsonl", "\n".join(jsonl[:2] + ['{"kind":"file","volume":"DISK","directory":"\\\\","name":"q",'
                                             '"size":1,"date":"2021-02-30"}']), "line 3: bad date"),
            ("jsonl", "\n".join(jsonl + [jsonl[0]]), "volume DISK listed twice"),
            ("csv", "\r\n".join(exported[:2] + ["file,DISK,\\,,t,1,2021-02-03T10:00:00,"]), "line 3: bad date"),
            ("csv", "\r\n".join(exported[:2] + ["file,DISK,\\,,t,1,2021-02-03T24:00:00Z,"]), "line 3: bad date"),
            ("csv", "\r\n".join(exported[:2] + ["link,DISK,\\,,t,0,2021-02-03T10:00:00+25:00,"]), "line 3: bad date"),
            ("csv", "\r\n".join(exported[:2] + ["pipe,DISK,\\,,t,0,,"]), "line 3: unknown kind 'pipe'"),
            ("find", "f\t1\t1600000000\ta\nd\t0\t1600000000\n", "line 2: expected TYPE"),
            ("find", "f\t1\t1600000000\ta/../b\n", "line 1: bad path"),
            ("ncdu", '[1,2,{},[{"name":"/x"},{"name":"a","asize":-4}]]', "line 1: bad \"asize\""),
            ("ncdu", '[1,2,{},\n[{"name":"/x"},\n{"name":"a",\n', "not an ncdu export"),
            ("ncdu", '{"not":"ncdu"}', "line 1: not an ncdu export"),
            ("rclone", '[\n{"Path":"a","Size":1,"IsDir":false},\n{"Path":"b","Size":"big"}\n]', "line 3: bad \"Size\""),
            ("rclone", '[\n{"Path":"a","Size":1,"Hashes":{"md5":"not hex"}}\n]', "line 2: bad hash \"md5\""),
            ("rclone", '[{"Path":"a","Size":1,"Hashes":{"xxh3-128":"00"}}]', "line 1: bad hash"),
        ]
        for n, (fmt, text, says) in enumerate(cases):
            with self.subTest(format=fmt, says=says):
                path = self.list_file("bad%d" % n, text)
                args = ["--import", fmt, path] + ([] if fmt in ("csv", "jsonl") else ["--label", "NEW"])
                if fmt in ("csv", "jsonl"):
                    self.ok("--delete-volume", "DISK")
                code, out, err = self.nelox(*args)
                self.assertEqual((code, out), (4, ""), err)
                self.assertIn(says, err)
                self.assertIn("nothing imported", err)
                self.assertEqual(err.count("\n"), 1)
                if fmt in ("csv", "jsonl"):
                    self.read(self.root, "DISK")
        self.ok("--delete-volume", "DISK")
        self.read(self.root, "DISK")
        with open(self.catalog, "rb") as f:
            self.assertEqual(len(f.read()), len(before))

    def test_names_and_labels(self):
        path = self.list_file("f.txt", "f\t1\t1600000000\ta\n")
        self.read(self.root, "DISK")
        for args, says in ((["--import", "find", path], "--label NAME"),
                           (["--import", "find", path, "--label", "disk"], "volume DISK is in"),
                           (["--import", "find", os.path.join(self.dir, "none"), "--label", "N"], "cannot read")):
            with self.subTest(args=args):
                code, _, err = self.nelox(*args)
                self.assertIn(code, (2, 4), err)
                self.assertIn(says, err)
        self.ok("--import", "find", path, "--label", "new one")
        self.assertEqual(self.ok("--list", "--format", "paths"), "DISK\nNEW ONE\n")
        # A NUL-ended list holds names with line ends.
        path = self.list_file("z.txt", "f\t5\t1600000000\tline\nend\0d\t0\t1600000000\tdir\0")
        self.ok("--import", "find", path, "--label", "NUL")
        self.assertEqual(self.ok("--find", "--volume", "NUL:", "--format", "paths"), "NUL/dir\nNUL/line?end\n")


if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
