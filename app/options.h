// The command line and the option file "mb_cmdline.txt": the words that
// show the version or the options, and the verbosity they set.
#ifndef QVX_APP_OPTIONS_H
#define QVX_APP_OPTIONS_H

#include <vector>

enum startup_request {
    run_work_unit,
    show_version,
    show_options,
};

// The first pass over the command-line words 1 .. argc-1: leading dashes are
// skipped and the rest is matched by prefix; the first word that asks for
// the version or the options decides. "verb..." sets verbose_level to 1.
startup_request scan_command_line(int argc, char** argv);

// The option file's text buffer and how much of it is read.
constexpr int option_file_buffer_size = 32768;
constexpr int option_file_max_chars = option_file_buffer_size - 2;

// Resolves and reads the option file into its process-wide buffer and
// appends its words to `words`; without the file, writes a note to
// standard error.
void read_option_file(std::vector<char*>& words);

// Overwrites every white-space character of `text` with a string end and
// appends the start of each remaining word to `words`.
void split_option_words(char* text, std::vector<char*>& words);

// The second pass over words 1 .. end: an exact "-v" and the word after it
// set verbose_level (never below 0).
void apply_verbosity_options(const std::vector<char*>& words);

#endif
