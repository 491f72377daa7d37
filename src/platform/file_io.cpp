#include "platform/file_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/text.h"
#include "platform/save_place.h"

DeviceErrorHandler deviceErrorHandler = nullptr;

namespace {
int injectedErrno = 0;
int injectedCountdown = 0;
constexpr size_t outputBufferSize = 1 << 16;
}  // namespace

bool isDeviceError(int err) { return err == ENOMEDIUM || err == ENXIO || err == ENODEV || err == EIO || err == EROFS; }

void failNextFileOperation(int err) { failFileOperationAfter(1, err); }

void failFileOperationAfter(int n, int err) {
    injectedErrno = err;
    injectedCountdown = n;
}

namespace {
std::string injectedPathPart;
int injectedPathErrno = 0;
int injectedPathCountdown = 0;
}  // namespace

void failNextOperationOn(std::string_view pathPart, int err, int nth) {
    injectedPathPart = std::string(pathPart);
    injectedPathErrno = err;
    injectedPathCountdown = nth;
}

void resetFileLayer() {
    deviceErrorHandler = nullptr;
    injectedErrno = 0;
    injectedCountdown = 0;
    injectedPathPart.clear();
    injectedPathErrno = 0;
    injectedPathCountdown = 0;
}

bool takeInjectedFailure(const DeviceError& context, int* err) {
    bool named = context.path.find(injectedPathPart) != std::string::npos ||
                 context.inside.find(injectedPathPart) != std::string::npos;
    if (!injectedPathPart.empty() && named && --injectedPathCountdown <= 0) {
        injectedPathPart.clear();
        *err = injectedPathErrno;
        return true;
    }
    return takeInjectedFailure(err);
}

bool takeInjectedFailure(int* err) {
    if (injectedCountdown <= 0) return false;
    if (--injectedCountdown > 0) return false;
    *err = injectedErrno;
    return true;
}

bool fileFailurePending() { return injectedCountdown > 0 || !injectedPathPart.empty(); }

bool isDeviceError(const DeviceError& context, int err) {
    if (context.printer) return isDeviceError(err) || err == ENOSPC || err == ETIMEDOUT;
    // Past the file-size limit: the user may free room, or Fail the save.
    return isDeviceError(err) || (context.writing && err == EFBIG);
}

bool answerFailure(DeviceError context, int err, long* result) {
    *result = -1;
    if (!isDeviceError(context, err) || !deviceErrorHandler) return false;
    context.err = err;
    switch (deviceErrorHandler(context)) {
        case DeviceAnswer::retry:
            return true;
        case DeviceAnswer::ignore:
            if (!context.noIgnore) *result = 0;
            return false;
        case DeviceAnswer::abort:
            throw ProgramAborted{255};
        case DeviceAnswer::fail:
            return false;
    }
    return false;
}

FileKind fileKind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ELOOP ? FileKind::linkLoop : FileKind::none;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    if (S_ISFIFO(st.st_mode)) return FileKind::fifo;
    if (S_ISSOCK(st.st_mode)) return FileKind::socket;
    return FileKind::device;
}

