#include "Sandbox.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pevra::preview {

namespace {

// The system headers stop at the second Landlock ABI; the kernel may know more.
constexpr quint64 landlockTruncate = 1ULL << 14;  // ABI 3
constexpr quint64 landlockIoctlDev = 1ULL << 15;  // ABI 5
constexpr quint64 landlockNetBindTcp = 1ULL << 0; // ABI 4
constexpr quint64 landlockNetConnectTcp = 1ULL << 1;
constexpr quint64 landlockScopeAbstractUnix = 1ULL << 0; // ABI 6
constexpr quint64 landlockScopeSignal = 1ULL << 1;

// The ruleset attributes as the newest kernels read them; older ones take a prefix, and zeros past it.
struct RulesetAttr
{
    quint64 handledAccessFs = 0;
    quint64 handledAccessNet = 0;
    quint64 scoped = 0;
};

constexpr quint64 readAccess = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

void complain(const char* what, int error)
{
    std::fprintf(stderr, "pevra-preview: %s: %s\n", what, std::strerror(error));
}

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    if (::setrlimit(resource, &limit) == 0)
        return true;
    complain("setrlimit", errno);
    return false;
}

QList<QByteArray> readableFolders()
{
    // glibc's locale aliases live in /etc behind a link from /usr/share/locale.
    QList<QByteArray> folders{"/usr",
                              "/lib",
                              "/lib64",
                              "/etc/fonts",
                              "/etc/ld.so.cache",
                              "/etc/locale.alias",
                              "/var/cache/fontconfig",
                              "/proc/self",
                              "/sys/devices/system/cpu"};
    // Qt may live outside /usr; its plug-ins are loaded after the lock-in.
    for (const auto location :
         {QLibraryInfo::PrefixPath, QLibraryInfo::LibrariesPath, QLibraryInfo::PluginsPath, QLibraryInfo::DataPath})
        folders << QFile::encodeName(QLibraryInfo::path(location));
    // The user's font cache spares fontconfig a scan of every font at each start when the system's is stale.
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.isEmpty() && !qgetenv("HOME").isEmpty())
        cache = qgetenv("HOME") + "/.cache";
    if (!cache.isEmpty())
        folders << cache + "/fontconfig";
    return folders;
}

// Returns the ABI in force, 0 where the kernel has no Landlock, -1 on failure.
int restrictFilesystem()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) {
        // Kernels without it, or with it switched off; containers may refuse the call outright.
        if (errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
            complain("Landlock unavailable, going on without it", errno);
            return 0;
        }
        complain("landlock_create_ruleset", errno);
        return -1;
    }

    RulesetAttr attr;
    attr.handledAccessFs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        attr.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        attr.handledAccessFs |= landlockTruncate;
    if (abi >= 5)
        attr.handledAccessFs |= landlockIoctlDev;
    if (abi >= 4)
        attr.handledAccessNet = landlockNetBindTcp | landlockNetConnectTcp;
    if (abi >= 6)
        attr.scoped = landlockScopeAbstractUnix | landlockScopeSignal;
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) {
        complain("landlock_create_ruleset", errno);
        return -1;
    }

    for (const QByteArray& folder : readableFolders()) {
        const int fd = ::open(folder.constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        landlock_path_beneath_attr rule{};
        rule.parent_fd = fd;
        // A rule on a file may name only what applies to files.
        rule.allowed_access =
            ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? readAccess : LANDLOCK_ACCESS_FS_READ_FILE;
        if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
            complain(folder.constData(), errno);
        ::close(fd);
    }

    const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    ::close(ruleset);
    if (restricted != 0) {
        complain("landlock_restrict_self", error);
        return -1;
    }
    return int(abi);
}

class Filter
{
public:
    Filter()
        : m_context(seccomp_init(SCMP_ACT_ALLOW))
    {}
    ~Filter() { seccomp_release(m_context); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool valid() const { return m_context && m_ok; }

    template<typename... Conditions> void refuse(const char* name, int error, Conditions... conditions)
    {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) {
            std::fprintf(stderr, "pevra-preview: no system call %s\n", name);
            m_ok = false;
            return;
        }
        // Calls this architecture does not have need no rule.
        if (number < 0)
            return;
        const scmp_arg_cmp list[] = {conditions..., scmp_arg_cmp{}};
        const int result = seccomp_rule_add_array(m_context, SCMP_ACT_ERRNO(error), number, sizeof...(conditions),
                                                  sizeof...(conditions) ? list : nullptr);
        if (result != 0) {
            std::fprintf(stderr, "pevra-preview: seccomp rule for %s: %s\n", name, std::strerror(-result));
            m_ok = false;
        }
    }

