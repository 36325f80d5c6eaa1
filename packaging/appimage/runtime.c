/* The start of Kestrune's AppImage: this program, with the squashfs image of the AppDir
 * appended to it.
 *
 * It mounts the image read-only through FUSE (squashfuse's low-level operations, linked in
 * statically with libfuse3 so the user needs nothing but fusermount3), runs AppRun from it
 * and waits. Where FUSE is missing (no /dev/fuse, no fusermount3, inside a container) it
 * unpacks the image into a temporary folder instead, as it does on request with
 * --appimage-extract-and-run. Signals meant for the program are passed on to it, and the
 * image is unmounted (or the folder removed) whichever way the program ends.
 *
 * AppRun gets APPIMAGE (this file), APPDIR (where the image is), ARGV0 (the name it was
 * called by, so a link named kestrunectl starts the command line) and OWD (the folder it was
 * started in).
 *
 * Options of its own: --appimage-extract-and-run, --appimage-offset (prints where the image
 * starts), --appimage-extract (unpacks into ./squashfs-root and stops), --appimage-mount
 * (mounts the image, prints where, and keeps it mounted until interrupted). */

#define _GNU_SOURCE
#define FUSE_USE_VERSION 32

#include <squashfuse/ll.h>
#include <squashfuse/traverse.h>

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t child = -1; /* read by the signal handler */

/* Only gzip images are made (scripts/appimage), so the other decompressors squashfuse can
 * call are never reached; these keep their libraries out of the runtime. Each reports a
 * failure, which squashfuse turns into an I/O error. */
int LZ4_decompress_safe(const char *s, char *d, int n, int m) { (void)s; (void)d; (void)n; (void)m; return -1; }
size_t ZSTD_decompress(void *d, size_t m, const void *s, size_t n) { (void)d; (void)m; (void)s; (void)n; return (size_t)-1; }
unsigned ZSTD_isError(size_t code) { return code == (size_t)-1; }
int lzo1x_decompress_safe(const unsigned char *s, unsigned long n, unsigned char *d, unsigned long *m, void *w) {
    (void)s; (void)n; (void)d; (void)m; (void)w; return -1;
}
int lzma_stream_buffer_decode(void *a, void *b, const void *c, const unsigned char *d, size_t *e, size_t f,
                              unsigned char *g, size_t *h, size_t i) {
    (void)a; (void)b; (void)c; (void)d; (void)e; (void)f; (void)g; (void)h; (void)i; return 11; /* LZMA_PROG_ERROR */
}

static void die(const char *what) {
    fprintf(stderr, "Kestrune AppImage: %s%s%s\n", what, errno ? ": " : "", errno ? strerror(errno) : "");
    exit(127);
}

/* The image starts where the ELF file ends: after its section headers or its last segment. */
static off_t image_offset(const char *self) {
    int fd = open(self, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot read itself");
    Elf64_Ehdr header;
    if (pread(fd, &header, sizeof header, 0) != (ssize_t)sizeof header || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        errno = 0;
        die("is not an ELF file");
    }
    off_t end = (off_t)(header.e_shoff + (Elf64_Off)header.e_shnum * header.e_shentsize);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (pread(fd, &segment, sizeof segment, (off_t)(header.e_phoff + (Elf64_Off)i * header.e_phentsize)) != (ssize_t)sizeof segment) break;
        if ((off_t)(segment.p_offset + segment.p_filesz) > end) end = (off_t)(segment.p_offset + segment.p_filesz);
    }
    close(fd);
    return end;
}

/* ---- unpacking ------------------------------------------------------------------------ */

static int write_file(sqfs *fs, sqfs_inode *inode, const char *path, mode_t mode) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    static char buffer[1 << 16];
    sqfs_off_t at = 0, size = (sqfs_off_t)inode->xtra.reg.file_size;
    while (at < size) {
        sqfs_off_t n = size - at < (sqfs_off_t)sizeof buffer ? size - at : (sqfs_off_t)sizeof buffer;
        if (sqfs_read_range(fs, inode, at, &n, buffer) != SQFS_OK || n <= 0) break;
        for (sqfs_off_t done = 0; done < n;) {
            ssize_t w = write(fd, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { close(fd); return -1; }
            done += w;
        }
        at += n;
    }
    return close(fd) == 0 && at == size ? 0 : -1;
}

