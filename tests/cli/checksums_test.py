#!/usr/bin/env python3
"""Content checksums from scripts: --read --hash, --duplicates --by content,
--across-volumes and --has, on the built binary, compared with xxhsum -H2.

usage: checksums_test.py NELOX_BINARY
"""
import csv
import io
import json
import os
import random
import resource
import signal
import subprocess
import sqlite3
import sys
import unittest

import script_actions_test as base
from script_actions_test import ScriptRun


def xxhsum(path):
    out = subprocess.run(["xxhsum", "-H2", path], capture_output=True, check=True).stdout.decode()
    return out.split()[0]


class ChecksumTest(ScriptRun):
    def setUp(self):
        super().setUp()
        rng = random.Random(7)
        self.photo = bytes(rng.getrandbits(8) for _ in range(300000))
        self.one = self.write_tree("one", {"sub/photo.jpg": self.photo, "again.jpg": self.photo, "a.txt": b"hello\n"})
        self.two = self.write_tree("two", {"renamed.jpg": self.photo, "other.bin": b"x" * 200000})

    def write_tree(self, name, files):
        root = os.path.join(self.dir, name)
        for rel, data in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return root

    def stored(self):
        with sqlite3.connect(self.catalog + ".sqlite") as db:
            return {(loc, name): (alg, value) for loc, name, alg, value in db.execute(
                "SELECT p.location, p.name, c.algorithm, c.value FROM checksums c JOIN places p ON p.entry_id = c.entry_id")}

    def test_full_and_sample_checksums_are_stored_as_xxhsum_computes_them(self):
        self.read(self.one, "ONE", "--hash", "full")
        self.read(self.two, "TWO", "--hash", "sample")
        rows = self.stored()
        self.assertEqual(rows[("\\sub", "photo.jpg")], ("xxh3-128", xxhsum(os.path.join(self.one, "sub/photo.jpg"))))
        self.assertEqual(rows[("", "a.txt")], ("xxh3-128", xxhsum(os.path.join(self.one, "a.txt"))))
        # A sample covers the size and both ends of a file over 128 KiB.
        sample = len(self.photo).to_bytes(8, "little") + self.photo[:65536] + self.photo[-65536:]
        with open(os.path.join(self.dir, "layout"), "wb") as f:
            f.write(sample)
        self.assertEqual(rows[("", "renamed.jpg")], ("xxh3-128-sample", xxhsum(os.path.join(self.dir, "layout"))))
        # Without --hash nothing is hashed.
        self.read(self.write_tree("three", {"c.txt": b"c"}), "THREE")
        self.assertNotIn(("", "c.txt"), self.stored())

    def test_checksums_that_could_not_be_saved_fail_the_read(self):
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # as a shell's ulimit -f leaves it: a kill
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))  # the catalog fits, its store does not
        run = subprocess.run([base.NELOX, "--read", self.one, "--label", "ONE", "--hash", "full", self.catalog],
                             preexec_fn=small_files, capture_output=True, text=True, cwd=self.dir, env=self.env)
        self.assertEqual(run.returncode, 3, run.stderr)
        self.assertIn("DETAILS NOT SAVED", run.stderr)
        self.assertIn("ONE", self.ok("--list"))  # the catalog itself was saved
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])  # no temporary file left

    def test_duplicates_by_content_find_copies_under_other_names_and_mark_samples_probable(self):
        self.read(self.one, "ONE", "--hash", "full")
        self.read(self.two, "TWO", "--hash", "full")
        self.read(self.write_tree("three", {"far.jpg": self.photo, "near.jpg": self.photo}), "THREE",
                  "--hash", "sample")
        groups = json.loads(self.ok("--duplicates", "--by", "content", "--format", "json"))
        # Identical groups come first; equal samples are only probable.
        self.assertEqual([(g["match"], g["count"]) for g in groups], [("identical", 3), ("probable", 2)])
        members = {(m["volume"], m["directory"], m["name"]) for m in groups[0]["members"]}
        self.assertEqual(members, {("ONE", "\\sub", "photo.jpg"), ("ONE", "\\", "again.jpg"),
                                   ("TWO", "\\", "renamed.jpg")})
        self.assertEqual(groups[0]["checksum"], xxhsum(os.path.join(self.two, "renamed.jpg")))
        rows = list(csv.DictReader(io.StringIO(self.ok("--duplicates", "--by", "content", "--format", "csv"))))
        self.assertEqual([r["match"] for r in rows], ["identical"] * 3 + ["probable"] * 2)

    def test_across_volumes_keeps_groups_on_two_volumes_or_more(self):
        self.read(self.one, "ONE", "--hash", "full")
        self.read(self.write_tree("solo", {"x.txt": b"hello\n"}), "SOLO")
        # again.jpg and photo.jpg share one volume only.
        self.assertEqual(json.loads(self.ok("--duplicates", "--by", "content", "--across-volumes", "--format", "json")), [])
        # By name and size: a.txt is on ONE, x.txt on SOLO: no group; same name on two volumes: one.
        self.read(self.write_tree("copy", {"a.txt": b"hello\n"}), "COPY")
        groups = json.loads(self.ok("--duplicates", "--across-volumes", "--format", "json"))
        self.assertEqual([g["name"] for g in groups], ["a.txt"])

    def test_has_lists_copies_then_files_without_one_and_says_so_in_its_status(self):
        self.read(self.one, "ONE", "--hash", "full")
        self.read(self.two, "TWO", "--hash", "sample")
        local = self.write_tree("local", {"mine.jpg": self.photo, "new.txt": b"never catalogued"})
        code, out, err = self.nelox(self.catalog, "--has", local, "--format", "jsonl", catalog=False)
        self.assertEqual(code, 1, err)
        records = {os.path.basename(r["file"]): r for r in map(json.loads, out.splitlines())}
        self.assertEqual(records["new.txt"]["status"], "none")
        copies = {(c["volume"], c["name"], c["match"]) for c in records["mine.jpg"]["copies"]}
        self.assertEqual(copies, {("ONE", "photo.jpg", "identical"), ("ONE", "again.jpg", "identical"),
                                  ("TWO", "renamed.jpg", "probable")})
        code, out, err = self.nelox(self.catalog, "--has", os.path.join(local, "mine.jpg"), catalog=False)
        self.assertEqual(code, 0, err)
        self.assertIn("\tTWO\t\\\trenamed.jpg\tprobable", out)
        code, out, err = self.nelox(self.catalog, "--has", catalog=False)
        self.assertEqual(code, 2)
        self.assertIn("--has needs one or more paths", err)

    def test_a_catalog_changed_elsewhere_keeps_no_checksum_for_a_changed_entry(self):
        self.read(self.one, "ONE", "--hash", "full")
        with open(self.catalog, "rb") as f:
            text = f.read()
        # Another program changed photo.jpg's size in the catalog file.
        changed = text.replace(b"300000", b"300001", 1)
        self.assertNotEqual(changed, text)
        with open(self.catalog, "wb") as f:
            f.write(changed)
        groups = json.loads(self.ok("--duplicates", "--by", "content", "--format", "json"))
        self.assertEqual(groups, [])

    def test_files_inside_a_file_system_image_are_hashed_through_it(self):
        sparse = b"tail of a sparse file"
        tree = self.write_tree("img", {"sub/photo.jpg": self.photo, "a.txt": b"hello\n", "sparse.bin": b""})
        with open(os.path.join(tree, "sparse.bin"), "r+b") as f:
            f.seek(5 << 20)
            f.write(sparse)
        image = os.path.join(self.dir, "ext4.img")
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-b", "1024", "-L", "IMG", "-d", tree, image], check=True,
                       capture_output=True)
        self.ok("--read", image, "--hash", "full")
        rows = self.stored()
        for directory, name, rel in [("\\sub", "photo.jpg", "sub/photo.jpg"), ("", "a.txt", "a.txt"),
                                     ("", "sparse.bin", "sparse.bin")]:
            self.assertEqual(rows[(directory, name)], ("xxh3-128", xxhsum(os.path.join(tree, rel))), name)
        self.ok("--read", image, "--hash", "sample", "--update")
        sample = len(self.photo).to_bytes(8, "little") + self.photo[:65536] + self.photo[-65536:]
        with open(os.path.join(self.dir, "layout"), "wb") as f:
            f.write(sample)
        self.assertEqual(self.stored()[("\\sub", "photo.jpg")], ("xxh3-128-sample", xxhsum(os.path.join(self.dir, "layout"))))

    def flip_byte_keeping_time(self, path, offset):
        st = os.stat(path)
        with open(path, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)
            f.seek(offset)
            f.write(bytes([byte[0] ^ 1]))
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))

    def test_verify_reports_each_file_and_finds_a_flipped_byte_with_the_time_kept(self):
        self.read(self.one, "ONE", "--hash", "full")
        os.remove(os.path.join(self.one, "again.jpg"))
        with open(os.path.join(self.one, "a.txt"), "ab") as f:
            f.write(b"more")
        with open(os.path.join(self.one, "added.txt"), "wb") as f:
            f.write(b"new")
        self.flip_byte_keeping_time(os.path.join(self.one, "sub", "photo.jpg"), 150000)
        before = open(self.catalog, "rb").read()
        code, out, err = self.nelox("--verify", self.one, "--label", "ONE")
        self.assertEqual(code, 1, err)
        lines = out.splitlines()
        self.assertEqual(sorted(lines[:-1]), sorted(["DAMAGED\t\\sub\\photo.jpg", "missing\t\\again.jpg",
                                                     "changed\t\\a.txt", "new\t\\added.txt"]))
        self.assertEqual(lines[-1], "unchanged 0, changed 1, missing 1, new 1, DAMAGED 1")
        self.assertEqual(open(self.catalog, "rb").read(), before)
        # Read again, the volume checks whole.
        self.ok("--read", self.one, "--label", "ONE", "--update", "--hash", "full")
        self.assertEqual(self.ok("--verify", self.one, "--label", "ONE").splitlines()[-1],
                         "unchanged 3, changed 0, missing 0, new 0, DAMAGED 0")
        code, out, err = self.nelox("--verify", self.two, "--label", "NOPE")
        self.assertEqual(code, 2)
        self.assertIn("volume NOPE is not in", err)


if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
