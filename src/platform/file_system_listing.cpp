/*
 * Reads an image through the caller's callback and hands what it finds to send, one frame at a
 * time. The callback is wrapped as a Sleuth Kit image handle, which goes either to the partition
 * listing or to the tree listing; the latter sends the volume's facts first and then walks the
 * directories breadth first. Exceptions cannot cross the library, so the read callback parks them
 * in the shared ImageBytes, and library calls that may read are followed by rethrowFailure before
 * their result is judged. The library's error state is also shared, so it is cleared after
 * expected failures lest a later note quote an old one. A false from send ends the walk at once.
 */
#include "platform/file_system_listing.h"

#include <tsk/libtsk.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <unordered_set>

#include "base/text.h"
#include "platform/file_system_frames.h"
#include "platform/worker_protocol.h"

namespace {

// The image as The Sleuth Kit reads it: through the caller's read. An
// exception from it is kept and thrown again after the library returns.
struct ImageBytes {
    TSK_IMG_INFO info;  // first, so that the library's pointer is ours
    // Borrowed from the caller of openImage, so that object must outlive the image handle.
    const ArchiveBytes* read;
    // Counts only the requests that succeeded; TreeLister spaces its progress frames by it.
    uint64_t bytesRead;
    // Stays set once filled, which makes each later read fail at once while the library unwinds.
    std::exception_ptr failure;
};

// Fills the whole request where it can, because the caller's read may give fewer bytes than asked.
// A result below count therefore means the end of the image, and an error part way discards what
// that request had gathered.
ssize_t readImage(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, size_t count) {
    ImageBytes* image = reinterpret_cast<ImageBytes*>(info);
    if (image->failure) return -1;
    size_t done = 0;
    try {
        while (done < count) {
            ssize_t n = (*image->read)(uint64_t(offset) + done, buffer + done, count - done);
            if (n < 0) return -1;
            if (n == 0) break;
            done += size_t(n);
        }
    } catch (...) {
        // Letting the exception go on would unwind through the library's own frames; -1 makes it
        // return in its normal way instead.
        image->failure = std::current_exception();
        return -1;
    }
    image->bytesRead += done;
    return ssize_t(done);
}

// Reached through tsk_img_close; it frees the ImageBytes that openImage allocated, so nobody else
// may delete it once the open has succeeded.
void closeImage(TSK_IMG_INFO* info) { delete reinterpret_cast<ImageBytes*>(info); }

void describeImage(TSK_IMG_INFO*, FILE*) {}

// These closers are run by unique_ptr, which calls them only for a non-null handle, so a failed
// open needs no special case.
struct ImageCloser {
    void operator()(TSK_IMG_INFO* info) const { tsk_img_close(info); }
};
struct FsCloser {
    void operator()(TSK_FS_INFO* fs) const { tsk_fs_close(fs); }
};
struct VsCloser {
    void operator()(TSK_VS_INFO* vs) const { tsk_vs_close(vs); }
};
struct DirCloser {
    void operator()(TSK_FS_DIR* dir) const { tsk_fs_dir_close(dir); }
};
struct FileCloser {
    void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
using Image = std::unique_ptr<TSK_IMG_INFO, ImageCloser>;
using FileSystem = std::unique_ptr<TSK_FS_INFO, FsCloser>;
using File = std::unique_ptr<TSK_FS_FILE, FileCloser>;

// Keeps the address of read, not a copy. The result is empty when the library refuses the image.
Image openImage(const ArchiveBytes& read, uint64_t length) {
    ImageBytes* bytes = new ImageBytes{};
    bytes->read = &read;
    TSK_IMG_INFO* info = tsk_img_open_external(bytes, TSK_OFF_T(length), 512, readImage, closeImage, describeImage);
    // The handle was never handed out, so closeImage will not run and the object has to be freed
    // here.
    if (!info) delete bytes;
    return Image(info);
}

// Throws again what the read callback met.
void rethrowFailure(TSK_IMG_INFO* info) {
    std::exception_ptr failure = reinterpret_cast<ImageBytes*>(info)->failure;
    if (failure) std::rethrow_exception(failure);
}

uint64_t bytesReadOf(TSK_IMG_INFO* info) { return reinterpret_cast<ImageBytes*>(info)->bytesRead; }

// Takes the pending error and clears it. The text is copied before the reset, since it lies in the
// library's own buffer.
std::string tskError() {
    const char* text = tsk_error_get();
    std::string out = text ? text : "unreadable";
    tsk_error_reset();
    return out;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// Offsets count from the start of the file system, not of the image, so this also works inside a
// partition. A short read counts as failure, so callers never parse a half-filled buffer.
bool readAt(TSK_FS_INFO* fs, uint64_t offset, uint8_t* buffer, size_t count) {
    return tsk_fs_read(fs, TSK_OFF_T(offset), reinterpret_cast<char*>(buffer), count) == ssize_t(count);
}

// Decodes little-endian units up to the first zero or the given number. A surrogate pair becomes
// one character: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex. A lone surrogate
// becomes a question mark, so the output stays valid UTF-8.
std::string utf16Text(const uint8_t* p, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) text += char16_t(p[2 * i] | p[2 * i + 1] << 8);
    std::string out;
    for (size_t i = 0; i < text.size() && text[i]; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = '?';
        appendUtf8(out, c);
    }
    return out;
}

// With reversed set, a little-endian field reads as the number it holds: the bytes 78 56 34 12
// give 12345678.
std::string hexOf(const uint8_t* p, size_t count, bool reversed) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = p[reversed ? count - 1 - i : i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool isExt(TSK_FS_INFO* fs) { return TSK_FS_TYPE_ISEXT(fs->ftype); }
bool isNtfs(TSK_FS_INFO* fs) { return TSK_FS_TYPE_ISNTFS(fs->ftype); }
bool isHfs(TSK_FS_INFO* fs) { return TSK_FS_TYPE_ISHFS(fs->ftype); }
bool isExfat(TSK_FS_INFO* fs) { return fs->ftype == TSK_FS_TYPE_EXFAT; }
// exFAT has to be excluded because the library's FAT test takes it in too, while its boot sector
// is laid out differently.
bool isFat(TSK_FS_INFO* fs) { return TSK_FS_TYPE_ISFAT(fs->ftype) && !isExfat(fs); }

// HFS, UFS and FAT variants are each folded into one name; the others keep the name the library
// gives them.
std::string fileSystemName(TSK_FS_INFO* fs) {
    if (isHfs(fs)) return "hfsplus";
    if (TSK_FS_TYPE_ISFFS(fs->ftype)) return "ufs";
    if (isFat(fs)) return "vfat";
    const char* name = tsk_fs_type_toname(fs->ftype);
    return name ? name : "unknown";
}

// ext: the superblock's label, UUID and free block count.
void extFacts(TSK_FS_INFO* fs, FileSystemInfo& info) {
    uint8_t sb[1024];
    // The superblock begins 1024 bytes into the file system whatever the block size.
    if (!readAt(fs, 1024, sb, sizeof sb)) return;
    // A label that fills all 16 bytes has no terminator, hence the bounded length.
    info.label = decodeFileName(
        std::string(reinterpret_cast<char*>(sb + 0x78), strnlen(reinterpret_cast<char*>(sb + 0x78), 16)));
    uint64_t freeBlocks = le32(sb + 0x0C);
    if (le32(sb + 0x60) & 0x80) freeBlocks |= uint64_t(le32(sb + 0x158)) << 32;  // 64-bit block numbers
    info.freeBytes = freeBlocks * fs->block_size;
    const uint8_t* u = sb + 0x68;
    std::string hex = hexOf(u, 16, false);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return char(std::tolower(c)); });
    // Groups the 32 digits as 8-4-4-4-12, the usual way to write a UUID.
    info.serial = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
                  hex.substr(20);
}

// HFS+: the volume header's free block count and the identifier in its
// Finder information.
void hfsFacts(TSK_FS_INFO* fs, FileSystemInfo& info) {
    uint8_t vh[512];
    if (!readAt(fs, 1024, vh, sizeof vh)) return;
    // HFS+ stores its numbers big-endian. Widening the first factor keeps the product from
    // wrapping at 32 bits.
    info.freeBytes = uint64_t(be32(vh + 0x30)) * be32(vh + 0x28);
    info.serial = hexOf(vh + 0x50 + 24, 8, false);
}

// NTFS: the name in $Volume, the serial in the boot sector.
void ntfsFacts(TSK_FS_INFO* fs, FileSystemInfo& info) {
    uint8_t boot[512];
    if (readAt(fs, 0, boot, sizeof boot)) info.serial = hexOf(boot + 0x48, 8, true);
    // Record 3 is $Volume. The attribute found below belongs to this handle, so the name must be
    // decoded while volume is still open.
    File volume(tsk_fs_file_open_meta(fs, nullptr, 3));
    const TSK_FS_ATTR* name =
        volume ? tsk_fs_file_attr_get_type(volume.get(), TSK_FS_ATTR_TYPE_NTFS_VNAME, 0, 0) : nullptr;
    // The length is the smaller of the claimed size and the real buffer, then halved from bytes to
    // UTF-16 units, so a false size cannot lead past the buffer.
    if (name && (name->flags & TSK_FS_ATTR_RES) && name->rd.buf)
        info.label = utf16Text(name->rd.buf, std::min<size_t>(size_t(name->size), name->rd.buf_size) / 2);
    tsk_error_reset();
}

// exFAT: the serial in the boot sector, the label among the first entries
// of the root directory.
void exfatFacts(TSK_FS_INFO* fs, FileSystemInfo& info) {
    uint8_t boot[512];
    if (!readAt(fs, 0, boot, sizeof boot)) return;
    std::string serial = hexOf(boot + 0x64, 4, true);
    info.serial = serial.substr(0, 4) + "-" + serial.substr(4);
    unsigned sectorShift = boot[0x6C], clusterShift = boot[0x6D];
    // Limits sectors to 512 to 4096 bytes and clusters to 32 MiB. The sector test must come first:
    // it keeps 25 - sectorShift from wrapping, and together they keep the shifts below in range.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return;
    uint64_t heap = uint64_t(le32(boot + 0x58)) << sectorShift, root = le32(boot + 0x60);
    // Cluster numbers start at 2, so a smaller one would wrap in the subtraction below.
    if (root < 2) return;
    uint8_t entries[4096];
    // With 512-byte sectors, 8 sectors to a cluster and the root at cluster 5, this is heap + 3 *
    // 4096 = heap + 12288.
    uint64_t at = heap + ((root - 2) << (sectorShift + clusterShift));
    // Stays within the root's first cluster, since the next one may lie elsewhere.
    size_t count = std::min<size_t>(sizeof entries, size_t(1) << (sectorShift + clusterShift));
    if (!readAt(fs, at, entries, count)) return;
    // Entries are 32 bytes and a zero type ends the directory. Capping the label at 11 units, 22
    // bytes after the 2 of header, keeps it inside its own entry.
    for (size_t e = 0; e + 32 <= count && entries[e]; e += 32)
        if (entries[e] == 0x83) info.label = utf16Text(entries + e + 2, std::min<size_t>(entries[e + 1], 11));
}

// FAT (seen only in a partition list): the boot sector's label.
void fatFacts(TSK_FS_INFO* fs, FileSystemInfo& info) {
    uint8_t boot[512];
    if (!readAt(fs, 0, boot, sizeof boot)) return;
    // FAT32 has a longer parameter block, which pushes the label further on.
    size_t at = fs->ftype == TSK_FS_TYPE_FAT32 ? 0x47 : 0x2B;
    std::string label(reinterpret_cast<char*>(boot + at), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    // NO NAME is what formatting tools write for a volume without a label, so it is not passed on
    // as one. The padding has to be trimmed first for this to match.
    if (label != "NO NAME") info.label = decodeFileName(label);
}

TSK_WALK_RET_ENUM countFree(const TSK_FS_BLOCK*, void* count) {
    ++*static_cast<uint64_t*>(count);
    return TSK_WALK_CONT;
}

// ext and HFS+ keep a free block count in their headers; for the others, discs apart, the free
// blocks are counted one by one.
FileSystemInfo volumeInfo(TSK_FS_INFO* fs) {
    FileSystemInfo info;
    info.fileSystem = fileSystemName(fs);
    info.capacity = uint64_t(fs->block_count) * fs->block_size;
    if (isExt(fs)) {
        extFacts(fs, info);
    } else if (isHfs(fs)) {
        hfsFacts(fs, info);
    } else {
        if (isNtfs(fs)) ntfsFacts(fs, info);
        if (isExfat(fs)) exfatFacts(fs, info);
        if (isFat(fs)) fatFacts(fs, info);
        uint64_t freeBlocks = 0;
        // Asks for unallocated blocks by address only, so that their contents need not be read
        // just to count them.
        auto flags = TSK_FS_BLOCK_WALK_FLAG_ENUM(TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY);
        // A disc is written once: none of it is free, as the disc reader says.
        bool disc = TSK_FS_TYPE_ISISO9660(fs->ftype);
        // The count is used only when the walk ran to its end; a partial one would understate the
        // free space.
        if (!disc && tsk_fs_block_walk(fs, fs->first_block, fs->last_block, flags, countFree, &freeBlocks) == 0)
            info.freeBytes = freeBlocks * fs->block_size;
        tsk_error_reset();
    }
    // A damaged header can claim more free blocks than the volume has.
    info.freeBytes = std::min(info.freeBytes, info.capacity);
    return info;
}

EntryKind kindOf(TSK_FS_META_TYPE_ENUM type) {
    switch (type) {
        case TSK_FS_META_TYPE_REG:
            return EntryKind::file;
        case TSK_FS_META_TYPE_DIR:
            return EntryKind::directory;
        case TSK_FS_META_TYPE_LNK:
            return EntryKind::link;
        case TSK_FS_META_TYPE_CHR:
        case TSK_FS_META_TYPE_BLK:
            return EntryKind::device;
        case TSK_FS_META_TYPE_FIFO:
            return EntryKind::fifo;
        case TSK_FS_META_TYPE_SOCK:
            return EntryKind::socket;
        default:
            return EntryKind::unknown;
    }
}

// Gives the file type bits of a POSIX mode. The library's type is needed as well because block and
// character devices share one EntryKind.
uint32_t typeBits(EntryKind kind, TSK_FS_META_TYPE_ENUM type) {
    switch (kind) {
        case EntryKind::file:
            return 0100000;
        case EntryKind::directory:
            return 0040000;
        case EntryKind::link:
            return 0120000;
        case EntryKind::device:
            return type == TSK_FS_META_TYPE_BLK ? 0060000 : 0020000;
        case EntryKind::fifo:
            return 0010000;
        case EntryKind::socket:
            return 0140000;
        default:
            return 0;
    }
}

// The file system's own records, which no directory listing of the running
// system shows.
bool isFileSystemRecord(TSK_FS_INFO* fs, TSK_FS_FILE* file, bool inRoot) {
    TSK_INUM_T addr = file->name->meta_addr;
    if (isNtfs(fs)) return addr < 16;  // $MFT .. $Extend and the reserved entries
    if (isHfs(fs)) {
        std::string_view name = file->name->name;
        // Catalogue numbers below 16 are reserved in HFS+. The names count only in the root, so a
        // user's .journal in a deeper directory is still listed.
        return addr < 16 ||
               (inRoot && (name.ends_with("HFS+ Private Data") || name == ".HFS+ Private Directory Data\r" ||
                           name == ".journal" || name == ".journal_info_block"));
    }
    if (isExfat(fs) && inRoot) {  // the records The Sleuth Kit shows as files
        std::string_view name = file->name->name;
        return name == "$ALLOC_BITMAP" || name == "$UPCASE_TABLE" || name == "$TEX_FAT" ||
               name.ends_with("(Volume Label Entry)") || name.ends_with("(Volume GUID Entry)");
    }
    return false;
}

// The attribute byte as Windows shows it: NTFS's own flags, else read-only
// where the owner may not write; devices and the like are system files.
uint8_t attributeOf(TSK_FS_FILE* file, TSK_FS_INFO* fs, EntryKind kind) {
    uint8_t attr = kind == EntryKind::directory ? 0x10 : 0x20;
    if (kind == EntryKind::device || kind == EntryKind::fifo || kind == EntryKind::socket) attr |= 0x04;
    if (isNtfs(fs)) {
        const TSK_FS_ATTR* si = tsk_fs_file_attr_get_type(file, TSK_FS_ATTR_TYPE_NTFS_SI, 0, 0);
        tsk_error_reset();
        // The flags are the four bytes at offset 32, so both the buffer and the attribute must
        // reach 36 bytes.
        if (si && (si->flags & TSK_FS_ATTR_RES) && si->rd.buf && si->rd.buf_size >= 36 && si->size >= 36) {
            uint32_t dos = le32(si->rd.buf + 32);
            // The directory bit comes from kind, not from the record: a directory whose flags are
            // 0x06 gives 0x16. A plain file gets the archive bit only when its record has it.
            return uint8_t((kind == EntryKind::directory ? 0x10 : 0) | (dos & 0x27));
        }
        return attr;
    }
    if (!(file->meta->mode & TSK_FS_META_MODE_IWUSR)) attr |= 0x01;
    return attr;
}

// Where the bytes of a plain file lie, when they can be read straight from
// the image (not compressed, encrypted or lost).
// False when the file's record could not be read.
bool addContent(TSK_FS_INFO* fs, TSK_FS_FILE* file, FileSystemNode& node) {
    // True does not mean that the bytes were found: where they cannot be read straight from the
    // image, node.content is left untouched. False makes listEntry send a note, and the entry is
    // still listed.
    if (node.facts.kind != EntryKind::file) return true;
    const TSK_FS_ATTR* a = tsk_fs_file_attr_get(file);
    if (!a) return node.size == 0;
    if (node.size == 0 || (a->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC))) return true;
    // The entry and its attribute may disagree on the size; the smaller one bounds what is mapped,
    // and a negative one counts as zero.
    uint64_t size = std::min<uint64_t>(node.size, uint64_t(std::max<TSK_OFF_T>(a->size, 0)));
    // Resident data sits inside the file's record, so it is copied into the node instead of being
    // described by runs.
    if (a->flags & TSK_FS_ATTR_RES) {
        if (!a->rd.buf || size > fileSystemInlineMax) return true;
        node.inlineBytes.assign(reinterpret_cast<const char*>(a->rd.buf), std::min<size_t>(size, a->rd.buf_size));
        node.content = FileContent::inlineBytes;
        return true;
    }
    // A nonzero skiplen means the data starts part way into its first block, which the block
    // arithmetic below does not allow for.
    if (!(a->flags & TSK_FS_ATTR_NONRES) || a->nrd.skiplen) return true;
    uint64_t bs = fs->block_size, filled = std::min<uint64_t>(size, uint64_t(std::max<TSK_OFF_T>(a->nrd.initsize, 0)));
    std::vector<FileRun> runs;
    for (const TSK_FS_ATTR_RUN* run = a->nrd.run; run; run = run->next) {
        if (run->len == 0) continue;
        if (run->flags & TSK_FS_ATTR_RUN_FLAG_ENCRYPTED) return true;
        // Tested in blocks before the multiplication, so that a wild offset from a damaged volume
        // cannot overflow it.
        if (run->offset > size / bs) break;
        uint64_t from = run->offset * bs;
        if (from >= size) break;
        // Blocks are capped before they become bytes, again against overflow. With a size of
        // 10000, a run of 4 blocks of 4096 at 8192 is first cut to 1 block, then to the 1808 bytes
        // left.
        uint64_t length = std::min<uint64_t>(run->len, (size - from + bs - 1) / bs) * bs;
        length = std::min(length, size - from);
        // The Sleuth Kit leaves the gaps between an ext4 file's extents as
        // filler, which it reads as zeros, as a hole.
        bool hole = run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER);
        // Bytes past the initialised size read as zeros.
        uint64_t data = from >= filled ? 0 : std::min(length, filled - from);
        if (data) runs.push_back({from, hole ? 0 : run->addr * bs, data, hole});
        if (length > data) runs.push_back({from + data, 0, length - data, true});
        if (runs.size() > fileSystemRunsMax) return true;
    }
    // Stored only once the whole chain has been accepted, so the early returns above leave no
    // partial map in the node.
    node.runs = std::move(runs);
    node.content = FileContent::runs;
    return true;
}

