#!/usr/bin/env bash
# Makes the files bench_media_details reads: bench/make_media_tree.sh DIR
#   DIR/photos   10,000 photos with EXIF (hard links to 20 different ones)
#   DIR/kinds    a few large files of each kind, apart, for the bytes read
#   DIR/mixed    100,000 files: mostly small text and binary files, every
#                tenth a photo, song, film or PDF (links to the ones in kinds)
set -euo pipefail
dir=${1:?usage: make_media_tree.sh DIR}
mkdir -p "$dir/photos" "$dir/kinds" "$dir/mixed"
ff() { ffmpeg -v quiet -y "$@"; }
k=$dir/kinds
for i in $(seq 1 20); do
    ff -f lavfi -i "mandelbrot=s=1600x1200:start_scale=$i" -frames:v 1 -q:v 3 "$k/photo$i.jpg"
    exiftool -q -overwrite_original -DateTimeOriginal="2019:07:$((i + 9)) 10:30:00" -Make=Canon \
        -Model="EOS $i" -Orientation#=1 -GPSLatitude=48.85 -GPSLatitudeRef=N "$k/photo$i.jpg"
done
for i in $(seq 1 4); do
    ff -f lavfi -i "sine=frequency=$((200 * i)):duration=240" -c:a libmp3lame -b:a 192k \
        -metadata artist="Band $i" -metadata album=Album -metadata title="Song $i" "$k/song$i.mp3"
    ff -f lavfi -i "testsrc=size=1280x720:duration=60:rate=25" -f lavfi -i sine=duration=60 \
        -c:v libx264 -preset ultrafast -c:a aac -shortest "$k/film$i.mp4"
done
python3 - "$k/doc.pdf" <<'PY'
import sys
pages = 200
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (4 + i) for i in range(pages)) + b"] /Count %d >>" % pages,
        b"<< /Title (Bench) /Author (Nelox) >>"]
objs += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents %d 0 R >>" % (4 + pages + i)
         for i in range(pages)]
body = b"BT /F1 12 Tf 72 712 Td (" + b"x" * 4000 + b") Tj ET"
objs += [b"<< /Length %d >>\nstream\n%s\nendstream" % (len(body), body) for _ in range(pages)]
pdf, offs = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offs.append(len(pdf))
    pdf += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
x = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
pdf += b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "wb").write(pdf)
PY
for i in $(seq 0 9999); do ln -f "$k/photo$((i % 20 + 1)).jpg" "$dir/photos/IMG_$i.jpg"; done
python3 - "$dir/mixed" "$k" <<'PY'
import os, sys
out, kinds = sys.argv[1], sys.argv[2]
media = sorted(os.listdir(kinds))
for d in range(100):
    sub = os.path.join(out, "d%03d" % d)
    os.makedirs(sub, exist_ok=True)
    for f in range(1000):
        n = d * 1000 + f
        if n % 10 == 0:
            src = media[(n // 10) % len(media)]
            os.link(os.path.join(kinds, src), os.path.join(sub, "m%06d%s" % (n, os.path.splitext(src)[1])))
        elif n % 2:
            open(os.path.join(sub, "t%06d.txt" % n), "w").write("some text %d\n" % n)
        else:
            open(os.path.join(sub, "b%06d.bin" % n), "wb").write(os.urandom(64))
PY
