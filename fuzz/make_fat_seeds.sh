#!/usr/bin/env bash
# Makes the seed images of fuzz/corpus-fat with mkfs.fat and mtools: small
# FAT12, FAT16 and FAT32 volumes holding a label, nested directories, a long
# name, hidden, system and deleted files and an archive, each cut after its
# last byte in use so that the seeds stay small.
set -euo pipefail
cd "$(dirname "$0")"
out=$PWD/corpus-fat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# Cuts an image after its last non-zero byte, rounded up to a sector.
cutAfterLastByte() {
    python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
data = open(path, 'rb').read().rstrip(b'\0')
open(path, 'wb').write(data + b'\0' * (-len(data) % 512))
PY
}

# An archive of two members and its end header, as the archiver writes it.
python3 - "$work/PACKED.ARC" <<'PY'
import struct, sys
def member(name, data, date, size):
    field = name.encode().ljust(13, b'\0')
    return b'\x1a\x02' + field + struct.pack('<IHHHI', len(data), date, 0x6000, 0xBEEF, size) + data
open(sys.argv[1], 'wb').write(member('README.TXT', b'packed', 0x1A2B, 11) + member('GAME.EXE', b'\x07' * 9, 0x1234, 4000) + b'\x1a\x00')
PY
printf 'first file\r\n' >"$work/one.txt"
printf 'hidden\r\n' >"$work/hidden.sys"
printf 'a long name\r\n' >"$work/long.txt"
printf 'gone\r\n' >"$work/gone.txt"

fill() {
    local img=$1
    mmd -i "$img" ::SUB ::SUB/DEEP
    mcopy -i "$img" "$work/one.txt" ::ONE.TXT
    mcopy -i "$img" "$work/PACKED.ARC" ::SUB/PACKED.ARC
    mcopy -i "$img" "$work/long.txt" "::SUB/DEEP/A long file name.txt"
    mcopy -i "$img" "$work/hidden.sys" ::IO.SYS
    mattrib -i "$img" +h +s ::IO.SYS
    mcopy -i "$img" "$work/gone.txt" ::GONE.TXT
    mdel -i "$img" ::GONE.TXT
}

# make NAME KIB [mkfs.fat options]
make() {
    local name=$1 kib=$2
    shift 2
    rm -f "$work/$name"
    mkfs.fat "$@" -C "$work/$name" "$kib" >/dev/null
    fill "$work/$name"
    cutAfterLastByte "$work/$name"
    cp "$work/$name" "$out/$name"
}

make fat12_floppy.img 64 -n DISK_ONE
make fat12_tiny.img 36 -r 16 -s 1 -f 1
make fat16_cut.img 2200 -F 16 -s 1 -S 512 -n SIXTEEN
# mtools reads FAT32 only with its full cluster count, so the FAT32 seed is
# made full size and then rebuilt with a FAT of one sector and the clusters
# in use only.
make fat32_cut.img 33792 -F 32 -s 1 -S 512 -n THIRTYTWO
python3 - "$out/fat32_cut.img" <<'PY'
import struct, sys
path = sys.argv[1]
img = bytearray(open(path, 'rb').read())
reserved, = struct.unpack_from('<H', img, 14)
fats = img[16]
fat_sectors, = struct.unpack_from('<I', img, 36)
data_start = (reserved + fats * fat_sectors) * 512
data = img[data_start:]
data += b'\0' * (-len(data) % 512)
used = len(data) // 512
boot = img[:reserved * 512]
struct.pack_into('<I', boot, 36, 1)
struct.pack_into('<H', boot, 19, 0)
struct.pack_into('<I', boot, 32, reserved + fats + used + 8)
fat = img[reserved * 512:reserved * 512 + 512]
open(path, 'wb').write(bytes(boot) + bytes(fat) * fats + bytes(data))
PY

# A lone boot sector claiming a FAT of a gigabyte: must be refused cheaply.
python3 - "$out/huge_fat_claim.img" <<'PY'
import struct, sys
b = bytearray(512)
struct.pack_into('<HBH', b, 11, 512, 1, 1)
b[16] = 1
b[21] = 0xF8
struct.pack_into('<III', b, 32, 0xFFFFFFFF, 0x200000, 0)
struct.pack_into('<I', b, 44, 2)
open(sys.argv[1], 'wb').write(b)
PY