// Walks the tree with a queue instead of recursion, so a very deep tree cannot exhaust the stack.
// It borrows fs and send, which must outlive it, and is meant for a single run.
class TreeLister {
public:
    TreeLister(TSK_FS_INFO* fs, const std::function<bool(const std::string&)>& send) : fs(fs), send(send) {}

    // False when send asked to stop.
    bool run() {
        // The root is checked before it is opened, as subdirectories are before they are queued. A
        // bad root sends a note and still returns true, so the listing ends normally with nothing
        // in it.
        if (!rootFits()) return note("the directory / claims more bytes than its volume has");
        if (isOrphanDirectory(fs->root_inum)) return note("a damaged directory at /");
        queue.push_back({fs->root_inum, 0, "", true});
        // An entry that leads back to the root is thereby caught as a loop.
        seen.insert(fs->root_inum);
        uint64_t reported = 0;
        while (!queue.empty()) {
            Pending p = std::move(queue.front());
            queue.pop_front();
            if (!listDirectory(p)) return false;
            uint64_t read = bytesReadOf(fs->img_info);
            // Reports after each further MiB read, and once more when the queue runs dry, so the
            // last total is always sent.
            if (read - reported >= (1 << 20) || queue.empty()) {
                reported = read;
                if (!send(progressFrame(read))) return false;
            }
        }
        return true;
    }

private:
    struct Pending {
        TSK_INUM_T inum;
        // The number that this directory's entries carry as their parent; the root has 0.
        uint32_t number;
        // Without a leading slash, and empty for the root; used for the texts of notes.
        std::string path;
        bool isRoot;
    };