    // Calls newer than the libseccomp at hand knows by name, refused by their number.
    void refuseNumber(int number, int error)
    {
        if (const int result = seccomp_rule_add_array(m_context, SCMP_ACT_ERRNO(error), number, 0, nullptr);
            result != 0) {
            std::fprintf(stderr, "pevra-preview: seccomp rule for call %d: %s\n", number, std::strerror(-result));
            m_ok = false;
        }
    }

    bool load()
    {
        // Every thread, should one exist after all; the filter is for good either way.
        seccomp_attr_set(m_context, SCMP_FLTATR_CTL_TSYNC, 1);
        const int result = seccomp_load(m_context);
        if (result != 0)
            complain("seccomp_load", -result);
        return result == 0;
    }

private:
    scmp_filter_ctx m_context;
    bool m_ok = true;
};

scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    return scmp_arg_cmp{index, op, a, b};
}

// The kernel reads these as 32-bit ints: whatever the upper half holds, the lower one decides.
scmp_arg_cmp lowerHalfIs(unsigned index, scmp_datum_t value)
{
    return argument(index, SCMP_CMP_MASKED_EQ, 0xffffffffU, value);
}

bool loadFilter()
{
    Filter filter;
    if (!filter.valid())
        return false;

    // Opening for writing, creating or truncating, whichever flag asks for it.
    for (const unsigned long flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
        filter.refuse("open", EPERM, argument(1, SCMP_CMP_MASKED_EQ, flag, flag));
        filter.refuse("openat", EPERM, argument(2, SCMP_CMP_MASKED_EQ, flag, flag));
    }
    // Its flags sit in a structure a filter cannot look into; glibc falls back to openat on ENOSYS.
    filter.refuse("openat2", ENOSYS);
    // Likewise clone3; clone is then checked below.
    filter.refuse("clone3", ENOSYS);
    // Threads only, no new processes.
    filter.refuse("clone", EPERM, argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));

    for (const char* name : {"creat",
                             "mkdir",
                             "mkdirat",
                             "link",
                             "linkat",
                             "symlink",
                             "symlinkat",
                             "unlink",
                             "unlinkat",
                             "rmdir",
                             "rename",
                             "renameat",
                             "renameat2",
                             "mknod",
                             "mknodat",
                             "truncate",
                             "ftruncate",
                             "chmod",
                             "fchmod",
                             "fchmodat",
                             "chown",
                             "fchown",
                             "lchown",
                             "fchownat",
                             "utime",
                             "utimes",
                             "futimesat",
                             "utimensat",
                             "setxattr",
                             "lsetxattr",
                             "fsetxattr",
                             "removexattr",
                             "lremovexattr",
                             "fremovexattr",
                             "fallocate",
                             "name_to_handle_at",
                             "open_by_handle_at",
                             "socket",
                             "socketpair",
                             "connect",
                             "bind",
                             "listen",
                             "accept",
                             "accept4",
                             "execve",
                             "execveat",
                             "fork",
                             "vfork",
                             "ptrace",
                             "process_vm_readv",
                             "process_vm_writev",
                             "process_madvise",
                             "kcmp",
                             "pidfd_open",
                             "pidfd_getfd",
                             "pidfd_send_signal",
                             "tkill",
                             "memfd_create",
                             "memfd_secret",
                             "personality",
                             "keyctl",
                             "add_key",
                             "request_key",
                             "bpf",
                             "perf_event_open",
                             "userfaultfd",
                             "io_uring_setup",
                             "io_uring_enter",
                             "io_uring_register",
                             "mount",
                             "umount2",
                             "pivot_root",
                             "chroot",
                             "unshare",
                             "setns",
                             "fsopen",
                             "fsconfig",
                             "fsmount",
                             "fspick",
                             "move_mount",
                             "open_tree",
                             "mount_setattr",
                             "fanotify_init",
                             "kexec_load",
                             "kexec_file_load",
                             "init_module",
                             "finit_module",
                             "delete_module",
                             "swapon",
                             "swapoff",
                             "reboot",
                             "sethostname",
                             "setdomainname",
                             "acct",
                             "quotactl",
                             "syslog",
                             "uselib",
                             "vhangup"})
        filter.refuse(name, EPERM);

    // Signals go to this process only.
    const auto self = scmp_datum_t(::getpid());
    filter.refuse("kill", EPERM, argument(0, SCMP_CMP_NE, self));
    filter.refuse("tgkill", EPERM, argument(0, SCMP_CMP_NE, self));
    filter.refuse("rt_sigqueueinfo", EPERM, argument(0, SCMP_CMP_NE, self));
    filter.refuse("rt_tgsigqueueinfo", EPERM, argument(0, SCMP_CMP_NE, self));

    // Other processes' limits, priorities and CPUs are not ours to change: only this one's, named as 0.
    filter.refuse("prlimit64", EPERM, argument(0, SCMP_CMP_NE, 0));
    filter.refuse("setpriority", EPERM); // "who" 0 can mean every process of the user
    for (const char* name : {"sched_setaffinity", "sched_setscheduler", "sched_setparam", "sched_setattr"})
        filter.refuse(name, EPERM, argument(0, SCMP_CMP_NE, 0));
    filter.refuse("ioprio_set", EPERM, argument(1, SCMP_CMP_NE, 0));
    // Shared memory and message queues outlive the process and reach others, past every file rule.
    for (const char* name :
         {"shmget", "shmat", "shmctl", "msgget", "msgsnd", "msgrcv", "msgctl", "semget", "semop", "semtimedop",
          "semctl", "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive", "mq_notify", "mq_getsetattr"})
        filter.refuse(name, EPERM);
