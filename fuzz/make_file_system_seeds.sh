#!/usr/bin/env bash
# Makes the seed images of fuzz/corpus-file-system with the file systems'
# own tools: small ext2, ext4, NTFS and exFAT volumes holding a few
# directories, a link and files, and an MBR and a GPT disk around one, each
# cut after its last byte in use so that the seeds stay small.
set -euo pipefail
cd "$(dirname "$0")"
out=$PWD/corpus-file-system
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

cutAfterLastByte() {
    python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
data = open(path, 'rb').read()
if data[3:7] == b'NTFS':
    data = data[:-512]  # the backup boot sector, which the reader does not need
data = data.rstrip(b'\0')
open(path, 'wb').write(data + b'\0' * (-len(data) % 512))
PY
}

tree=$work/tree
mkdir -p "$tree/sub/deep" "$tree/ünï"
echo hello >"$tree/hello.txt"
seq 1 3000 >"$tree/sub/deep/numbers.txt"
ln -s hello.txt "$tree/link"
ln "$tree/hello.txt" "$tree/sub/hard"

for kind in ext2 ext4; do
    truncate -s 2M "$work/$kind.img"
    mkfs."$kind" -q -b 1024 -N 32 -O ^has_journal -L "SEED" -d "$tree" "$work/$kind.img"
done
truncate -s 2M "$work/ntfs.img"
mkntfs -q -F -f -L SEED "$work/ntfs.img" 2>/dev/null
truncate -s 4M "$work/exfat.img"
mkfs.exfat -b 4K -L SEED "$work/exfat.img" >/dev/null

# Disks: the ext2 volume inside an MBR and a GPT table.
for table in mbr gpt; do
    disk=$work/$table-disk.img
    truncate -s 4M "$disk"
    if [ $table = mbr ]; then
        printf 'label: dos\nstart=64, size=4096, type=83\n' | sfdisk -q "$disk"
    else
        sgdisk -q -n 1:64:4159 -t 1:8300 "$disk" >/dev/null
    fi
    dd if="$work/ext2.img" of="$disk" bs=512 seek=64 conv=notrunc status=none
done

for image in "$work"/*.img; do
    cutAfterLastByte "$image"
    cp "$image" "$out/"
done
ls -l "$out"
