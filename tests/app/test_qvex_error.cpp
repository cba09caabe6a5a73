// The error type's printed form and the status texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/qvex_error.h"

namespace {

struct print_case {
    // The code as the constructor takes it. The printed line shows it with the sign reversed, so 5
    // prints as -5 and -3 prints as 3.
    int code;
    std::string first_line;
};

TEST(QvexError, PrintsCodeMessageLocationFileAndLine) {
    const print_case cases[] = {
        {0, "Quorvex error 0 Success"},
        {1, "Quorvex error -1 Can't create file -- disk full?"},
        {2, "Quorvex error -2 Can't read from file"},
        {3, "Quorvex error -3 Can't write to file -- disk full?"},
        {4, "Quorvex error -4 Can't allocate memory"},
        {5, "Quorvex error -5 Can't open file"},
        {6, "Quorvex error -6 Bad workunit header"},
        {7, "Quorvex error -7 Garbled encoded workunit"},
        {8, "Quorvex error -8 Garbled binary workunit"},
        {9, "Quorvex error -9 result_overflow"},
        {10, "Quorvex error -10 Unhandled signal"},
        {11, "Quorvex error -11 atexit() failure"},
        {12, "Quorvex error -12 Unknown error"},  // named codes without a printed message
        {13, "Quorvex error -13 Unknown error"},
        {112, "Quorvex error -112 Unknown error"},
        {-3, "Quorvex error 3 Unknown error"},
    };
    for (const print_case& c : cases) {
        // print() writes to stderr, so the capture has to start before it. Reading the captured
        // text ends the capture, which is why each case starts its own.
        testing::internal::CaptureStderr();
        qvex_error(c.code, "worker", 132, "from qvex_parse_wu() in read_wu_state()").print();
        // Location, file and line are the same for all cases, so only the first line varies. The
        // text closes with an empty line.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.first_line + "\nfrom qvex_parse_wu() in read_wu_state()\nFile: worker\nLine: 132\n\n");
    }
}

TEST(QvexError, LocationWithItsOwnLineFeedGivesAnotherEmptyLine) {
    testing::internal::CaptureStderr();
    // The location is printed as it stands and then gets a line feed, so one that already ends in
    // a line feed leaves an empty line before "File:".
    qvex_error(5, "worker", 136, "(wu) in read_wu_state() errno=2\n").print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quorvex error -5 Can't open file\n(wu) in read_wu_state() errno=2\n\nFile: worker\nLine: 136\n\n");
}

TEST(QvexError, ExtremeCodesPrintWithoutOverflow) {
    testing::internal::CaptureStderr();
    // Negating INT_MIN does not fit a 32-bit int: the expected 2147483648 is one more than
    // INT_MAX, so the sign must be reversed in a wider type.
    qvex_error(INT_MIN, "qvex", 1, "x").print();
    // The 40 characters are the 38 of the first line, its line feed and the location "x".
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 40), "Quorvex error 2147483648 Unknown error\nx");
}

TEST(QvexError, IsCopiedWhole) {
    const qvex_error a(7, "qvex", 1209, "in qvex_parse_data()");
    qvex_error b = a;
    EXPECT_EQ(b.code, 7);
    EXPECT_EQ(b.file, "qvex");
    EXPECT_EQ(b.line, 1209);
    EXPECT_EQ(b.location, "in qvex_parse_data()");
}

// These statuses are negative and have a table of their own: -6 is "Bad file header" here, while
// qvex_error code 6 prints "Bad workunit header", and -2 and -8 have no text.
TEST(QvexError, StatusTexts) {
    struct status_case {
        int status;
        const char* text;
    } cases[] = {
        {-1, "Can't create file - disk full?"}, {-2, "Unknown error -2"},
        {-3, "Can't write to file - disk full?"}, {-4, "Can't allocate memory"},
        {-5, "Can't open file"}, {-6, "Bad file header"}, {-7, "Can't decode data"},
        {-8, "Unknown error -8"}, {0, "Unknown error 0"}, {3, "Unknown error 3"},
    };
    for (const status_case& c : cases) EXPECT_STREQ(qvex_error_string(c.status), c.text);
    // One buffer: each call overwrites the text of the one before.
    const char* first = qvex_error_string(-5);
    const char* second = qvex_error_string(-6);
    // On two char pointers this compares addresses, not text, so it holds only when both calls
    // return the same buffer.
    EXPECT_EQ(first, second);
    testing::internal::CaptureStderr();
    // The printed form is the status text plus a line feed, on stderr.
    print_error_string(-7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't decode data\n");
}

}  // namespace