    // Returns what send answered, so callers can return it directly as whether to go on.
    bool note(const std::string& text) { return send(listingNoteFrame(text)); }

    // The Sleuth Kit's own directory of orphans, which no entry of a sound
    // volume names: opening it searches the whole volume, and on a damaged
    // one that search waits on its own lock for ever.
    bool isOrphanDirectory(TSK_INUM_T inum) const { return inum == TSK_FS_ORPHANDIR_INUM(fs); }

    // Directories have no holes: one larger than the volume is damaged, and
    // The Sleuth Kit would read (and allocate) all it claims, for minutes.
    bool fits(const TSK_FS_META* meta) const {
        return meta->size >= 0 && uint64_t(meta->size) <= uint64_t(fs->block_count) * fs->block_size;
    }

    // A root that cannot be read passes here, so that listDirectory meets the failure and reports
    // it with the library's own text.
    bool rootFits() {
        File root(tsk_fs_file_open_meta(fs, nullptr, fs->root_inum));
        rethrowFailure(fs->img_info);
        tsk_error_reset();
        return !root || !root->meta || fits(root->meta);
    }

    bool listDirectory(const Pending& p) {
        std::unique_ptr<TSK_FS_DIR, DirCloser> dir(tsk_fs_dir_open_meta(fs, p.inum));
        // Must come before the null test, or an exception from the caller's read would be reported
        // as an unreadable directory.
        rethrowFailure(fs->img_info);
        if (!dir) return note("cannot read the directory /" + p.path + ": " + tskError());
        size_t count = tsk_fs_dir_getsize(dir.get());
        for (size_t i = 0; i < count; ++i) {
            File file(tsk_fs_dir_get(dir.get(), i));
            rethrowFailure(fs->img_info);
            // One entry that cannot be loaded is skipped and the rest of the directory is still
            // listed.
            if (!file) {
                tsk_error_reset();
                continue;
            }
            if (!listEntry(p, file.get())) return false;
        }
        return true;
    }

