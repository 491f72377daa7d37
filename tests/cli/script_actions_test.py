#!/usr/bin/env python3
"""Nelox from scripts: real runs of the built binary with no terminal
(standard input /dev/null, output to pipes), the results read back with
Python's csv and json modules and compared with the files on disk.

usage: script_actions_test.py NELOX_BINARY
"""
import csv
import datetime
import fcntl
import io
import json
import os
import pty
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest
import zipfile

NELOX = None
MIB = 1024 * 1024


def local_date(seconds):
    t = time.localtime(seconds)
    return "%04d-%02d-%02d" % (t.tm_year, t.tm_mon, t.tm_mday)


def local_time(seconds):
    """As exports give a whole time: local, to the second, with the offset."""
    return datetime.datetime.fromtimestamp(int(seconds)).astimezone().isoformat(timespec="seconds")


def set_mtime(path, y, m, d):
    stamp = time.mktime((y, m, d, 12, 0, 0, 0, 0, -1))
    os.utime(path, (stamp, stamp))


def stored_name(name):
    """A name as the catalog stores it: control characters as "?"."""
    return "".join("?" if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 else c for c in name)


class ScriptRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nelox-cli-")
        self.catalog = os.path.join(self.dir, "TEST.CAT")
        # The user's own settings directory stays out.
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "no-user-settings"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def nelox(self, *args, catalog=True):
        argv = [NELOX, *args] + ([self.catalog] if catalog else [])
        run = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir, timeout=120,
                             env=self.env)
        return run.returncode, run.stdout.decode("utf-8"), run.stderr.decode("utf-8")

    def ok(self, *args, status=0):
        code, out, err = self.nelox(*args)
        self.assertEqual(code, status, err)
        return out

    def tree(self, name, files):
        """files: relative path -> (size, (y, m, d) or None)."""
        root = os.path.join(self.dir, name)
        for rel, (size, date) in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.truncate(size)  # sparse: sizes cost no disk
            if date:
                set_mtime(path, *date)
        return root

    def read(self, root, label, *extra):
        self.ok("--read", root, "--label", label, *extra)

    def disk_entries(self, root, volume):
        """What the catalog should hold for a tree: (volume, directory, name) -> row."""
        rows = {}
        for top, dirs, files in os.walk(root):
            rel = os.path.relpath(top, root)
            directory = "\\" if rel == "." else "\\" + rel.replace("/", "\\")
            for n in dirs:
                st = os.lstat(os.path.join(top, n))
                rows[(volume, directory, stored_name(n))] = ("directory", "", local_time(st.st_mtime))
            for n in files:
                st = os.lstat(os.path.join(top, n))
                rows[(volume, directory, stored_name(n))] = ("file", str(st.st_size), local_time(st.st_mtime))
        # Catalog directory paths hold the stored form of each name too.
        return {(v, stored_name(d), n): r for (v, d, n), r in rows.items()}


def arc_archive(members):
    """An .ARC archive of stored members: (name, original size, packed date)."""
    out = b""
    for name, size, date in members:
        data = b"x" * 5
        out += bytes([0x1A, 2]) + name.encode().ljust(13, b"\0") + len(data).to_bytes(4, "little")
        out += date.to_bytes(2, "little") + b"\0\0" + b"\0\0" + size.to_bytes(4, "little") + data
    return out + b"\x1A\0"


