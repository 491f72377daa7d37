// --mount DIR: the catalog as a read-only file system (libfuse3, low
// level), in the foreground until fusermount3 -u DIR, Ctrl+C or SIGTERM.
// A thread watches the catalog file and serves its new content once it is
// saved again. Inode numbers carry the generation of the tree they belong
// to, so that one from before a reload is stale, never another entry.
#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "catalog/catalog_tree.h"
#include "catalog/mount_details.h"
#include "catalog/mount_tree.h"
#include "shell/command_line.h"
#include "shell/script_mode.h"

namespace {
constexpr double cacheSeconds = 60;  // the tree changes only on a reload, which invalidates

struct Served {
    MountTree tree;
    uint64_t generation = 1;
};

// The details store as the serving thread reads it, opened again for each
// new tree (a save rewrites it beside the catalog).
struct ServedDetails {
    uint64_t generation = 0;
    std::shared_ptr<MountDetails> details;
};

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Mount {
    std::mutex lock;
    std::shared_ptr<const Served> served;
    fuse_session* session = nullptr;
    uid_t uid = getuid();
    gid_t gid = getgid();
    ServedDetails details;  // the serving thread's alone
    bool kernelOpensDirectories = false;

    std::shared_ptr<const Served> now() {
        std::lock_guard<std::mutex> hold(lock);
        return served;
    }
};

Mount& mountOf(fuse_req_t req) { return *static_cast<Mount*>(fuse_req_userdata(req)); }

fuse_ino_t inodeOf(const Served& s, uint32_t node) {
    return node == 0 ? FUSE_ROOT_ID : fuse_ino_t((s.generation << 32) | (uint64_t(node) + 1));
}

// The node of an inode number of this tree; false for another generation.
bool nodeOf(const Served& s, fuse_ino_t ino, uint32_t* node) {
    if (ino == FUSE_ROOT_ID) {
        *node = 0;
        return true;
    }
    uint64_t index = (ino & 0xffffffffu);
    if ((ino >> 32) != s.generation || index == 0 || index > s.tree.nodes.size()) return false;
    *node = uint32_t(index - 1);
    return true;
}

struct stat statOf(const Mount& m, const Served& s, uint32_t node) {
    const MountNode& n = s.tree.nodes[node];
    struct stat st {};
    st.st_ino = inodeOf(s, node);
    st.st_mode = n.directory ? S_IFDIR | 0555 : S_IFREG | 0444;
    st.st_nlink = n.directory ? 2 : 1;
    st.st_uid = m.uid;
    st.st_gid = m.gid;
    st.st_size = off_t(n.size);
    st.st_blocks = blkcnt_t((n.size + 511) / 512);
    st.st_blksize = 4096;
    st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = time_t(n.mtime);
    return st;
}

fuse_entry_param entryOf(const Mount& m, const Served& s, uint32_t node) {
    fuse_entry_param e{};
    e.ino = inodeOf(s, node);
    e.attr = statOf(m, s, node);
    e.attr_timeout = e.entry_timeout = cacheSeconds;
    return e;
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Mount& m = mountOf(req);
    auto s = m.now();
    uint32_t dir;
    if (!nodeOf(*s, parent, &dir)) return void(fuse_reply_err(req, ESTALE));
    if (!s->tree.nodes[dir].directory) return void(fuse_reply_err(req, ENOTDIR));
    auto child = findMountChild(s->tree, dir, name);
    if (!child) return void(fuse_reply_err(req, ENOENT));
    fuse_entry_param e = entryOf(m, *s, *child);
    fuse_reply_entry(req, &e);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Mount& m = mountOf(req);
    auto s = m.now();
    uint32_t node;
    if (!nodeOf(*s, ino, &node)) return void(fuse_reply_err(req, ESTALE));
    struct stat st = statOf(m, *s, node);
    fuse_reply_attr(req, &st, cacheSeconds);
}

// "." and ".." at offsets 0 and 1, then the children; each entry's offset
// is that of the next one.
void listDirectory(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
    Mount& m = mountOf(req);
    auto s = m.now();
    uint32_t dir;
    if (!nodeOf(*s, ino, &dir)) return void(fuse_reply_err(req, ESTALE));
    const MountNode& d = s->tree.nodes[dir];
    if (!d.directory) return void(fuse_reply_err(req, ENOTDIR));
    std::string buffer(size, '\0');
    size_t used = 0;
    for (off_t at = offset; at < off_t(d.count) + 2; ++at) {
        uint32_t node = at == 0 ? dir : at == 1 ? d.parent : s->tree.children[d.first + size_t(at - 2)];
        const char* name = at == 0 ? "." : at == 1 ? ".." : s->tree.nodes[node].name.c_str();
        size_t room = size - used;
        size_t need;
        if (plus) {
            fuse_entry_param e = entryOf(m, *s, node);
            need = fuse_add_direntry_plus(req, buffer.data() + used, room, name, &e, at + 1);
        } else {
            struct stat st = statOf(m, *s, node);
            need = fuse_add_direntry(req, buffer.data() + used, room, name, &st, at + 1);
        }
        if (need > room) break;
        used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void init(void* userdata, fuse_conn_info* conn) {
    static_cast<Mount*>(userdata)->kernelOpensDirectories = conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT;
}

// A directory's listing changes only with a reload, which invalidates it: the
// kernel keeps it (a warm walk then asks nothing for it). ENOSYS lets the
// kernel open directories itself, with the same caching, sending no opendir
// and releasedir at all.
void opendir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    if (mountOf(req).kernelOpensDirectories) return void(fuse_reply_err(req, ENOSYS));
    fi->cache_readdir = 1;
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    listDirectory(req, ino, size, offset, false);
}

void readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    listDirectory(req, ino, size, offset, true);
}

// The catalog knows the file, not its content: the medium is not here.
void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    auto s = mountOf(req).now();
    uint32_t node;
    if (!nodeOf(*s, ino, &node)) return void(fuse_reply_err(req, ESTALE));
    fuse_reply_err(req, s->tree.nodes[node].directory ? EISDIR : ENOMEDIUM);
}