std::string notAFileReason(FileKind kind) {
    switch (kind) {
        case FileKind::none:
        case FileKind::regular:
            return "";
        case FileKind::directory:
            return "a directory";
        case FileKind::fifo:
            return "a named pipe (FIFO)";
        case FileKind::socket:
            return "a socket";
        case FileKind::device:
            return "a device";
        case FileKind::linkLoop:
            return "a loop of symbolic links";
    }
    return "";
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string dosCaseName(const std::string& typed) {
    struct stat st;
    if (::lstat(typed.c_str(), &st) == 0) return typed;
    size_t slash = typed.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = typed.substr(start);
    upperCaseInPlace(name);
    return typed.substr(0, start) + name;
}

bool openInput(InputFile& file, const std::string& path, size_t bufferBytes) {
    file = InputFile{};
    file.path = path;
    DeviceError context{0, false, false, path};
    context.noIgnore = true;
    // Non-blocking, so a FIFO given as a file name cannot hang the open.
    int fd = deviceCall(context, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    file.buffer.resize(bufferBytes);
    return true;
}

static bool refill(InputFile& file) {
    if (file.atEnd || file.fd < 0) return false;
    DeviceError context{0, false, false, file.path};
    ssize_t n = deviceCall(context, [&] { return ::read(file.fd, file.buffer.data(), file.buffer.size()); });
    if (n <= 0) {
        if (n < 0) file.error = errno ? errno : EIO;
        file.atEnd = true;
        return false;
    }
    file.pos = 0;
    file.len = size_t(n);
    return true;
}

int getByte(InputFile& file) {
    if (file.pos >= file.len && !refill(file)) return -1;
    return static_cast<unsigned char>(file.buffer[file.pos++]);
}

int peekByte(InputFile& file) {
    if (file.pos >= file.len && !refill(file)) return -1;
    return static_cast<unsigned char>(file.buffer[file.pos]);
}

void dropLineEndCrs(std::string& line) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
}

void markLineEndCrs(std::string& line, size_t from) {
    for (size_t i = line.size(); i > from && line[i - 1] == '\r'; --i) line[i - 1] = '?';
}

bool readLine(InputFile& file, std::string& line, size_t maxBytes) {
    line.clear();
    bool any = false;
    size_t total = 0;
    for (;;) {
        if (file.pos >= file.len && !refill(file)) break;
        any = true;
        const char* start = file.buffer.data() + file.pos;
        size_t avail = file.len - file.pos;
        const void* nl = memchr(start, '\n', avail);
        size_t take = nl ? size_t(static_cast<const char*>(nl) - start) : avail;
        if (line.size() < maxBytes) line.append(start, std::min(take, maxBytes - line.size()));
        total += take;
        file.pos += take;
        if (nl) {
            ++file.pos;
            break;
        }
    }
    if (total <= maxBytes) dropLineEndCrs(line);
    return any;
}

void closeInput(InputFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    file.buffer.shrink_to_fit();
}

namespace {

// The temporary file takes the old file's owner, group and mode where the
// user may give them (chown clears set-id bits, so the mode comes last).
void takeOldAttributes(int fd, const struct stat* old) {
    if (old) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, uid_t(-1), old->st_gid);
        (void)::fchmod(fd, old->st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }
}

int createTemporary(OutputFile& file, const SavePlace& place, const DeviceError& context) {
    removeLeftoverTemporaries(place);
    // A failed mkostemp leaves its template filled in; every try,
    // Retry's too, starts from a fresh one.
    int fd = deviceCall(context, [&] {
        file.tempPath = tempTemplate(place);
        return ::mkostemp(file.tempPath.data(), O_CLOEXEC);
    });
    if (fd >= 0) holdTemporary(fd);
    return fd;
}

// A rename would put a regular file in the place of a FIFO or a device, or
// of the link that closes a loop.
bool replaceable(const std::string& path) {
    switch (fileKind(path)) {
        case FileKind::none:
        case FileKind::regular:
            return true;
        case FileKind::directory:
            errno = EISDIR;
            return false;
        case FileKind::linkLoop:
            errno = ELOOP;
            return false;
        default:
            errno = EINVAL;
            return false;
    }
}

}  // namespace