    // Name and record must both be allocated, because a deleted name may point to a record that
    // has since been reused. The test for file system records comes last, as it relies on the
    // pointers checked here.
    bool listed(const Pending& p, TSK_FS_FILE* file) {
        const TSK_FS_NAME* name = file->name;
        const TSK_FS_META* meta = file->meta;
        if (!name || !meta || !name->name || !(name->flags & TSK_FS_NAME_FLAG_ALLOC)) return false;
        if (!(meta->flags & TSK_FS_META_FLAG_ALLOC)) return false;
        if (name->type == TSK_FS_NAME_TYPE_VIRT || name->type == TSK_FS_NAME_TYPE_VIRT_DIR) return false;
        if (meta->type == TSK_FS_META_TYPE_VIRT || meta->type == TSK_FS_META_TYPE_VIRT_DIR) return false;
        std::string_view n = name->name;
        if (n.empty() || n == "." || n == ".." || n.find('/') != std::string_view::npos) return false;
        return !isFileSystemRecord(fs, file, p.isRoot);
    }

    // Sends the entry before deciding whether to enter it, so a directory that is refused still
    // appears in the listing. False comes only from send.
    bool listEntry(const Pending& p, TSK_FS_FILE* file) {
        if (!listed(p, file)) return true;
        const TSK_FS_META* meta = file->meta;
        FileSystemNode node;
        node.parent = p.number;
        node.name = file->name->name;
        EntryFacts& f = node.facts;
        f.kind = kindOf(meta->type);
        node.size = meta->size < 0 ? 0 : uint64_t(meta->size);
        f.hasTime = true;
        f.mtimeSeconds = int64_t(meta->mtime);
        f.mtimeNanos = std::min<uint32_t>(meta->mtime_nano, 999999999);
        f.hasOwner = isExt(fs) || isHfs(fs) || TSK_FS_TYPE_ISFFS(fs->ftype);
        f.mode = typeBits(f.kind, meta->type) | (uint32_t(meta->mode) & 07777);
        f.uid = uint32_t(meta->uid);
        f.gid = uint32_t(meta->gid);
        f.hasIdentity = true;
        f.inode = uint64_t(meta->addr);
        f.links = uint32_t(std::max(meta->nlink, 0));
        if (f.kind == EntryKind::link && meta->link) f.linkTarget = meta->link;
        node.attr = attributeOf(file, fs, f.kind);
        // The size recorded for a directory is that of its own table; fits still takes it from
        // meta below.
        if (f.kind == EntryKind::directory) node.size = 0;
        bool whole = addContent(fs, file, node);
        rethrowFailure(fs->img_info);
        std::string path = p.path.empty() ? node.name : p.path + "/" + node.name;
        // The error text has to be taken before the reset that follows. The node is sent even
        // after this note.
        if (!whole && !note("cannot read the record of /" + path + ": " + tskError())) return false;
        tsk_error_reset();
        if (!send(nodeFrame(node))) return false;
        if (f.kind != EntryKind::directory) return true;
        // A number is used up by each directory sent, even one refused below, so it remains the
        // directory's place in the order of sending: if the second is a loop, the third is still
        // 3.
        uint32_t number = nextNumber++;
        if (!seen.insert(meta->addr).second) return note("a loop in the directory tree at /" + path);
        if (!fits(meta)) return note("the directory /" + path + " claims more bytes than its volume has");
        if (isOrphanDirectory(meta->addr)) return note("a damaged directory at /" + path);
        queue.push_back({meta->addr, number, std::move(path), false});
        return true;
    }