void replyValue(fuse_req_t req, const std::string& value, size_t size) {
    if (size == 0) return void(fuse_reply_xattr(req, value.size()));
    if (size < value.size()) return void(fuse_reply_err(req, ERANGE));
    fuse_reply_buf(req, value.data(), value.size());
}

MountAttributes attributesOf(Mount& m, const Served& s, uint32_t node) {
    MountAttributes attributes = mountAttributes(s.tree, node);
    if (m.details.generation != s.generation) m.details = {s.generation, openMountDetails(catalogFileName)};
    addDetailAttributes(m.details.details.get(), s.tree, node, attributes);
    return attributes;
}

void getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
    Mount& m = mountOf(req);
    auto s = m.now();
    uint32_t node;
    if (!nodeOf(*s, ino, &node)) return void(fuse_reply_err(req, ESTALE));
    for (const auto& [key, value] : attributesOf(m, *s, node))
        if (key == name) return replyValue(req, value, size);
    fuse_reply_err(req, ENODATA);
}

void listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
    Mount& m = mountOf(req);
    auto s = m.now();
    uint32_t node;
    if (!nodeOf(*s, ino, &node)) return void(fuse_reply_err(req, ESTALE));
    std::string names;
    for (const auto& attribute : attributesOf(m, *s, node)) (names += attribute.first) += '\0';
    replyValue(req, names, size);
}

const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops ops{};
    ops.init = init;
    ops.opendir = opendir;
    ops.lookup = lookup;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.readdirplus = readdirplus;
    ops.open = open;
    ops.getxattr = getxattr;
    ops.listxattr = listxattr;
    return ops;
}();

// The catalog file loaded now, as a tree; false (reported) when it cannot be.
bool loadTree(MountTree* tree) {
    newCatalog();
    if (loadScriptCatalog(false) != 0) {
        newCatalog();
        return false;
    }
    *tree = buildMountTree(std::time(nullptr));
    newCatalog();
    return true;
}

