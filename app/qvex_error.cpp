/*
 * Turns error numbers into text under two separate conventions. Positive codes of a qvex_error
 * index a constant table, and print() writes them negated to standard error. Negative statuses go
 * through a switch into one shared buffer, with wording of their own: code 6 is "Bad workunit
 * header", status -6 "Bad file header".
 */
#include "app/qvex_error.h"

#include <cstdio>
#include <utility>

namespace {

// Messages of the codes 0 .. 11; codes 12 and 13 have names but print as
// unknown, like every code outside the table.
const char* const error_messages[] = {
    "Success",
    "Can't create file -- disk full?",
    "Can't read from file",
    "Can't write to file -- disk full?",
    "Can't allocate memory",
    "Can't open file",
    "Bad workunit header",
    "Garbled encoded workunit",
    "Garbled binary workunit",
    "result_overflow",
    "Unhandled signal",
    "atexit() failure",
};
// Taken from the table, so a message appended there widens the range check by itself; its position
// must equal its code.
constexpr int error_message_count = sizeof(error_messages) / sizeof(error_messages[0]);

constexpr std::size_t error_string_size = 256;
// Shared by all callers without a lock, so concurrent calls can mix their texts.
char error_string_buffer[error_string_size];

}  // namespace

qvex_error::qvex_error(int code_, std::string file_, int line_, std::string location_)
    : code(code_), file(std::move(file_)), line(line_), location(std::move(location_)) {}

const char* qvex_error_message(int code) {
    if (code >= 0 && code < error_message_count) return error_messages[code];
    return "Unknown error";
}

// Code 6 starts the report with "Quorvex error -6 Bad workunit header".
void qvex_error::print() const {
    // -code as an int; the negation of INT_MIN would overflow, so widen.
    std::fprintf(stderr, "Quorvex error %lld %s\n", -static_cast<long long>(code),
                 qvex_error_message(code));
    std::fprintf(stderr, "%s\n", location.c_str());
    std::fprintf(stderr, "File: %s\n", file.c_str());
    std::fprintf(stderr, "Line: %d\n", line);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

const char* qvex_error_string(int status) {
    const char* text = nullptr;
    switch (status) {
        case -1: text = "Can't create file - disk full?"; break;
        case -3: text = "Can't write to file - disk full?"; break;
        case -4: text = "Can't allocate memory"; break;
        case -5: text = "Can't open file"; break;
        case -6: text = "Bad file header"; break;
        case -7: text = "Can't decode data"; break;
        // Statuses without a case, -2 and 0 among them, leave text null and are printed with their
        // number, as in "Unknown error -2".
        default: break;
    }
    if (text)
        std::snprintf(error_string_buffer, error_string_size, "%s", text);
    else
        std::snprintf(error_string_buffer, error_string_size, "Unknown error %d", status);
    return error_string_buffer;
}

void print_error_string(int status) {
    std::fprintf(stderr, "%s\n", qvex_error_string(status));
}