class ExportTest(ScriptRun):
    NAMES = {
        "plain.txt": (10, (2020, 1, 2)),
        "comma,name.txt": (11, None),
        'quote"d.txt': (12, None),
        "new\nline.txt": (13, None),
        "ünïcødé ✓.txt": (14, None),
        "sub dir/deeper/x.bin": (15, None),
    }

    def setUp(self):
        super().setUp()
        self.root = self.tree("src", self.NAMES)
        self.archive = os.path.join(self.root, "sub dir", "tools.arc")
        with open(self.archive, "wb") as f:
            f.write(arc_archive([("MEMBER.TXT", 77, 5287)]))
        self.read(self.root, "Work")

    def test_csv_holds_every_entry_field_by_field(self):
        out = self.ok("--export", "csv")
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows[0], ["kind", "volume", "directory", "archive", "name", "size", "date", "comment"])
        self.assertTrue(out.endswith("\r\n"))
        volumes = [r for r in rows[1:] if r[0] == "volume"]
        self.assertEqual([r[1] for r in volumes], ["WORK"])
        got = {(r[1], r[2], r[4]): (r[0], r[5], r[6]) for r in rows[1:] if r[0] not in ("volume", "member")}
        self.assertEqual(got, self.disk_entries(self.root, "WORK"))
        self.assertIn(("WORK", "\\", "new?line.txt"), got)
        members = [r for r in rows if r[0] == "member"]
        self.assertEqual(members, [["member", "WORK", "\\sub dir", "tools.arc", "MEMBER.TXT", "77", "1990-05-07", ""]])

    def test_json_and_json_lines_agree_with_csv(self):
        rows = list(csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline="")))
        document = json.loads(self.ok("--export", "json"))
        lines = [json.loads(line) for line in self.ok("--export", "jsonl").splitlines()]
        self.assertEqual(document, lines)
        self.assertEqual(len(document), len(rows))
        for record, row in zip(document, rows):
            for key in ("kind", "volume", "directory", "archive", "name"):
                self.assertEqual(record[key], row[key])
            self.assertEqual("" if record["size"] is None else str(record["size"]), row["size"])
            self.assertEqual(record["date"] or "", row["date"])
            self.assertIsNone(record["comment"])
        subdir = [r for r in document if r["name"] == "sub dir"][0]
        self.assertEqual((subdir["kind"], subdir["size"]), ("directory", None))

    def test_find_text_lines_and_the_catalog_left_as_it_was(self):
        with open(self.catalog, "rb") as f:
            before = f.read()
        out = self.ok("--find", "*.TXT")
        names = sorted(line.split("\t")[2] for line in out.splitlines())
        wanted = [os.path.basename(stored_name(n)) for n in self.NAMES if n.endswith(".txt")] + ["MEMBER.TXT"]
        self.assertEqual(names, sorted(wanted))
        line = [l for l in out.splitlines() if "\tplain.txt\t" in l][0]
        self.assertEqual(line, "WORK\t\\\tplain.txt\t10\t2020-01-02\t")
        with open(self.catalog, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_find_folds_case_and_accents_of_every_script(self):
        for typed in ("ÜNÏ", "u\u0308nï", "ünïcødé ✓"):  # capitals, decomposed, whole
            names = [line.split("\t")[2] for line in self.ok("--find", typed).splitlines()]
            self.assertEqual(names, ["ünïcødé ✓.txt"], typed)

    def test_list_counts_the_volume(self):
        listed = list(csv.DictReader(io.StringIO(self.ok("--list", "--format", "csv"), newline="")))
        self.assertEqual(len(listed), 1)
        v = listed[0]
        self.assertEqual((v["volume"], v["files"], v["directories"], v["members"]), ("WORK", "7", "2", "1"))
        arc = os.path.getsize(self.archive)
        self.assertEqual(v["bytes"], str(sum(size for size, _ in self.NAMES.values()) + arc))


class FilterTest(ScriptRun):
    def setUp(self):
        super().setUp()
        self.root = self.tree("src", {
            "exact.bin": (100 * MIB, (2024, 2, 28)),
            "above.bin": (100 * MIB + 1, (2024, 2, 29)),
            "small.txt": (1023, (2024, 3, 1)),
            "kilo.txt": (1024, (2023, 12, 31)),
        })
        self.read(self.root, "F")

    def found(self, *args):
        code, out, err = self.nelox("--find", *args)
        self.assertIn(code, (0, 1), err)
        names = sorted(line.split("\t")[2] for line in out.splitlines())
        self.assertEqual(code, 0 if names else 1)
        return names

    def test_edges(self):
        cases = [
            (["--size", "+100M"], ["above.bin"]),
            (["--size", "-100M"], ["kilo.txt", "small.txt"]),
            (["--size", "-1K"], ["small.txt"]),
            (["--size", "+1K", "--size", "-100M"], []),
            (["--newer", "2024-02-29"], ["above.bin", "small.txt"]),
            (["--older", "2024-02-29"], ["exact.bin", "kilo.txt"]),
            (["--newer", "2024-02-29", "--older", "2024-03-01"], ["above.bin"]),
            (["*.BIN", "--newer", "2024-02-29"], ["above.bin"]),
            (["--regex", "^(exact|kilo)"], ["exact.bin", "kilo.txt"]),
            (["--regex", "BIN$"], []),  # case counts for a regular expression
            (["--volume", "G:"], []),
            (["KILO", "--volume", "F:"], ["kilo.txt"]),
            (["--comment", "x"], []),  # nothing has a comment
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.found(*args), expected)

    def test_usage_errors_are_one_line_with_status_2(self):
        for args in (["--find", "--size", "100M"], ["--find", "--newer", "2024-02-30"], ["--find", "--regex", "("],
                     ["--find", "x", "--regex", "y"], ["--list", "--size", "+1"], ["--export", "xml"],
                     ["--find", "--list"], ["--label", "X"], ["--find", "a", "b"]):
            with self.subTest(args=args):
                code, out, err = self.nelox(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("nelox: "), err)


class DuplicatesTest(ScriptRun):
    def test_groups_across_three_volumes_biggest_total_first(self):
        for n, label in enumerate(("ONE", "TWO", "THREE")):
            files = {"same.bin": (5000, (2020, 5, 5)), "own%d.bin" % n: (9999, None), "photo.jpg": (3000, None)}
            if n == 2:
                files["photo.jpg"] = (3001, None)  # same name, other size
                files["sub/same.bin"] = (5000, (2021, 1, 1))
            self.read(self.tree("v%d" % n, files), label)
        groups = json.loads(self.ok("--duplicates", "--format", "json"))
        self.assertEqual([(g["name"], g["size"], g["count"], g["total"]) for g in groups],
                         [("same.bin", 5000, 4, 20000), ("photo.jpg", 3000, 2, 6000)])
        places = sorted((m["volume"], m["directory"]) for m in groups[0]["members"])
        self.assertEqual(places, [("ONE", "\\"), ("THREE", "\\"), ("THREE", "\\sub"), ("TWO", "\\")])
        by_date = json.loads(self.ok("--duplicates", "--by", "name,size,date", "--format", "json"))
        self.assertEqual([(g["name"], g["count"]) for g in by_date], [("same.bin", 3), ("photo.jpg", 2)])
        rows = list(csv.DictReader(io.StringIO(self.ok("--duplicates", "--format", "csv"), newline="")))
        self.assertEqual([r["group"] for r in rows], ["1"] * 4 + ["2"] * 2)


class ReadTest(ScriptRun):
    def test_read_rules_and_exit_statuses(self):
        root = self.tree("src", {"a.txt": (1, None)})
        code, _, err = self.nelox("--read", root)
        self.assertEqual(code, 2)
        self.assertIn("--label", err)
        self.assertFalse(os.path.exists(self.catalog))
        self.read(root, "Disk")
        code, _, err = self.nelox("--read", root, "--label", "disk")
        self.assertEqual(code, 2)  # already catalogued
        self.assertIn("--update", err)
        with open(os.path.join(root, "b.txt"), "wb") as f:
            f.write(b"bb")
        self.read(root, "DISK", "--update")
        self.assertEqual(sorted(l.split("\t")[2] for l in self.ok("--find", "*").splitlines()), ["a.txt", "b.txt"])
        code, _, err = self.nelox("--read", os.path.join(self.dir, "missing"), "--label", "M")
        self.assertEqual(code, 4, err)
        self.assertEqual(err.count("\n"), 1)

    def catalog_bytes(self):
        with open(self.catalog, "rb") as f:
            return f.read()

    def test_a_medium_failing_on_an_archive_fails_the_read_and_keeps_the_catalog(self):
        import zipfile
        root = self.tree("stick", {"photos/a.jpg": (10, None)})
        with zipfile.ZipFile(os.path.join(root, "photos", "pack.zip"), "w") as z:
            z.writestr("m1.txt", "one")
            z.writestr("m2.txt", "two")
        self.read(root, "STICK")
        before = self.catalog_bytes()
        for nth, what in ((1, "open"), (2, "read")):
            with self.subTest(what):
                # The test build's seam: the nth operation on the archive fails as a dying medium's does.
                env = dict(self.env, NELOX_FORCE_DEVICE_ERROR="EIO:pack.zip:%d" % nth)
                run = subprocess.run([NELOX, "--read", root, "--label", "STICK", "--update", self.catalog], stdin=subprocess.DEVNULL,
                                     capture_output=True, cwd=self.dir, timeout=120, env=env)
                err = run.stderr.decode()
                self.assertEqual(run.returncode, 4, err)
                self.assertEqual(err, "nelox: %s: cannot read: Input/output error\n"
                                 % os.path.join(root, "photos", "pack.zip"))
                self.assertEqual(self.catalog_bytes(), before)
                self.assertEqual(sorted(os.listdir(self.dir)), ["TEST.CAT", "TEST.CAT.sqlite", "stick"])

    def test_a_read_error_inside_a_hashed_file_is_reported_and_the_read_goes_on(self):
        root = self.tree("stick", {"a.bin": (200000, None), "b.txt": (5, None)})
        # The test build's seam: the second operation on a.bin (its first read) fails as a dying medium's does.
        env = dict(self.env, NELOX_FORCE_DEVICE_ERROR="EIO:a.bin:2")
        run = subprocess.run([NELOX, "--read", root, "--label", "STICK", "--hash", "full", self.catalog],
                             stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir, timeout=120, env=env)
        err = run.stderr.decode()
        self.assertEqual(run.returncode, 0, err)
        self.assertEqual(err, "nelox: %s: read error: Input/output error; no checksum kept\n"
                         % os.path.join(root, "a.bin"))
        rows = {r["name"]: r for r in csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline=""))}
        self.assertEqual((rows["a.bin"]["checksum"], rows["a.bin"]["unreadable"]),
                         ("", "read error: Input/output error"))
        xxh = subprocess.run(["xxhsum", "-H2", os.path.join(root, "b.txt")], capture_output=True).stdout.decode()
        self.assertEqual((rows["b.txt"]["checksum"], rows["b.txt"]["checksum_kind"]), (xxh.split()[0], "xxh3-128"))

    def test_a_read_error_inside_a_file_of_a_disk_image_is_reported_and_the_read_goes_on(self):
        tools = {"fat": ("mkfs.fat", "mcopy"), "iso": ("genisoimage",)}
        big = bytes(range(256)) * 800  # 204,800 bytes: read in several blocks
        for kind, needed in tools.items():
            with self.subTest(kind):
                if not all(shutil.which(t) for t in needed):
                    self.skipTest("no " + " or ".join(needed))
                files = self.tree("files-" + kind, {})
                os.makedirs(files, exist_ok=True)
                for name, data in (("A.BIN", big), ("B.TXT", b"hello")):
                    with open(os.path.join(files, name), "wb") as f:
                        f.write(data)
                image = os.path.join(self.dir, kind + ".img")
                if kind == "fat":
                    subprocess.run(["mkfs.fat", "-C", "-n", "FLOPPY", image, "1440"], check=True, capture_output=True)
                    for name in ("A.BIN", "B.TXT"):
                        subprocess.run(["mcopy", "-i", image, os.path.join(files, name), "::" + name], check=True,
                                       capture_output=True)
                else:
                    subprocess.run(["genisoimage", "-quiet", "-V", "DISC", "-o", image, files], check=True,
                                   capture_output=True)
                # The test build's seam: the first read of A.BIN inside the image fails as a dying medium's does.
                env = dict(self.env, NELOX_FORCE_DEVICE_ERROR="EIO:A.BIN")
                self.catalog = os.path.join(self.dir, kind.upper() + ".CAT")
                run = subprocess.run([NELOX, "--read", image, "--hash", "full", self.catalog], stdin=subprocess.DEVNULL,
                                     capture_output=True, cwd=self.dir, timeout=120, env=env)
                err = run.stderr.decode()
                self.assertEqual(run.returncode, 0, err)
                self.assertEqual(err, "nelox: %s/A.BIN: read error: Input/output error; no checksum kept\n" % image)
                rows = {r["name"]: r for r in csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline=""))}
                self.assertEqual((rows["A.BIN"]["checksum"], rows["A.BIN"]["unreadable"]),
                                 ("", "read error: Input/output error"))
                xxh = subprocess.run(["xxhsum", "-H2", os.path.join(files, "B.TXT")], capture_output=True)
                self.assertEqual(rows["B.TXT"]["checksum"], xxh.stdout.decode().split()[0])

    def test_an_update_from_a_source_that_holds_nothing_needs_force(self):
        root = self.tree("stick", {"a.jpg": (10, None), "sub/b.jpg": (20, None)})
        self.read(root, "PHOTOS")
        # A comment on a.jpg: its comment flag set and the comment's line after it.
        commented = self.catalog_bytes().replace(b"FTFa.jpg\r\n", b"TTFa.jpg\r\nkeep me\r\n", 1)
        self.assertIn(b"keep me", commented)
        with open(self.catalog, "wb") as f:
            f.write(commented)
        before = self.catalog_bytes()
        empty = os.path.join(self.dir, "mnt")
        os.mkdir(empty)
        code, _, err = self.nelox("--read", empty, "--label", "PHOTOS", "--update")
        self.assertEqual(code, 4, err)
        self.assertIn("would remove its 3 entries and 1 comment ", err)
        self.assertIn("--force", err)
        self.assertEqual(err.count("\n"), 1)
        self.assertEqual(self.catalog_bytes(), before)
        code, _, err = self.nelox("--read", empty, "--label", "PHOTOS", "--force")
        self.assertEqual(code, 2, err)  # --force belongs to --update
        self.ok("--read", empty, "--label", "PHOTOS", "--update", "--force")
        self.assertEqual(self.nelox("--find", "*")[0], 1)  # nothing left, as asked
        # A source with entries needs no --force.
        self.ok("--read", root, "--label", "PHOTOS", "--update")
        self.assertEqual(len(self.ok("--find", "*").splitlines()), 3)

    def test_an_update_carries_comments_to_renamed_files_and_reports_the_rest(self):
        root = self.tree("stick", {"photos/a.jpg": (10, None), "photos/b.jpg": (20, None),
                                   "photos/c.jpg": (30, None)})
        self.read(root, "STICK")
        for name, text in (("a.jpg", "beach"), ("b.jpg", "deleted one"), ("c.jpg", "copied twice")):
            self.ok("--set-comment", "STICK:/photos/" + name, text)
        os.makedirs(os.path.join(root, "2019"))
        os.rename(os.path.join(root, "photos", "a.jpg"), os.path.join(root, "2019", "a-2019.jpg"))
        os.remove(os.path.join(root, "photos", "b.jpg"))
        # Two copies of c.jpg, same size and time: neither is known to be it.
        for copy in ("c1.jpg", "c2.jpg"):
            shutil.copy2(os.path.join(root, "photos", "c.jpg"), os.path.join(root, "photos", copy))
        os.remove(os.path.join(root, "photos", "c.jpg"))
        code, _, err = self.nelox("--read", root, "--label", "STICK", "--update")
        self.assertEqual(code, 0, err)
        listed = self.catalog + ".dropped-comments.txt"
        self.assertEqual(err, "nelox: STICK:\\photos\\b.jpg: comment not carried over: deleted one\n"
                              "nelox: STICK:\\photos\\c.jpg: comment not carried over: copied twice\n"
                              "nelox: %s: lists them\n" % listed)
        with open(listed, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[1:], ["STICK\t\\photos\tb.jpg\tdeleted one", "STICK\t\\photos\tc.jpg\tcopied twice"])
        found = self.ok("--find", "*.jpg", "--format", "csv")
        self.assertIn("a-2019.jpg", [row for row in found.splitlines() if "beach" in row][0])
        self.assertNotIn("copied twice", found)

    def test_whole_times_and_links_in_finds_and_exports(self):
        root = self.tree("src", {"early.txt": (1, None), "late.txt": (2, None), "old.txt": (3, None)})
        morning = time.mktime((2026, 12, 24, 9, 30, 0, 0, 0, -1))
        os.utime(os.path.join(root, "early.txt"), (morning, morning))
        os.utime(os.path.join(root, "late.txt"), (morning + 3600, morning + 3600))
        sixties = time.mktime((1965, 6, 1, 12, 0, 0, 0, 0, -1))
        os.utime(os.path.join(root, "old.txt"), (sixties, sixties))
        os.symlink("late.txt", os.path.join(root, "shortcut"))
        self.read(root, "SRC")
        names = lambda *args: sorted(line.split(",")[4] for line in self.ok("--find", "*", "--format", "csv", *args).splitlines()[1:])
        self.assertEqual(names("--newer", "2026-12-24T10:00"), ["late.txt", "shortcut"])
        self.assertEqual(names("--newer", "2026-12-24T09:00", "--older", "2026-12-24T10:00"), ["early.txt"])
        self.assertEqual(names("--older", "1970-01-01"), ["old.txt"])  # the catalog's own date says 1980
        code, _, err = self.nelox("--find", "*", "--newer", "2026-12-24T25:00")
        self.assertEqual(code, 2, err)
        self.assertIn("YYYY-MM-DDTHH:MM", err)
        rows = {r["name"]: r for r in csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline=""))}
        self.assertEqual((rows["shortcut"]["kind"], rows["shortcut"]["target"], rows["shortcut"]["size"]),
                         ("link", "late.txt", "0"))
        self.assertEqual(rows["early.txt"]["date"], local_time(morning))
        self.assertEqual(rows["old.txt"]["date"], local_time(sixties))
        document = {r["name"]: r for r in json.loads(self.ok("--export", "json"))}
        self.assertEqual((document["shortcut"]["kind"], document["shortcut"]["target"]), ("link", "late.txt"))
        self.assertIsNone(document["early.txt"]["target"])

    def test_a_file_that_is_no_image_says_so(self):
        self.read(self.tree("src", {"a.txt": (1, None)}), "SRC")
        files = {"copy.cat": self.catalog_bytes(), "photos.7z": b"7z\xbc\xaf\x27\x1c" + b"\0" * 200,
                 "damaged.iso": b"\0" * 32768 + b"\x01CD001" + b"\xff" * 4000}
        for name, data in files.items():
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(data)
            with self.subTest(name):
                code, _, err = self.nelox("--read", path, "--label", "X")
                self.assertEqual(code, 4, err)
                self.assertEqual(err, "nelox: %s: no FAT, ISO 9660, ext, NTFS, exFAT or HFS+ file system or "
                                 "partition table found\n" % path)

    def test_a_one_letter_directory_is_named_as_a_path(self):
        self.tree("q", {"a.txt": (1, None)})
        code, _, err = self.nelox("--read", "q", "--label", "Q")
        self.assertEqual(code, 4, err)
        self.assertEqual(err, "nelox: no such drive: q; to read the directory q, name it ./q\n")
        code, _, err = self.nelox("--read", "r:", "--label", "R")
        self.assertEqual((code, err), (4, "nelox: no such drive: r:\n"))
        self.read("./q", "Q")
        self.assertEqual(self.ok("--find", "*").split("\t")[2], "a.txt")

    def test_messages_never_carry_control_characters(self):
        root = self.tree("src", {"a.txt": (1, None)})
        catalog = os.path.join(self.dir, "\x1b[2J.CAT")
        for attempt in range(2):
            run = subprocess.run([NELOX, "--read", root, "--label", "Q", catalog], stdin=subprocess.DEVNULL,
                                 capture_output=True, cwd=self.dir, timeout=120)
        self.assertEqual(run.returncode, 2)
        self.assertIn(b"?[2J.CAT", run.stderr)
        self.assertNotIn(b"\x1b", run.stderr)

    def test_a_disk_image_is_read_as_the_volume_it_holds(self):
        if not (shutil.which("mkfs.fat") and shutil.which("mcopy")):
            self.skipTest("no dosfstools or mtools")
        image = os.path.join(self.dir, "floppy.img")
        subprocess.run(["mkfs.fat", "-C", "-n", "FLOPPY1", image, "1440"], check=True, capture_output=True)
        data = os.path.join(self.dir, "hello.txt")
        with open(data, "wb") as f:
            f.write(b"hello")
        subprocess.run(["mcopy", "-i", image, data, "::HELLO.TXT"], check=True, capture_output=True)
        self.ok("--read", image)
        out = self.ok("--find", "HELLO")
        self.assertEqual(out.split("\t")[:4], ["FLOPPY1", "\\", "HELLO.TXT", "5"])

    def test_a_disk_relabelled_elsewhere_is_known_by_its_serial(self):
        if not (shutil.which("mkfs.fat") and shutil.which("mcopy") and shutil.which("fatlabel")):
            self.skipTest("no dosfstools or mtools")
        image = os.path.join(self.dir, "stick.img")
        subprocess.run(["mkfs.fat", "-C", "-i", "1234ABCD", "-n", "HOLIDAY", image, "1440"], check=True,
                       capture_output=True)
        data = os.path.join(self.dir, "photo.jpg")
        with open(data, "wb") as f:
            f.write(b"jpeg")
        subprocess.run(["mcopy", "-i", image, data, "::PHOTO.JPG"], check=True, capture_output=True)
        self.ok("--read", image)
        self.ok("--set-comment", "HOLIDAY:/PHOTO.JPG", "the beach")
        subprocess.run(["fatlabel", image, "BACKUP"], check=True, capture_output=True)
        code, _, err = self.nelox("--read", image)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "nelox: BACKUP: the disk catalogued as HOLIDAY (the same serial): updated, "
                              "under its new label\n")
        self.assertEqual([line.split("\t")[0] for line in self.ok("--list").splitlines()[1:]], ["BACKUP"])
        self.assertEqual(self.ok("--find", "PHOTO.JPG").rstrip("\n").split("\t")[-1], "the beach")
        # Another disk of the same label and a serial of its own is another volume.
        other = os.path.join(self.dir, "other.img")
        subprocess.run(["mkfs.fat", "-C", "-i", "99990000", "-n", "OTHER", other, "1440"], check=True,
                       capture_output=True)
        self.ok("--read", other)
        self.assertEqual(len(self.ok("--list").splitlines()[1:]), 2)

    def test_a_disc_image_and_a_zip_member(self):
        if not (shutil.which("genisoimage") and shutil.which("zip")):
            self.skipTest("no genisoimage or zip")
        disc = self.tree("disc", {"docs/file.txt": (5, None)})
        image = os.path.join(self.dir, "disc.iso")
        subprocess.run(["genisoimage", "-quiet", "-V", "MYDISC", "-o", image, disc], check=True, capture_output=True)
        self.ok("--read", image)
        root = self.tree("zipped", {"m.txt": (3, None)})
        subprocess.run(["zip", "-q", "pack.zip", "m.txt"], cwd=root, check=True)
        os.remove(os.path.join(root, "m.txt"))
        self.read(root, "ZIPVOL")
        rows = list(csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline="")))
        got = [(r["kind"], r["volume"], r["directory"], r["archive"], r["name"]) for r in rows if r["kind"] != "volume"]
        self.assertIn(("file", "MYDISC", "\\DOCS", "", "FILE.TXT"), got)
        self.assertIn(("member", "ZIPVOL", "\\", "pack.zip", "m.txt"), got)

    def test_a_damaged_catalog_is_reported_and_never_rewritten(self):
        damaged = b"24   123904 0 FFTWORK:\r\nnot a node line\r\n"
        with open(self.catalog, "wb") as f:
            f.write(damaged)
        root = self.tree("src", {"a.txt": (1, None)})
        for args in (["--read", root, "--label", "X"], ["--find", "*"], ["--export", "csv"]):
            with self.subTest(args=args):
                code, out, err = self.nelox(*args)
                self.assertEqual(code, 3, err)
                self.assertIn("TEST.CAT", err)
                self.assertEqual(err.count("\n"), 1)
        with open(self.catalog, "rb") as f:
            self.assertEqual(f.read(), damaged)
        self.assertEqual(sorted(os.listdir(self.dir)), ["TEST.CAT", "src"])

    def test_lines_after_the_last_volume_are_damage_never_rewritten(self):
        first = b"24        0 0 FFFA:\r\n"
        second = b"24        0 0 FFTB:\r\n0        0 0 TFT\r\nB:\r\n32        1 0 TFFX\r\nmine\r\n"
        root = self.tree("src", {"a.txt": (1, None)})
        for what, joined, line in (("cat a.cat b.cat", first + second, 2),
                                   ("a next flag set to F, a blank line between", first + b"\r\n" + second, 3)):
            with self.subTest(what):
                with open(self.catalog, "wb") as f:
                    f.write(joined)
                for args in (["--list"], ["--read", root, "--label", "X"]):
                    code, _, err = self.nelox(*args)
                    self.assertEqual(code, 3, err)
                    self.assertIn("TEST.CAT: damaged catalog file at line %d" % line, err)
                with open(self.catalog, "rb") as f:
                    self.assertEqual(f.read(), joined)

    def test_a_comment_longer_than_the_editor_takes_survives_a_read(self):
        comment = "c" * 79 + "\u00e9" + "d" * 40
        with open(self.catalog, "wb") as f:
            f.write(b"24        0 0 TFFOLD:\r\n" + comment.encode() + b"\r\n")
        self.read(self.tree("src", {"a.txt": (1, None)}), "NEW")
        with open(self.catalog, "rb") as f:
            self.assertIn(b"0 0 TFFOLD:\r\n" + comment.encode() + b"\r\n", f.read())
        rows = list(csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline="")))
        self.assertEqual([r["comment"] for r in rows if r["kind"] == "volume" and r["volume"] == "OLD"], [comment])

    def test_a_catalog_path_of_any_length_is_kept_whole(self):
        folder = os.path.join(self.dir, "long", "path", "another-level-of-folders", "and-one-more-level")
        os.makedirs(folder)
        catalog = os.path.join(folder, "photo-archive.cat")
        self.assertGreater(len(catalog), 80)
        with open(catalog, "wb") as f:
            f.write(b"24        0 0 FFFOLD:\r\n")
        root = self.tree("src", {"a.txt": (1, None)})
        run = subprocess.run([NELOX, "--read", root, "--label", "LONG", catalog], stdin=subprocess.DEVNULL,
                             capture_output=True, cwd=self.dir, timeout=120, env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["photo-archive.cat", "photo-archive.cat.sqlite"])
        run = subprocess.run([NELOX, "--list", catalog], stdin=subprocess.DEVNULL, capture_output=True,
                             cwd=self.dir, timeout=120, env=self.env)
        self.assertEqual([line.split()[0] for line in run.stdout.decode().splitlines()][-2:], ["LONG", "OLD"])

    def test_a_fifo_or_a_link_loop_is_refused_with_the_reason(self):
        pipe = os.path.join(self.dir, "pipe")
        os.mkfifo(pipe)
        os.symlink("loop2", os.path.join(self.dir, "loop1"))
        os.symlink("loop1", os.path.join(self.dir, "loop2"))
        root = self.tree("src", {"a.txt": (1, None)})
        for name, reason in (("pipe", "a named pipe (FIFO)"), ("loop1", "a loop of symbolic links")):
            for args in (["--read", root, "--label", "X"], ["--list"]):
                with self.subTest(name=name, action=args[0]):
                    run = subprocess.run([NELOX, *args, name], stdin=subprocess.DEVNULL, capture_output=True,
                                         cwd=self.dir, timeout=20, env=self.env)
                    self.assertEqual(run.returncode, 3, run.stderr)
                    self.assertIn("%s: not a catalog file: %s" % (name, reason), run.stderr.decode())
        self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode))
        self.assertEqual(sorted(os.listdir(self.dir)), ["loop1", "loop2", "pipe", "src"])

    def test_defaults_file_that_names_no_catalog(self):
        with open(os.path.join(self.dir, "NELOX.DEF"), "w"):
            pass
        code, _, err = self.nelox("--list", catalog=False)
        self.assertEqual(code, 2)
        self.assertIn("NELOX.DEF", err)

    def test_missing_catalog_for_a_query_is_status_3(self):
        code, _, err = self.nelox("--list")
        self.assertEqual(code, 3)
        self.assertIn("TEST.CAT", err)


