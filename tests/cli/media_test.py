#!/usr/bin/env python3
"""Media details on the built binary: a tree read with --metadata, then
searched by later runs that find the details in the store beside the
catalog, as a user's scripts do; types checked against file --mime-type.

usage: media_test.py NELOX_BINARY
"""
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

import script_actions_test as base
from script_actions_test import ScriptRun


def png(width, height):
    """A small valid PNG of one grey colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class MediaTest(ScriptRun):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.dir, "stick")
        os.makedirs(os.path.join(self.root, "sub"))
        for rel, (w, h) in {"top.png": (3, 2), "sub/deep.png": (5, 7)}.items():
            with open(os.path.join(self.root, rel), "wb") as f:
                f.write(png(w, h))
        with open(os.path.join(self.root, "notes.txt"), "w") as f:
            f.write("plain words\n")
        self.song = shutil.which("ffmpeg") is not None
        if self.song:
            # A tag full of terminal escapes, as a hostile file could carry.
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                            "-metadata", "artist=Evil\x1b]0;owned\x07\x1b[2J", "-metadata", "album=Quiet Album",
                            os.path.join(self.root, "sub", "song.mp3")], check=True)
        self.read(self.root, "STICK", "--metadata")

    def names(self, *args):
        return sorted(line.split("\t")[2] for line in self.ok("--find", "*", *args).splitlines())

    def test_a_later_run_finds_by_type_and_detail(self):
        self.assertEqual(self.names("--type", "image"), ["deep.png", "top.png"])
        self.assertEqual(self.names("--type", "image/png"), ["deep.png", "top.png"])
        self.assertEqual(self.names("--meta", "width=5"), ["deep.png"])
        self.assertEqual(self.names("--type", "text/*"), ["notes.txt"])
        code, out, _ = self.nelox("--find", "*", "--type", "video")
        self.assertEqual((code, out), (1, ""))
        if self.song:
            self.assertEqual(self.names("--type", "audio"), ["song.mp3"])
            self.assertEqual(self.names("--meta", "quiet album"), ["song.mp3"])
            self.assertEqual(self.names("--meta", "artist=EVIL*"), ["song.mp3"])
        rows = list(csv.DictReader(io.StringIO(self.ok("--export", "csv", "--type", "image"))))
        self.assertEqual(sorted((r["name"], r["width"], r["height"]) for r in rows if r["kind"] == "file"),
                         [("deep.png", "5", "7"), ("top.png", "3", "2")])

    def test_types_are_what_file_says(self):
        if not shutil.which("file"):
            self.skipTest("file is missing")
        doc = json.loads(self.ok("--export", "json"))
        found = {e["name"]: e["media"]["mime"] for e in doc if e["kind"] == "file"}
        for top, _, files in os.walk(self.root):
            for name in files:
                said = subprocess.run(["file", "-b", "--mime-type", os.path.join(top, name)], capture_output=True,
                                      text=True, check=True).stdout.strip()
                self.assertEqual(found[name], said, name)

    def test_no_control_character_reaches_the_output(self):
        for args in (("--find", "*"), ("--export", "csv"), ("--export", "json"), ("--find", "*", "--format", "jsonl")):
            out = self.ok(*args)
            self.assertFalse([c for c in out if ord(c) < 32 and c not in "\t\r\n"], args)


if __name__ == "__main__":
    base.NELOX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