/* Unpacks the image at `offset` of `self` into the existing folder `into`. */
static int extract(const char *self, off_t offset, const char *into) {
    sqfs fs;
    if (sqfs_open_image(&fs, self, (size_t)offset) != SQFS_OK) return -1;
    sqfs_traverse walk;
    if (sqfs_traverse_open(&walk, &fs, sqfs_inode_root(&fs)) != SQFS_OK) return -1;
    sqfs_err err = SQFS_OK;
    int failed = 0;
    char path[PATH_MAX];
    while (!failed && sqfs_traverse_next(&walk, &err)) {
        if (walk.dir_end) continue;
        sqfs_inode inode;
        if (sqfs_inode_get(&fs, &inode, walk.entry.inode) != SQFS_OK) { failed = 1; break; }
        if (snprintf(path, sizeof path, "%s/%s", into, walk.path) >= (int)sizeof path) { failed = 1; break; }
        /* No set-user-ID or set-group-ID bits on a copy that belongs to the user. */
        const mode_t mode = inode.base.mode & 0777;
        switch (inode.base.inode_type) {
        case SQUASHFS_DIR_TYPE: case SQUASHFS_LDIR_TYPE:
            failed = mkdir(path, 0700) != 0 && errno != EEXIST;
            break;
        case SQUASHFS_REG_TYPE: case SQUASHFS_LREG_TYPE:
            failed = write_file(&fs, &inode, path, mode) != 0;
            break;
        case SQUASHFS_SYMLINK_TYPE: case SQUASHFS_LSYMLINK_TYPE: {
            char target[PATH_MAX];
            size_t size = sizeof target;
            failed = sqfs_readlink(&fs, &inode, target, &size) != SQFS_OK || symlink(target, path) != 0;
            break;
        }
        default:
            break; /* devices, pipes and sockets have no place in an AppDir */
        }
    }
    sqfs_traverse_close(&walk);
    /* Folders get their own bits last, so a read-only folder could still be filled. */
    if (!failed && err == SQFS_OK) {
        if (sqfs_traverse_open(&walk, &fs, sqfs_inode_root(&fs)) != SQFS_OK) return -1;
        while (sqfs_traverse_next(&walk, &err)) {
            if (walk.dir_end) continue;
            sqfs_inode inode;
            if (sqfs_inode_get(&fs, &inode, walk.entry.inode) != SQFS_OK) break;
            if (inode.base.inode_type != SQUASHFS_DIR_TYPE && inode.base.inode_type != SQUASHFS_LDIR_TYPE) continue;
            snprintf(path, sizeof path, "%s/%s", into, walk.path);
            chmod(path, (inode.base.mode & 07777) | 0700);
        }
        sqfs_traverse_close(&walk);
    }
    sqfs_destroy(&fs);
    return failed || err != SQFS_OK ? -1 : 0;
}

static int remove_entry(const char *path, const struct stat *st, int type, struct FTW *ftw) {
    (void)st; (void)ftw;
    if (type == FTW_DP) chmod(path, 0700);
    return remove(path);
}

static void remove_tree(const char *path) { nftw(path, remove_entry, 32, FTW_DEPTH | FTW_PHYS); }

/* ---- mounting ------------------------------------------------------------------------- */

struct mount {
    sqfs_ll_chan channel;
    pthread_t loop;
    int mounted;
};

static void *serve(void *session) {
    fuse_session_loop((struct fuse_session *)session);
    return NULL;
}