bool createOutput(OutputFile& file, const std::string& path, bool atomic) {
    file = OutputFile{};
    file.path = path;
    SavePlace place = findSavePlace(path);
    file.finalPath = atomic ? place.finalPath : path;
    DeviceError context{0, false, true, path};
    context.noIgnore = true;
    int fd;
    if (atomic && !replaceable(path)) return false;
    if (atomic) {
        struct stat old;
        bool existed = ::stat(file.finalPath.c_str(), &old) == 0;
        file.inPlace = existed && S_ISREG(old.st_mode) && old.st_nlink > 1;
        fd = createTemporary(file, place, context);
        if (fd >= 0) takeOldAttributes(fd, existed ? &old : nullptr);
    } else {
        fd = deviceCall(context, [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
    }
    if (fd < 0) {
        file.tempPath.clear();
        return false;
    }
    file.fd = fd;
    file.buffer.reserve(outputBufferSize);
    return true;
}

bool openPrinterOutput(OutputFile& file, const std::string& path) {
    file = OutputFile{};
    file.path = file.finalPath = path;
    file.printer = true;
    DeviceError context{0, true, true, path};
    context.noIgnore = true;
    int fd = deviceCall(context, [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666); });
    if (fd < 0) return false;
    file.fd = fd;
    return true;
}

static void flushBuffer(OutputFile& file) {
    size_t done = 0;
    DeviceError context{0, file.printer, true, file.path};
    while (file.error == 0 && done < file.buffer.size()) {
        ssize_t n =
            deviceCall(context, [&] { return ::write(file.fd, file.buffer.data() + done, file.buffer.size() - done); });
        if (n < 0)
            file.error = errno ? errno : EIO;
        else if (n == 0)
            done = file.buffer.size();  // Ignore: carry on as if written
        else
            done += size_t(n);
    }
    file.buffer.clear();
}

void writeOutput(OutputFile& file, std::string_view bytes) {
    if (file.fd < 0 || file.error) return;
    file.buffer.append(bytes);
    if (file.buffer.size() >= outputBufferSize) flushBuffer(file);
}

namespace {

int failure() { return errno ? errno : EIO; }

// Writes all of bytes to fd through the box.
int writeAll(int fd, const DeviceError& context, const char* bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = deviceCall(context, [&] { return ::write(fd, bytes + done, size - done); });
        if (n < 0) return failure();
        done += n == 0 ? size - done : size_t(n);  // Ignore: carry on as if written
    }
    return 0;
}

// Makes sure the old file has room for the new text before a byte of it is
// overwritten: a full disk must fail the copy while the old text is whole.
// A file system that cannot reserve room is copied to as before.
int reserveRoom(int old, int temp, const DeviceError& context) {
    struct stat st;
    if (::fstat(temp, &st) != 0) return failure();
    if (st.st_size == 0) return 0;
    if (deviceCall(context, [&] { return ::fallocate(old, FALLOC_FL_KEEP_SIZE, 0, st.st_size); }) == 0) return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : failure();
}

// Copies the synced temporary file over the old one and syncs that. Sets
// *touched once the old file may hold part of the new text.
int copyOverOldFile(const OutputFile& file, const DeviceError& context, bool* touched) {
    DeviceError opening = context;
    opening.path = file.finalPath;
    opening.noIgnore = true;
    int old = deviceCall(opening, [&] { return ::open(file.finalPath.c_str(), O_WRONLY | O_CLOEXEC); });
    if (old < 0) return failure();
    if (int err = reserveRoom(old, file.fd, opening)) {
        ::close(old);
        return err;
    }
    *touched = true;
    int err = ::lseek(file.fd, 0, SEEK_SET) < 0 ? failure() : 0;
    std::vector<char> chunk(outputBufferSize);
    off_t total = 0;
    while (err == 0) {
        ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
        if (n < 0) err = failure();
        if (n <= 0) break;
        err = writeAll(old, opening, chunk.data(), size_t(n));
        total += n;
    }
    if (err == 0 && ::ftruncate(old, total) < 0) err = failure();
    if (err == 0 && deviceCall(opening, [&] { return ::fsync(old); }) < 0) err = failure();
    if (::close(old) < 0 && err == 0) err = failure();
    return err;
}

// Puts a synced temporary file where the old one was: renamed over it, or
// copied into it in place. The new text is kept in the temporary file until
// the old one holds it, synced.
void putInPlace(OutputFile& file, const DeviceError& context) {
    bool touched = false;
    if (file.error == 0 && file.inPlace) file.error = copyOverOldFile(file, context, &touched);
    if (::close(file.fd) < 0 && file.error == 0) file.error = failure();
    file.fd = -1;
    if (file.error == 0 && !file.inPlace) {
        DeviceError renaming = context;
        renaming.noIgnore = true;
        if (deviceCall(renaming, [&] { return ::rename(file.tempPath.c_str(), file.finalPath.c_str()); }) < 0)
            file.error = failure();
        else
            file.tempPath.clear();
    }
    if (!file.tempPath.empty() && !(file.error && touched)) ::unlink(file.tempPath.c_str());
    file.tempPath.clear();
}

}  // namespace

bool closeOutput(OutputFile& file) {
    if (file.fd < 0) return false;
    flushBuffer(file);
    DeviceError context{0, file.printer, true, file.path};
    if (file.tempPath.empty()) {
        if (::close(file.fd) < 0 && file.error == 0) file.error = failure();
        file.fd = -1;
    } else {
        if (file.error == 0 && deviceCall(context, [&] { return ::fsync(file.fd); }) < 0) file.error = failure();
        putInPlace(file, context);
    }
    if (file.error) errno = file.error;
    return file.error == 0;
}

void abandonOutput(OutputFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    if (!file.tempPath.empty()) ::unlink(file.tempPath.c_str());
    file.tempPath.clear();
    file.buffer.clear();
}

int openImageFile(const std::string& path, uint64_t& bytes) {
    DeviceError context{0, false, false, path};
    context.noIgnore = true;  // Ignore cannot stand in for a descriptor
    int fd = deviceCall(context, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return -1;
    struct stat st;
    uint64_t size = 0;
    bool sized =
        ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) ? (size = uint64_t(st.st_size), true)
                                                      : S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) == 0);
    if (!sized) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EMEDIUMTYPE;
        ::close(fd);
        errno = err;
        return -1;
    }
    bytes = size;
    return fd;
}
