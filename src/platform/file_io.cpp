#include "platform/file_io.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

DeviceErrorHandler deviceErrorHandler = nullptr;
void (*endNowHook)(int status) = nullptr;

namespace {
int injectedErrno = 0;
int injectedCountdown = 0;
constexpr size_t inputBufferSize = 1 << 16;
constexpr size_t outputBufferSize = 1 << 16;
}  // namespace

bool isDeviceError(int err) {
    return err == ENOMEDIUM || err == ENXIO || err == ENODEV || err == EIO || err == EROFS;
}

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
    failFileOperationAfter(0, 0);
    failNextOperationOn("", 0);
}

bool takeInjectedFailure(const DeviceError& context, int* err) {
    if (!injectedPathPart.empty() && context.path.find(injectedPathPart) != std::string::npos &&
        --injectedPathCountdown <= 0) {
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
    return isDeviceError(err) || (context.printer && err == ENOSPC);
}

bool answerFailure(DeviceError context, int err, long* result) {
    *result = -1;
    if (!isDeviceError(context, err) || !deviceErrorHandler) return false;
    context.err = err;
    switch (deviceErrorHandler(context)) {
    case DeviceAnswer::retry: return true;
    case DeviceAnswer::ignore:
        if (!context.noIgnore) *result = 0;
        return false;
    case DeviceAnswer::abort:
        if (endNowHook) endNowHook(255);
        std::exit(255);
    case DeviceAnswer::fail: return false;
    }
    return false;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string dosCaseName(const std::string& typed) {
    if (fileExists(typed)) return typed;
    size_t slash = typed.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = typed.substr(start);
    upperCaseInPlace(name);
    return typed.substr(0, start) + name;
}

bool openInput(InputFile& file, const std::string& path) {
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
    file.buffer.resize(inputBufferSize);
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

bool readLine(InputFile& file, std::string& line, size_t maxBytes) {
    line.clear();
    bool any = false;
    for (;;) {
        if (file.pos >= file.len && !refill(file)) break;
        any = true;
        const char* start = file.buffer.data() + file.pos;
        size_t avail = file.len - file.pos;
        const void* nl = memchr(start, '\n', avail);
        size_t take = nl ? size_t(static_cast<const char*>(nl) - start) : avail;
        if (line.size() < maxBytes) line.append(start, std::min(take, maxBytes - line.size()));
        file.pos += take;
        if (nl) {
            ++file.pos;
            if (take > 0 || !line.empty()) {
                if (!line.empty() && line.back() == '\r' && take <= maxBytes) line.pop_back();
            }
            return true;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void closeInput(InputFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    file.buffer.clear();
    file.buffer.shrink_to_fit();
}

// Where a save lands: the target of a symbolic link, so the link is kept.
static std::string resolveTarget(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

bool createOutput(OutputFile& file, const std::string& path, bool atomic) {
    file = OutputFile{};
    file.path = path;
    file.finalPath = atomic ? resolveTarget(path) : path;
    DeviceError context{0, false, true, path};
    context.noIgnore = true;
    mode_t mode = 0666;
    struct stat st;
    bool existed = ::stat(file.finalPath.c_str(), &st) == 0;
    if (existed) mode = st.st_mode & 07777;
    int fd;
    if (atomic) {
        std::string dir = ".";
        size_t slash = file.finalPath.rfind('/');
        if (slash != std::string::npos) dir = slash == 0 ? "/" : file.finalPath.substr(0, slash);
        file.tempPath = dir + "/.nelox-save-XXXXXX";
        fd = deviceCall(context, [&] { return ::mkostemp(file.tempPath.data(), O_CLOEXEC); });
        if (fd >= 0) {
            if (existed) {
                (void)::fchmod(fd, mode);
            } else {
                mode_t mask = ::umask(0);
                ::umask(mask);
                (void)::fchmod(fd, 0666 & ~mask);
            }
        }
    } else {
        fd = deviceCall(context, [&] {
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        });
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
    int fd = deviceCall(context, [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    });
    if (fd < 0) return false;
    file.fd = fd;
    return true;
}

static void flushBuffer(OutputFile& file) {
    size_t done = 0;
    DeviceError context{0, file.printer, true, file.path};
    while (file.error == 0 && done < file.buffer.size()) {
        ssize_t n = deviceCall(context, [&] {
            return ::write(file.fd, file.buffer.data() + done, file.buffer.size() - done);
        });
        if (n < 0) file.error = errno ? errno : EIO;
        else if (n == 0) done = file.buffer.size();  // Ignore: carry on as if written
        else done += size_t(n);
    }
    file.buffer.clear();
}

void writeOutput(OutputFile& file, std::string_view bytes) {
    if (file.fd < 0 || file.error) return;
    file.buffer.append(bytes);
    if (file.buffer.size() >= outputBufferSize) flushBuffer(file);
}

bool closeOutput(OutputFile& file) {
    if (file.fd < 0) return false;
    flushBuffer(file);
    DeviceError context{0, file.printer, true, file.path};
    if (!file.tempPath.empty() && file.error == 0 &&
        deviceCall(context, [&] { return ::fsync(file.fd); }) < 0)
        file.error = errno ? errno : EIO;
    if (::close(file.fd) < 0 && file.error == 0) file.error = errno ? errno : EIO;
    file.fd = -1;
    if (!file.tempPath.empty()) {
        DeviceError renaming = context;
        renaming.noIgnore = true;
        if (file.error == 0 &&
            deviceCall(renaming, [&] { return ::rename(file.tempPath.c_str(), file.finalPath.c_str()); }) < 0)
            file.error = errno ? errno : EIO;
        if (file.error) ::unlink(file.tempPath.c_str());
        file.tempPath.clear();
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