// Drops what the kernel holds of the old tree's volumes, so that the next
// look-up meets the new one.
void forgetVolumes(Mount& m, const Served& old) {
    const MountNode& root = old.tree.nodes[0];
    for (uint32_t i = 0; i < root.count; ++i) {
        const std::string& name = old.tree.nodes[old.tree.children[root.first + i]].name;
        fuse_lowlevel_notify_inval_entry(m.session, FUSE_ROOT_ID, name.c_str(), name.size());
    }
    fuse_lowlevel_notify_inval_inode(m.session, FUSE_ROOT_ID, 0, 0);
}

// Reloads the catalog whenever its file changes, until told to stop.
struct Watcher {
    Mount& mount;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    void run(FileStamp seen) {
        std::unique_lock<std::mutex> hold(lock);
        while (!wake.wait_for(hold, std::chrono::milliseconds(500), [&] { return stop; })) {
            FileStamp stamp = stampOf(catalogFileName);
            if (stamp == seen || stamp.inode == 0) continue;
            seen = stamp;
            auto next = std::make_shared<Served>();
            if (!loadTree(&next->tree)) continue;  // a damaged save: the old tree stays
            std::shared_ptr<const Served> old = mount.now();
            next->generation = old->generation + 1;
            {
                std::lock_guard<std::mutex> swap(mount.lock);
                mount.served = next;
            }
            forgetVolumes(mount, *old);
        }
    }
    void start(FileStamp seen) {
        thread = std::thread([this, seen] { run(seen); });
    }
    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};

// Why DIR cannot take the mount, or empty.
std::string mountPointProblem(const std::string& dir) {
    struct stat st {
    }, up{};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno == ENOTCONN)
            return "a mount whose program has ended is still there; fusermount3 -u " + dir + " removes it";
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    if (::stat((dir + "/..").c_str(), &up) != 0) return std::strerror(errno);
    if (st.st_dev != up.st_dev || st.st_ino == up.st_ino)
        return "something is mounted there already (a catalog mounted there ends with fusermount3 -u " + dir + ")";
    return "";
}

int serve(Mount& m, const std::string& dir) {
    const char* argv[] = {"nelox", "-o", "ro,default_permissions,fsname=nelox,subtype=nelox"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    m.session = fuse_session_new(&args, &operations, sizeof operations, &m);
    fuse_opt_free_args(&args);
    if (!m.session) return reportError(exitCatalog, dir, "cannot start the file system (libfuse)");
    int status = exitDone;
    if (fuse_set_signal_handlers(m.session) != 0) {
        status = reportError(exitCatalog, dir, "cannot take the signals");
    } else if (fuse_session_mount(m.session, dir.c_str()) != 0) {
        status = reportError(exitCatalog, dir, "cannot mount (is /dev/fuse there, and fusermount3?)");
    } else {
        Watcher watcher{m, {}, {}, false, {}};
        watcher.start(stampOf(catalogFileName));
        std::fprintf(stderr, "nelox: %s mounted on %s (fusermount3 -u %s ends it)\n", catalogFileName.c_str(),
                     dir.c_str(), dir.c_str());
        int ended = fuse_session_loop(m.session);
        watcher.finish();
        fuse_session_unmount(m.session);
        if (ended < 0 && ended != -EINTR) status = reportError(exitCatalog, dir, std::strerror(-ended));
    }
    fuse_remove_signal_handlers(m.session);
    fuse_session_destroy(m.session);
    return status;
}
}  // namespace

int mountCatalog() {
    const std::string& dir = commandLine.script.mountDir;
    if (std::string why = mountPointProblem(dir); !why.empty()) return reportError(exitUsage, dir, why);
    Mount m;
    auto first = std::make_shared<Served>();
    if (!loadTree(&first->tree)) return exitCatalog;
    m.served = first;
    return serve(m, dir);
}