static int mount_image(struct mount *m, const char *self, off_t offset, const char *mountpoint) {
    static struct fuse_lowlevel_ops ops;
    ops.getattr = sqfs_ll_op_getattr;
    ops.opendir = sqfs_ll_op_opendir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.lookup = sqfs_ll_op_lookup;
    ops.open = sqfs_ll_op_open;
    ops.create = sqfs_ll_op_create;
    ops.release = sqfs_ll_op_release;
    ops.read = sqfs_ll_op_read;
    ops.readlink = sqfs_ll_op_readlink;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.forget = sqfs_ll_op_forget;
    ops.statfs = stfs_ll_op_statfs;

    if (access("/dev/fuse", R_OK | W_OK) != 0 && geteuid() != 0) return -1;
    sqfs_ll *ll = sqfs_ll_open(self, (size_t)offset);
    if (!ll) return -1;
    char *argv[] = {"kestrune-appimage", "-o", "ro,nodev,nosuid,fsname=kestrune-appimage,subtype=kestrune", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    /* libfuse reports a failed mount on standard error; the fallback below is the answer. */
    int saved = dup(STDERR_FILENO), quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    sqfs_err err = sqfs_ll_mount(&m->channel, mountpoint, &args, &ops, sizeof ops, ll);
    if (saved >= 0) { dup2(saved, STDERR_FILENO); close(saved); }
    if (quiet >= 0) close(quiet);
    if (err != SQFS_OK) return -1;
    if (pthread_create(&m->loop, NULL, serve, m->channel.session) != 0) {
        sqfs_ll_unmount(&m->channel, mountpoint);
        return -1;
    }
    m->mounted = 1;
    return 0;
}

static void unmount_image(struct mount *m) {
    if (!m->mounted) return;
    fuse_session_exit(m->channel.session);
    fuse_session_unmount(m->channel.session); /* ends the loop's wait for requests */
    pthread_join(m->loop, NULL);
    fuse_session_destroy(m->channel.session);
    m->mounted = 0;
}

/* ---- running the program -------------------------------------------------------------- */

static void forward(int sig) {
    if (child > 0) kill(child, sig);
}

static int run(const char *appdir, char **argv, int first) {
    char apprun[PATH_MAX];
    snprintf(apprun, sizeof apprun, "%s/AppRun", appdir);
    setenv("APPDIR", appdir, 1);
    int pipe_fd[2];
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) die("cannot start the program");

    /* Set before the program exists, so no signal between its start and here ends the
     * runtime with the image still mounted; exec gives the program the default actions. */
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
    for (size_t i = 0; i < sizeof signals / sizeof *signals; ++i) sigaction(signals[i], &action, NULL);

    child = fork();
    if (child < 0) die("cannot start the program");
    if (child == 0) {
        close(pipe_fd[0]);
        char **args = argv + first - 1;
        args[0] = apprun;
        execv(apprun, args);
        int e = errno;
        if (write(pipe_fd[1], &e, sizeof e) < 0) { /* the parent then sees no error */ }
        _exit(127);
    }
    close(pipe_fd[1]);
    int e = 0;
    if (read(pipe_fd[0], &e, sizeof e) == (ssize_t)sizeof e) {
        errno = e;
        fprintf(stderr, "Kestrune AppImage: cannot run %s: %s\n", apprun, strerror(e));
    }
    close(pipe_fd[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

int main(int argc, char **argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find itself");
    self[n] = '\0';
    const off_t offset = image_offset(self);

    int extract_and_run = getenv("APPIMAGE_EXTRACT_AND_RUN") != NULL;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--appimage-offset") == 0) {
        printf("%lld\n", (long long)offset);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--appimage-extract") == 0) {
        if (mkdir("squashfs-root", 0755) != 0 && errno != EEXIST) die("cannot make squashfs-root");
        if (extract(self, offset, "squashfs-root") != 0) die("cannot unpack the image");
        puts("squashfs-root");
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--appimage-extract-and-run") == 0) {
        extract_and_run = 1;
        first = 2;
    }

    char owd[PATH_MAX];
    if (getcwd(owd, sizeof owd)) setenv("OWD", owd, 1);
    setenv("APPIMAGE", self, 1);
    setenv("ARGV0", argv[0], 1);

    const char *tmp = getenv("TMPDIR");
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s/.mount_KestruneXXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(folder)) die("cannot make a temporary folder");

    struct mount m = {0};
    if (argc > 1 && strcmp(argv[1], "--appimage-mount") == 0) {
        /* Blocked before the FUSE thread starts, so only sigwait below sees them. */
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stop, NULL);
        if (mount_image(&m, self, offset, folder) != 0) {
            rmdir(folder);
            errno = 0;
            die("cannot mount the image: FUSE is not available here");
        }
        printf("%s\n", folder);
        fflush(stdout);
        int sig = 0;
        sigwait(&stop, &sig);
        unmount_image(&m);
        rmdir(folder);
        return 0;
    }
    if (!extract_and_run && mount_image(&m, self, offset, folder) == 0) {
        const int status = run(folder, argv, first);
        unmount_image(&m);
        rmdir(folder);
        return status;
    }
    /* No FUSE here, or asked not to use it: the program runs from an unpacked copy. */
    if (extract(self, offset, folder) != 0) {
        remove_tree(folder);
        die("cannot unpack the image");
    }
    const int status = run(folder, argv, first);
    remove_tree(folder);
    return status;
}