#if defined(__x86_64__) || defined(__aarch64__)
    // fchmodat2, setxattrat and removexattrat change files; everything newer than we know is refused too, and
    // glibc falls back where a call of its own is missing.
    for (const int number : {452, 463, 466})
        filter.refuseNumber(number, EPERM);
    for (int number = 467; number < 512; ++number)
        filter.refuseNumber(number, ENOSYS);
#endif

    // Once set, these stay: nothing may make the process traceable again, nor push keys into a terminal.
    filter.refuse("prctl", EPERM, lowerHalfIs(0, PR_SET_DUMPABLE));
    filter.refuse("prctl", EPERM, lowerHalfIs(0, PR_SET_PTRACER));
    filter.refuse("ioctl", EPERM, lowerHalfIs(1, TIOCSTI));
    filter.refuse("ioctl", EPERM, lowerHalfIs(1, TIOCLINUX));

    return filter.valid() && filter.load();
}

} // namespace

void prepareEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The event loop needs no GLib, and a platform theme plug-in could reach for the desktop.
    qputenv("QT_NO_GLIB", "1");
    for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "DISPLAY",
                             "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"})
        qunsetenv(name);
}

LockInResult lockIn()
{
    LockInResult result;
    // Every thread would otherwise reserve an arena of its own, all counted against the address space.
    mallopt(M_ARENA_MAX, 2);

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        complain("PR_SET_NO_NEW_PRIVS", errno);
        return result;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        complain("PR_SET_DUMPABLE", errno);
        return result;
    }

    // A bound on a runaway, not a budget: a long read through a heavy PDF adds up, and the application's
    // watchdog already ends a request that takes too long.
    constexpr rlim_t cpuSeconds = 600;
    // The shared pixels (512 MiB), the largest content (256 MiB), Qt and the decoding itself.
    constexpr rlim_t addressSpace = rlim_t(3) << 30;
    bool limited =
        setLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1) && setLimit(RLIMIT_FSIZE, 0, 0) && setLimit(RLIMIT_CORE, 0, 0);
#ifndef PEVRA_SANITIZE
    limited = limited && setLimit(RLIMIT_AS, addressSpace, addressSpace);
#else
    Q_UNUSED(addressSpace)
#endif
    if (!limited)
        return result;
    // Standard error may be a log file: writing to it then fails instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    result.landlockAbi = restrictFilesystem();
    if (result.landlockAbi < 0)
        return result;
    result.ok = loadFilter();
    return result;
}

} // namespace pevra::preview
