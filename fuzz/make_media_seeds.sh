#!/usr/bin/env bash
# Makes the seeds of fuzz/corpus-media with ffmpeg, exiftool and Python: a
# small photo with EXIF and GPS, a PNG, songs (MP3 with ID3, FLAC, Ogg,
# M4A), films (MP4, WebM, Matroska), a PDF, an ODF text and an OOXML
# document; and damaged copies of each: cut
# short, bytes flipped, and a length field made absurd.
set -euo pipefail
cd "$(dirname "$0")"
out=$PWD/corpus-media
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*
ff() { ffmpeg -v quiet -y "$@"; }

ff -f lavfi -i color=red:s=16x12 -frames:v 1 "$work/photo.jpg"
exiftool -q -overwrite_original -n -DateTimeOriginal='2019:07:14 10:30:00' -Make=Canon -Model='EOS 5D' \
    -Orientation=6 -GPSLatitude=48.85 -GPSLatitudeRef=N "$work/photo.jpg"
ff -f lavfi -i color=blue:s=8x8 -frames:v 1 "$work/plain.png"
exiftool -q -overwrite_original -Make=Nikon "$work/plain.png"
ff -f lavfi -i color=green:s=8x8 -frames:v 1 "$work/photo.tif"
ff -f lavfi -i sine=duration=0.3 -c:a libmp3lame -b:a 32k -metadata artist=Band -metadata title=Song \
    -metadata track=7 "$work/song.mp3"
ff -f lavfi -i sine=duration=0.3 -ar 8000 -c:a flac -metadata artist=Solo "$work/tune.flac"
ff -f lavfi -i sine=duration=0.3 -ar 8000 -c:a libvorbis -metadata album=First "$work/tune.ogg"
ff -f lavfi -i sine=duration=0.3 -ar 8000 -c:a aac -b:a 16k -metadata genre=Jazz "$work/tune.m4a"
ff -f lavfi -i testsrc=size=32x24:duration=0.5:rate=4 -f lavfi -i sine=duration=0.5 -ar 8000 \
    -c:v mpeg4 -c:a aac -b:a 16k -shortest "$work/film.mp4"
ff -f lavfi -i testsrc=size=32x24:duration=0.5:rate=4 -c:v libvpx -an "$work/clip.webm"
ff -f lavfi -i testsrc=size=32x24:duration=0.5:rate=4 -c:v mpeg4 -metadata title=Clip "$work/clip.mkv"

python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", b"<< /Title (Report) /Author (Smith) >>"]
pdf, offs = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offs.append(len(pdf))
    pdf += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
pdf += b"".join(b"%010d 00000 n \n" % o for o in offs)
pdf += b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(os.path.join(work, "doc.pdf"), "wb").write(pdf)

import zipfile
with zipfile.ZipFile(os.path.join(work, "text.odt"), "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    z.writestr("meta.xml", '<office:document-meta><office:meta><dc:title>Plans &amp; &#8211; more</dc:title>'
               '<meta:initial-creator>Ann</meta:initial-creator><meta:document-statistic meta:page-count="3"/>'
               '</office:meta></office:document-meta>', zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(os.path.join(work, "letter.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<Types><Override PartName="/word/document.xml"/></Types>')
    z.writestr("_rels/.rels", "<Relationships/>")
    z.writestr("word/document.xml", "<w:document/>")
    z.writestr("docProps/core.xml", "<cp:coreProperties><dc:title>Dear &lt;Sir&gt;</dc:title>"
               "<dc:creator>C. Writer</dc:creator></cp:coreProperties>")
    z.writestr("docProps/app.xml", "<Properties><Pages>2</Pages></Properties>")

# Damaged copies: cut in half, eight bytes flipped, and a 32-bit field at
# a header offset set to 0xFFFFFFF0 (a length no file has).
rng = random.Random(27)
for name in sorted(os.listdir(work)):
    data = open(os.path.join(work, name), "rb").read()
    base, ext = os.path.splitext(name)
    open(os.path.join(work, base + "-cut" + ext), "wb").write(data[: len(data) // 2])
    flipped = bytearray(data)
    for _ in range(8):
        i = rng.randrange(len(flipped))
        flipped[i] ^= 0xFF
    open(os.path.join(work, base + "-flipped" + ext), "wb").write(bytes(flipped))
    absurd = bytearray(data)
    at = min(len(absurd) - 4, 4 + rng.randrange(60))
    absurd[at:at + 4] = b"\xf0\xff\xff\xff"
    open(os.path.join(work, base + "-absurd" + ext), "wb").write(bytes(absurd))
PY
cp "$work"/* "$out"/
