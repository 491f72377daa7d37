#!/usr/bin/env python3
"""--stats on the built binary: the numbers of a tree read from disk, counted
again here from the tree itself, in every format, and the usage errors.

usage: stats_test.py NELOX_BINARY
"""
import collections
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import unittest

import script_actions_test as base
from script_actions_test import ScriptRun


class StatsTest(ScriptRun):
    def setUp(self):
        super().setUp()
        self.photos = self.tree("photos", {
            "2019/a.JPG": (300000, (2019, 7, 1)), "2019/b.jpg": (1200, (2019, 7, 2)),
            "clip.mkv": (5000000, (2024, 1, 1)), "notes": (0, (2024, 2, 2)), "x.tar.gz": (70000, (2001, 1, 1))})
        self.music = self.tree("music", {"song.mp3": (4000000, (2024, 3, 3))})
        self.read(self.photos, "PHOTOS")
        self.read(self.music, "MUSIC")

    def counted_here(self):
        """Extension -> [files, bytes], from the trees."""
        counts = collections.defaultdict(lambda: [0, 0])
        for root in (self.photos, self.music):
            for top, _, files in os.walk(root):
                for name in files:
                    ext = "." + name.rsplit(".", 1)[1].lower() if "." in name[1:] else "(none)"
                    counts[ext][0] += 1
                    counts[ext][1] += os.path.getsize(os.path.join(top, name))
        return counts

    def test_the_numbers_are_the_trees_own_in_every_format(self):
        rows = list(csv.DictReader(io.StringIO(self.ok("--stats", "--by", "extension", "--format", "csv"))))
        self.assertEqual({r["extension"]: [int(r["files"]), int(r["bytes"])] for r in rows}, self.counted_here())
        # Biggest first.
        self.assertEqual([r["extension"] for r in rows[:2]], [".mkv", ".mp3"])
        doc = json.loads(self.ok("--stats", "--by", "volume", "--format", "json"))
        self.assertEqual((doc["files"], doc["directories"], doc["volumes"]), (6, 1, 2))
        self.assertEqual(doc["bytes"], sum(b for _, b in self.counted_here().values()))
        self.assertEqual([(g["volume"], g["files"]) for g in doc["groups"]], [("MUSIC", 1), ("PHOTOS", 5)])
        self.assertEqual([b["name"] for b in doc["biggest"][:2]], ["clip.mkv", "song.mp3"])
        years = [json.loads(line) for line in self.ok("--stats", "--by", "year", "--format", "jsonl").splitlines()]
        self.assertEqual([(y["year"], y["files"]) for y in years], [("2001", 1), ("2019", 2), ("2024", 3)])
        text = self.ok("--stats").splitlines()
        self.assertTrue(text[0].startswith("files 6, bytes 9371200 "), text[0])
        self.assertEqual(text[1].split(), ["type", "files", "bytes", "share"])

    def test_filters_of_find_apply(self):
        doc = json.loads(self.ok("--stats", "--volume", "MUSIC:", "--format", "json"))
        self.assertEqual((doc["files"], doc["volumes"]), (1, 1))
        doc = json.loads(self.ok("--stats", "--size", "+1M", "--format", "json"))
        self.assertEqual(doc["files"], 2)

    def test_mime_types_are_those_file_names(self):
        # No media details, no MIME groups.
        self.assertEqual(self.ok("--stats", "--by", "mime", "--format", "csv"), "mime,files,bytes\r\n")
        if not shutil.which("file"):
            self.skipTest("no file(1) to compare with")
        root = os.path.join(self.dir, "media")
        os.makedirs(root)
        png = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                            "0000000d49444154789c63f80f00000101000518d84e0000000049454e44ae426082")
        for name, data in [("a.png", png), ("notes.txt", b"hello there\n"), ("more.txt", b"and more\n"),
                           ("zeros.bin", bytes(5000))]:
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        self.read("./media", "MEDIA", "--metadata")
        expected = collections.defaultdict(lambda: [0, 0])
        for name in os.listdir(root):
            path = os.path.join(root, name)
            mime = subprocess.run(["file", "-b", "--mime-type", path], capture_output=True, text=True).stdout.strip()
            expected[mime][0] += 1
            expected[mime][1] += os.path.getsize(path)
        expected["(none)"] = [6, sum(b for _, b in self.counted_here().values())]  # the trees read without
        rows = list(csv.DictReader(io.StringIO(self.ok("--stats", "--by", "mime", "--format", "csv"))))
        self.assertEqual({r["mime"]: [int(r["files"]), int(r["bytes"])] for r in rows}, expected)
        only = list(csv.DictReader(io.StringIO(self.ok("--stats", "--by", "mime", "--volume", "MEDIA:",
                                                       "--format", "csv"))))
        self.assertNotIn("(none)", [r["mime"] for r in only])

    def test_usage_errors_name_what_is_wrong(self):
        for args, says in [(("--stats", "--by", "colour"), "bad --by value 'colour'"),
                           (("--stats", "--by", "name,size"), "for --stats, expected type, extension"),
                           (("--duplicates", "--by", "year"), "for --duplicates"),
                           (("--stats", "--format", "paths"), "--stats takes --format text, csv, json or jsonl"),
                           (("--stats=yes",), "--stats takes no value"),
                           (("--list", "--stats"), "give only one of")]:
            code, out, err = self.nelox(*args)
            self.assertEqual(code, 2, args)
            self.assertIn(says, err)
            self.assertEqual(out, "")


if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
