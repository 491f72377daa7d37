#include "platform/device_label.h"

#include <sys/wait.h>
#include <cerrno>

#include "platform/child_process.h"
#include "platform/file_io.h"

namespace {

const char* labelTool(const std::string& fsType) {
    if (fsType == "vfat" || fsType == "msdos" || fsType == "fat") return "fatlabel";
    if (fsType == "exfat") return "exfatlabel";
    if (fsType == "ext2" || fsType == "ext3" || fsType == "ext4") return "e2label";
    if (fsType == "ntfs" || fsType == "ntfs3" || fsType == "fuseblk") return "ntfslabel";
    return nullptr;
}

// Runs the tool with its output kept off the screen; 0 when it succeeded.
int runLabelTool(const char* tool, const std::string& device, const std::string& label) {
    ChildProcess child;
    if (child.start(tool, {tool, device, label}, quietStdio) != 0) return -1;
    int status = 0;
    if (!child.wait(&status)) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

bool labelMountedDevice(const std::string& device, const std::string& fsType, const std::string& label) {
    const char* tool = labelTool(fsType);
    DeviceError context{0, false, true, device};
    int r = deviceCall(context, [&] {
        if (!tool) {
            errno = EROFS;  // a filesystem we cannot label
            return -1;
        }
        if (runLabelTool(tool, device, label) == 0) return 0;
        errno = EIO;
        return -1;
    });
    return r == 0;
}