@unittest.skipUnless(shutil.which("mkfs.ext4") and shutil.which("sfdisk"), "needs e2fsprogs and sfdisk")
class PartitionTest(ScriptRun):
    """A disk image with two partitions: ext4 labelled ROOT and ext4 without a label."""

    def setUp(self):
        super().setUp()
        self.disk = os.path.join(self.dir, "disk.img")
        with open(self.disk, "wb") as f:
            f.truncate(20 << 20)
        table = "label: dos\nstart=2048, size=16384, type=83\nstart=18432, size=16384, type=83\n"
        subprocess.run(["sfdisk", "-q", self.disk], input=table.encode(), check=True, capture_output=True)
        for number, (start, label) in enumerate([(2048, "ROOT"), (18432, "")], 1):
            part = os.path.join(self.dir, "part%d.img" % number)
            tree = self.tree("tree%d" % number, {"only-in-%d.txt" % number: (number, None)})
            with open(part, "wb") as f:
                f.truncate(16384 * 512)
            subprocess.run(["mkfs.ext4", "-q", "-F", "-d", tree] + (["-L", label] if label else []) + [part],
                           check=True, capture_output=True)
            subprocess.run(["dd", "if=" + part, "of=" + self.disk, "bs=512", "seek=%d" % start, "conv=notrunc"],
                           check=True, capture_output=True)

    def names(self):
        return sorted(line.split("\t")[0] + ":" + line.split("\t")[2] for line in self.ok("--find", "*").splitlines())

    def test_several_partitions_need_a_choice(self):
        code, _, err = self.nelox("--read", self.disk)
        self.assertEqual(code, 2, err)
        self.assertEqual(err, "nelox: %s: several partitions hold a file system: 1 (ext4, ROOT, 8.0M), 2 (ext4, "
                         "8.0M); choose one with --partition N or read them all with --all-partitions\n" % self.disk)
        self.assertFalse(os.path.exists(self.catalog))

    def test_one_partition_or_all(self):
        self.ok("--read", self.disk, "--partition", "2", "--label", "SECOND")
        self.assertEqual(self.names(), ["SECOND:lost+found", "SECOND:only-in-2.txt"])
        # Partition 2 is SECOND again (its UUID): updated under its new name.
        code, _, err = self.nelox("--read", self.disk, "--all-partitions", "--label", "DISK")
        self.assertEqual(code, 0, err)
        self.assertIn("the disk catalogued as SECOND (the same serial): updated", err)
        self.assertEqual(self.names(), ["DISK2:lost+found", "DISK2:only-in-2.txt", "ROOT:lost+found",
                                        "ROOT:only-in-1.txt"])

    def test_a_partition_that_is_not_there(self):
        code, _, err = self.nelox("--read", self.disk, "--partition", "3")
        self.assertEqual(code, 2, err)
        self.assertIn("no partition 3 with a file system; the partitions: 1 (ext4, ROOT, 8.0M)", err)
        for bad in (["--partition", "0"], ["--partition", "x"], ["--partition", "1", "--all-partitions"]):
            with self.subTest(bad):
                self.assertEqual(self.nelox("--read", self.disk, *bad)[0], 2)
        self.assertEqual(self.nelox("--list", "--partition", "1")[0], 2)


