// Files that must survive a machine stopped at any moment: the state file is
// replaced whole or not at all, and the result file can be synced, measured
// and cut back to the length a checkpoint recorded.
#ifndef QVX_APP_DURABLE_FILE_H
#define QVX_APP_DURABLE_FILE_H

#include <string>

// Which step of a durable write failed; 0 is success.
enum durable_status {
    durable_ok = 0,
    durable_create_failed,  // the temporary file could not be created
    durable_write_failed,   // writing, syncing or closing it failed
    durable_rename_failed,  // it could not replace the target
};

// Writes `text` to "<path>.tmp" in the same directory (a new file, whatever
// stood there before is cleared first, see clear_durable_temporary), syncs it
// to the disk and renames it over `path`, then syncs the directory, so that
// `path` holds either its earlier contents or all of `text`. On failure the
// temporary file is removed and `path` is left as it was.
durable_status replace_file_durably(const std::string& path, const std::string& text);

// The temporary that replace_file_durably writes for `path`.
std::string durable_temporary_name(const std::string& path);

// Removes whatever an earlier run left in the place of `path`'s temporary:
// a file, FIFO, link or socket, or an empty directory. False, with errno
// telling why, when something still stands there (a directory that is not
// empty), so that no replacement of `path` can be made.
bool clear_durable_temporary(const std::string& path);

// Pushes everything written to `path` (by any open stream) to the disk.
// Returns false when the file cannot be opened or the sync fails.
bool sync_file_to_disk(const std::string& path);

// The length in bytes of `path`, or -1 when it does not exist or is not a
// regular file.
long long file_length(const std::string& path);

// Cuts `path` back to `length` bytes and syncs it. Returns false when that
// fails (including a file shorter than `length`, which cannot be mended).
bool cut_file_to_length(const std::string& path, long long length);

#endif
