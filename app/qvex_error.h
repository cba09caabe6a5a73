// The one error type of the run driver and the search: every failure that
// ends a work unit travels as a qvex_error value to the handlers in main()
// and worker().
#ifndef QVX_APP_QVEX_ERROR_H
#define QVX_APP_QVEX_ERROR_H

#include <string>

// Codes with a message of their own; any other code prints "Unknown error".
enum qvex_error_code {
    QVEX_SUCCESS = 0,
    QVEX_CANT_CREATE_FILE = 1,
    QVEX_CANT_READ_FILE = 2,
    QVEX_CANT_WRITE_FILE = 3,
    QVEX_CANT_ALLOCATE = 4,
    QVEX_CANT_OPEN_FILE = 5,
    QVEX_BAD_HEADER = 6,
    QVEX_BAD_ENCODED_DATA = 7,
    QVEX_BAD_BINARY_DATA = 8,
    QVEX_RESULT_OVERFLOW = 9,
    QVEX_UNHANDLED_SIGNAL = 10,
    QVEX_ATEXIT_FAILURE = 11,
    QVEX_VECTOR_UNSUPPORTED = 12,
    QVEX_FLOATING_POINT = 13,
};

// What the encoded field reader throws for a missing tag or encoding
// attribute; the readers turn it into code 112.
constexpr int QVEX_FIELD_READER_FAILURE = -112;

struct qvex_error {
    int code;               // positive; a callee's negative status negated
    std::string file;       // source unit of the raise ("worker", "qvex", ...)
    int line;               // fixed line number of the raise site
    std::string location;   // where and why

    qvex_error(int code, std::string file, int line, std::string location);

    // Writes the error to standard error: the code with its message, the
    // location, "File: ", "Line: " and an empty line; flushes the stream.
    void print() const;
};

// The message of a code as print() writes it.
const char* qvex_error_message(int code);

// The text of a negative status, in one process-wide buffer that each call
// overwrites.
const char* qvex_error_string(int status);
// Writes qvex_error_string(status) and a line feed to standard error.
void print_error_string(int status);

#endif