    TSK_FS_INFO* fs;
    const std::function<bool(const std::string&)>& send;
    std::deque<Pending> queue;
    // Record addresses of the directories met so far; one that is already here is not queued
    // again.
    std::unordered_set<TSK_INUM_T> seen;
    uint32_t nextNumber = 1;
};

// Linux's number for a partition: primary slots 1-4, logical ones from 5
// in the order they lie, a GPT entry its index from 1.
uint32_t linuxNumber(const TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, uint32_t& logical) {
    // The counter belongs to the caller and advances only here, so this must be called once for
    // each listed partition, in table order.
    if (vs->vstype == TSK_VS_TYPE_DOS && part->table_num > 0) return logical++;
    // Slots count from 0, so slot 2 becomes partition 3.
    return uint32_t(std::max<int>(part->slot_num, 0)) + 1;
}

bool listPartitions(TSK_IMG_INFO* img, const std::function<bool(const std::string&)>& send) {
    std::unique_ptr<TSK_VS_INFO, VsCloser> vs(tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT));
    rethrowFailure(img);
    tsk_error_reset();
    // Having no partition table is not an error: nothing is sent and the listing ends normally.
    if (!vs) return true;
    uint32_t logical = 5;
    for (TSK_PNUM_T i = 0; i < vs->part_count; ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(vs.get(), i);
        // The library also reports the tables themselves and the gaps between partitions; these
        // are not allocated and take no number.
        if (!part || !(part->flags & TSK_VS_PART_FLAG_ALLOC) || part->len == 0) continue;
        PartitionInfo p;
        p.number = linuxNumber(vs.get(), part, logical);
        // Positions in the table are in its own blocks: a start of 2048 with 512-byte blocks is
        // byte 1048576.
        p.start = uint64_t(part->start) * vs->block_size;
        p.length = uint64_t(part->len) * vs->block_size;
        p.description = part->desc ? part->desc : "";
        FileSystem fs(tsk_fs_open_img(img, TSK_OFF_T(p.start), TSK_FS_TYPE_DETECT));
        rethrowFailure(img);
        tsk_error_reset();
        // A partition whose contents are not recognised is still sent, without a file system name
        // or label.
        if (fs) {
            FileSystemInfo info = volumeInfo(fs.get());
            p.fileSystem = info.fileSystem;
            p.label = info.label;
        }
        if (!send(partitionFrame(p))) return false;
    }
    return true;
}

