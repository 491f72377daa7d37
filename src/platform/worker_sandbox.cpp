#include "platform/worker_sandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool limit(int resource, rlim_t value) {
    struct rlimit r {
        value, value
    };
    return ::setrlimit(resource, &r) == 0;
}

bool setLimits() {
    bool ok = limit(RLIMIT_CORE, 0) && limit(RLIMIT_FSIZE, 0) && limit(RLIMIT_NOFILE, 32);
    if (!addressSanitizerBuild) ok = ok && limit(RLIMIT_AS, workerMemoryBytes) && limit(RLIMIT_DATA, workerMemoryBytes);
    return ok;
}

// Files may be opened to read only (the C library's character set tables).
bool allowReadOnlyOpens(scmp_filter_ctx filter) {
    const scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)) ==
               0 &&
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)) == 0;
}

// Signals only to itself (abort, a sanitizer's report); limits may be read, not set.
bool allowOwnSignalsAndLimits(scmp_filter_ctx filter) {
    scmp_datum_t self = scmp_datum_t(::getpid());
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
}

}  // namespace

const std::vector<std::string>& workerAllowedCalls() {
    static const std::vector<std::string> calls = {
        "read",         "readv",       "pread64",       "write",           "writev",
        "recvmsg",      "recvfrom",    "sendmsg",       "sendto",          "close",
        "lseek",        "fstat",       "newfstatat",    "fcntl",           "poll",
        "ppoll",        "mmap",        "munmap",        "mremap",          "mprotect",
        "brk",          "madvise",     "futex",         "rt_sigaction",    "rt_sigprocmask",
        "rt_sigreturn", "sigaltstack", "clock_gettime", "clock_nanosleep", "nanosleep",
        "gettimeofday", "getrlimit",   "getpid",        "gettid",          "getrandom",
        "sched_yield",  "exit",        "exit_group",
    };
    return calls;
}

bool enterWorkerSandbox() {
    if (!setLimits() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    bool ok = allowReadOnlyOpens(filter) && allowOwnSignalsAndLimits(filter);
    for (const std::string& name : workerAllowedCalls()) {
        int call = seccomp_syscall_resolve_name(name.c_str());
        ok = ok && call != __NR_SCMP_ERROR && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    }
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}