class LockTest(ScriptRun):
    def setUp(self):
        super().setUp()
        self.root = self.tree("src", {"a.txt": (1, None)})
        self.read(self.root, "FIRST")
        self.second = self.tree("second", {"b.txt": (2, None)})

    def test_read_fails_or_waits_while_the_catalog_is_held(self):
        with open(self.catalog, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_SH)
            code, _, err = self.nelox("--read", self.second, "--label", "SECOND")
            self.assertEqual(code, 5)
            self.assertIn("in use", err)
            releaser = threading.Timer(0.5, lambda: fcntl.flock(held, fcntl.LOCK_UN))
            releaser.start()
            code, _, err = self.nelox("--read", self.second, "--label", "SECOND", "--wait", "20")
            releaser.join()
            self.assertEqual(code, 0, err)
        self.assertEqual(self.ok("--list").count("\n"), 3)  # the header and both volumes


class NewCatalogLockTest(ScriptRun):
    """Writers of a catalog file that does not exist yet, and names that are no file."""

    def test_reads_started_together_onto_a_new_catalog_both_land(self):
        roots = [self.tree("s%d" % i, {"f%d.txt" % i: (i + 1, None)}) for i in range(2)]
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                if os.path.exists(self.catalog):
                    os.remove(self.catalog)
                runs = [subprocess.Popen([NELOX, "--read", root, "--label", "V%d" % i, "--wait", "60", self.catalog],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         cwd=self.dir, env=self.env) for i, root in enumerate(roots)]
                for run in runs:
                    _, err = run.communicate(timeout=120)
                    self.assertEqual(run.returncode, 0, err)
                listed = self.ok("--list")
                self.assertIn("V0", listed)
                self.assertIn("V1", listed)

    def test_a_failed_read_leaves_no_new_catalog_behind(self):
        code, _, err = self.nelox("--read", os.path.join(self.dir, "missing"), "--label", "X")
        self.assertNotEqual(code, 0, err)
        self.assertFalse(os.path.exists(self.catalog))

    def test_a_fifo_as_catalog_does_not_hang_a_read(self):
        os.mkfifo(self.catalog)
        root = self.tree("src", {"a.txt": (1, None)})
        try:
            run = subprocess.run([NELOX, "--read", root, "--label", "X", self.catalog], stdin=subprocess.DEVNULL,
                                 capture_output=True, cwd=self.dir, env=self.env, timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("--read waited on the FIFO")
        self.assertNotEqual(run.returncode, 0)
        self.assertTrue(stat_is_fifo(self.catalog))


def stat_is_fifo(path):
    import stat
    return stat.S_ISFIFO(os.stat(path).st_mode)


class HostileOutputTest(ScriptRun):
    """Output to a reader that goes away, and expressions that backtrack."""

    def setUp(self):
        super().setUp()
        files = {"file%04d-%s.txt" % (i, "x" * 60): (i, None) for i in range(1500)}
        files["a" * 40 + "!"] = (1, None)
        self.read(self.tree("src", files), "BIG")

    def test_a_closed_pipe_ends_the_run_quietly(self):
        # Both as a shell leaves SIGPIPE and as a caller that ignores it.
        for restore in (True, False):
            for args in (["--export", "csv"], ["--find", "*"], ["--duplicates", "--format", "json"]):
                with self.subTest(args=args, restore=restore):
                    run = subprocess.Popen([NELOX, *args, self.catalog], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                           restore_signals=restore)
                    run.stdout.read(10)
                    run.stdout.close()  # as | head does
                    err = run.stderr.read()
                    run.stderr.close()
                    code = run.wait(timeout=120)
                    self.assertEqual(err, b"")
                    self.assertIn(code, (0, -13))

    def test_backtracking_is_bounded_and_reported(self):
        code, out, err = self.nelox("--find", "--regex", "^(a+)+$")
        self.assertEqual((code, out), (1, ""))
        self.assertIn("names left out: 1", err)
        self.assertEqual(err.count("\n"), 1, err)


def on_terminal(argv, cwd, env, stream):
    """Runs argv with stream ("stdout" or "stderr") on a raw pseudo-terminal,
    the other one on a pipe: (status, terminal bytes, pipe bytes)."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    other = "stderr" if stream == "stdout" else "stdout"
    run = subprocess.Popen(argv, stdin=subprocess.DEVNULL, cwd=cwd, env=env,
                           **{stream: slave, other: subprocess.PIPE})
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the last writer closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    with getattr(run, other) as pipe:
        piped = pipe.read()
    return run.wait(timeout=120), seen, piped


class TerminalOutputTest(ScriptRun):
    """A crafted catalog whose names carry escape sequences and a right-to-left
    override: a terminal sees them replaced, a pipe gets them exact."""
    HOSTILE = b"\x1b]0;x\x07\xe2\x80\xae"

    def setUp(self):
        super().setUp()
        self.read(self.tree("src", {"HOSTILE.txt": (1, None)}), "LBL")
        with open(self.catalog, "rb") as f:
            text = f.read()
        with open(self.catalog, "wb") as f:
            f.write(text.replace(b"HOSTILE", self.HOSTILE).replace(b"LBL:", b"L\x1b[2JB\xe2\x80\xaeL:"))

    def test_terminals_get_no_control_or_bidi_characters(self):
        for args in (["--export", "csv"], ["--export", "jsonl"], ["--find", "*"], ["--list"],
                     ["--list", "--format", "json"]):
            with self.subTest(args=args):
                code, shown, err = on_terminal([NELOX, *args, self.catalog], self.dir, self.env, "stdout")
                self.assertEqual(code, 0, err)
                for raw in (b"\x1b", b"\x07", "\u202e".encode()):
                    self.assertNotIn(raw, shown)
                self.assertIn(b"L?[2JB?L", shown)
                if args[0] != "--list":
                    self.assertIn(b"?]0;x??.txt", shown)
        piped = self.ok("--export", "csv")
        self.assertIn(self.HOSTILE.decode() + ".txt", piped)
        self.assertIn("\\u001b]0;x\\u0007\u202e.txt", self.ok("--export", "jsonl"))

    def test_read_progress_only_on_a_terminal(self):
        root = self.tree("more", {"d%d/f.txt" % i: (1, None) for i in range(3)})
        argv = [NELOX, "--read", root, "--label", "MORE", self.catalog]
        code, shown, _ = on_terminal(argv, self.dir, self.env, "stderr")
        self.assertEqual(code, 0)
        self.assertIn(b"\rnelox: reading ", shown)
        self.assertIn(b"MORE: read into ", shown)
        code, _, err = self.nelox("--read", root, "--label", "MORE2")
        self.assertEqual((code, err), (0, ""))


class SpreadsheetAndMemberTest(ScriptRun):
    def test_formula_like_names_are_text_in_csv_and_exact_in_json(self):
        self.read(self.tree("src", {"=1+1.txt": (1, None), "@SUM(A1).txt": (2, None), "a=b.txt": (3, None)}), "F")
        rows = list(csv.DictReader(io.StringIO(self.ok("--export", "csv"), newline="")))
        self.assertEqual(sorted(r["name"] for r in rows if r["kind"] == "file"),
                         ["'=1+1.txt", "'@SUM(A1).txt", "a=b.txt"])
        names = [json.loads(line)["name"] for line in self.ok("--export", "jsonl").splitlines()]
        self.assertIn("=1+1.txt", names)

    def test_a_member_with_a_path_is_found_and_paired_by_its_own_name(self):
        root = self.tree("src", {"IMG_0002.JPG": (2 * MIB, None)})
        with zipfile.ZipFile(os.path.join(root, "pics.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("pics/IMG_0002.JPG", bytes(2 * MIB))
        self.read(root, "PICS")
        found = sorted(line.split("\t")[2] for line in self.ok("--find", "IMG", "--size", "+1M").splitlines())
        self.assertEqual(found, ["IMG_0002.JPG", "pics\\IMG_0002.JPG"])
        groups = json.loads(self.ok("--duplicates", "--format", "json"))
        self.assertEqual([(g["name"], g["count"]) for g in groups], [("IMG_0002.JPG", 2)])


class InteractiveLockTest(ScriptRun):
    """A running interactive Nelox in tmux holds the catalog it loaded."""

    def setUp(self):
        super().setUp()
        if not shutil.which("tmux"):
            self.skipTest("no tmux")
        self.socket = "nelox-cli-%d" % os.getpid()
        self.root = self.tree("src", {"a.txt": (1, None)})
        self.read(self.root, "FIRST")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        super().tearDown()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True).stdout

    def wait_for(self, text, timeout=20, session="main"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            screen = self.tmux("capture-pane", "-p", "-t", session)
            if text in screen:
                return screen
            time.sleep(0.1)
        self.fail("screen never showed %r:\n%s" % (text, self.tmux("capture-pane", "-p", "-t", session)))

    def start(self, session="main"):
        command = "cd %s && XDG_CONFIG_HOME=%s/no-user-settings TERM=xterm-256color %s TEST.CAT" % (
            self.dir, self.dir, NELOX)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25", command)
        self.wait_for("Notice:", session=session)  # the title screen: any key
        self.tmux("send-keys", "-t", session, "Space")
        self.wait_for("Read Catalog from disk", session=session)

    def test_two_interactive_programs_load_one_catalog(self):
        self.start()
        self.tmux("send-keys", "-t", "main", "Enter")
        self.wait_for("View  Update")
        self.start("second")
        self.tmux("send-keys", "-t", "second", "Enter")
        self.wait_for("CATALOG FILE ALSO LOADED IN ANOTHER NELOX", session="second")

    def test_loading_another_catalog_lets_go_of_the_first(self):
        self.start()
        self.tmux("send-keys", "-t", "main", "Enter")
        self.wait_for("View  Update")
        self.tmux("send-keys", "-t", "main", "r")
        self.wait_for("Read Catalog from disk")
        self.tmux("send-keys", "-t", "main", "OTHER.CAT", "Enter")
        self.wait_for("New File? (Y/N)")
        self.tmux("send-keys", "-t", "main", "y")
        self.wait_for("View  Update")
        code, _, err = self.nelox("--read", self.tree("b", {"b.txt": (2, None)}), "--label", "SECOND")
        self.assertEqual(code, 0, err)

    def test_read_meets_the_lock_of_a_running_nelox(self):
        self.start()
        self.tmux("send-keys", "-t", "main", "Enter")
        self.wait_for("View  Update")
        code, _, err = self.nelox("--read", self.tree("b", {"b.txt": (2, None)}), "--label", "SECOND")
        self.assertEqual(code, 5, err)
        self.tmux("send-keys", "-t", "main", "Escape")
        self.wait_for("Confirm: (Y/N)?")
        self.tmux("send-keys", "-t", "main", "y")
        deadline = time.time() + 20
        while self.tmux("list-sessions") and time.time() < deadline:
            time.sleep(0.1)
        code, _, err = self.nelox("--read", os.path.join(self.dir, "b"), "--label", "SECOND")
        self.assertEqual(code, 0, err)

    def test_an_interactive_load_waits_for_a_writer(self):
        self.start()
        with open(self.catalog, "rb") as writer:
            fcntl.flock(writer, fcntl.LOCK_EX)
            self.tmux("send-keys", "-t", "main", "Enter")
            self.wait_for("Being written by another Nelox: waiting")
        self.wait_for("View  Update")
        code, _, _ = self.nelox("--read", self.tree("b", {"b.txt": (2, None)}), "--label", "SECOND")
        self.assertEqual(code, 5)  # the load holds it now


if __name__ == "__main__":
    NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