bool listTree(TSK_IMG_INFO* img, const std::function<bool(const std::string&)>& send, bool& opened) {
    FileSystem fs(tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT));
    rethrowFailure(img);
    // Kept apart from the return value, which only tells whether send wants more.
    opened = bool(fs);
    if (!fs) {
        tskError();
        return true;
    }
    FileSystemInfo info = volumeInfo(fs.get());
    if (!send(volumeInfoFrame(info))) return false;
    uint64_t length = uint64_t(img->size);
    // A truncated image only earns a note; the walk goes on with whatever can still be read.
    if (info.capacity > length && !send(listingNoteFrame("the image ends at byte " + std::to_string(length) + " of " +
                                                         std::to_string(info.capacity) + ": it was cut short")))
        return false;
    TreeLister lister(fs.get(), send);
    return lister.run();
}

}  // namespace

// When read throws, the exception leaves from here with no end frame sent, and the image is closed
// on the way out.
void listFileSystemFrames(const ArchiveBytes& read, uint64_t length, ArchiveFormats formats,
                          const std::function<bool(const std::string&)>& send) {
    tsk_error_reset();
    Image img = openImage(read, length);
    if (!img) {
        tsk_error_reset();
        send(endFrame(ArchiveStep::damaged));
        return;
    }
    bool whole = true, opened = true;
    if (formats == ArchiveFormats::partitions)
        whole = listPartitions(img.get(), send);
    else
        whole = listTree(img.get(), send, opened);
    // The end frame is sent even after send has returned false, so send must tolerate one more
    // call.
    send(endFrame(whole && opened ? ArchiveStep::end : ArchiveStep::damaged));
}
