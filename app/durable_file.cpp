#include "app/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char temporary_suffix[] = ".tmp";

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The directory entry of a renamed file is durable only once its directory
// is synced. Some file systems refuse to sync a directory; the rename itself
// has then still happened, so that is not treated as a failure.
void sync_directory_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string durable_temporary_name(const std::string& path) { return path + temporary_suffix; }

bool clear_durable_temporary(const std::string& path) {
    const std::string temporary = durable_temporary_name(path);
    if (::unlink(temporary.c_str()) == 0 || errno == ENOENT) return true;
    // unlink refuses a directory (EISDIR on Linux, EPERM elsewhere); only an
    // empty one can go without taking what someone put in it.
    if (errno != EISDIR && errno != EPERM) return false;
    return ::rmdir(temporary.c_str()) == 0 || errno == ENOENT;
}

durable_status replace_file_durably(const std::string& path, const std::string& text) {
    const std::string temporary = durable_temporary_name(path);
    // Whatever an earlier run left in the temporary's place goes first, and the
    // file is then made new: a FIFO there would hold the open until a reader
    // came, and a link would have the text written wherever it points. What
    // cannot be cleared makes the creation fail.
    clear_durable_temporary(path);
    int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return durable_create_failed;
    bool written = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written) {
        ::unlink(temporary.c_str());
        return durable_write_failed;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return durable_rename_failed;
    }
    sync_directory_of(path);
    return durable_ok;
}

bool sync_file_to_disk(const std::string& path) {
    // A FIFO put in the file's place must not hold the run.
    int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

long long file_length(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

bool cut_file_to_length(const std::string& path, long long length) {
    if (length < 0) return false;
    long long current = file_length(path);
    if (current < length) return false;
    if (current == length) return true;
    int fd = open_retrying(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    bool cut = ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0) cut = false;
    return cut;
}
