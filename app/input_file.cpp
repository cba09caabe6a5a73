/*
 * Opens input files without ever waiting on what stands at the path. The open is non-blocking, the
 * type is then judged on the descriptor itself, and the flag is taken off before the descriptor
 * becomes a stream. For logical names, a look at the unresolved name comes first, then the
 * resolving, then the same open.
 */
#include "app/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boinc/boinc_api.h>

FILE* open_regular_file(const std::string& path, input_open_status& status) {
    int fd;
    do {
        // Without O_NONBLOCK the open itself waits for a FIFO's writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A socket cannot be opened at all; it is still not a regular file.
        const int error = errno;
        status = exists_but_not_regular(path) ? input_not_regular : input_open_failed;
        // The stat() behind the check above may overwrite errno, which callers read after
        // input_open_failed.
        errno = error;
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        status = input_open_failed;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        status = input_not_regular;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the open needed O_NONBLOCK; the other status flags stay as F_GETFL gave them.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        status = input_open_failed;
        return nullptr;
    }
    // From here the stream owns the descriptor, and the caller's fclose() closes both.
    status = input_opened;
    return file;
}

bool exists_but_not_regular(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

FILE* open_logical_input(const char* logical_name, std::string& path, input_open_status& status) {
    path = logical_name;
    if (exists_but_not_regular(path)) {
        status = input_not_regular;
        return nullptr;
    }
    boinc_resolve_filename_s(logical_name, path);
    return open_regular_file(path, status);
}
