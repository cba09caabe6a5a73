// Opening a file that comes from outside the program for reading: only a
// regular file is taken, and the open never waits (a FIFO without a writer
// or a device in the file's place would block or never end).
#ifndef QVX_APP_INPUT_FILE_H
#define QVX_APP_INPUT_FILE_H

#include <cstdio>
#include <string>

enum input_open_status {
    input_opened = 0,
    input_open_failed,  // it could not be opened; errno tells why
    input_not_regular,  // a directory, FIFO, device or socket stands in its place
};

// The opened file (binary reading), or null with `status` telling why.
FILE* open_regular_file(const std::string& path, input_open_status& status);

// Whether something other than a regular file (or a link to one) stands at
// `path`. Looking costs no open, so it never waits.
bool exists_but_not_regular(const std::string& path);

// Resolves the logical name through the runtime into `path` and opens that
// file as above. The logical name's own file is looked at first: the
// runtime reads it to find a soft link, which would wait on a FIFO.
FILE* open_logical_input(const char* logical_name, std::string& path, input_open_status& status);

#endif
