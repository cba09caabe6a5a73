/*
 * Turns the command line and the words of an option file into a startup choice and the shared
 * `verbose_level`. `scan_command_line` looks at `argv` alone, while `apply_verbosity_options`
 * works on a word list to which `read_option_file` can append. Those appended words are pointers
 * into one static buffer, so a second read would overwrite the words of the first.
 */
#include "app/options.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/input_file.h"
#include "app/run_state.h"

namespace {

// Lives to the end of the process: the option words point into it.
char option_file_text[option_file_buffer_size];

bool matches_prefix(const char* word, const char* prefix) {
    return std::strncmp(word, prefix, std::strlen(prefix)) == 0;
}

// The decimal value of a word as atoi reads it, without atoi's undefined
// overflow: values beyond int saturate.
int word_to_int(const char* word) {
    // `strtoll` itself saturates, so even a 30-digit number ends at `INT_MAX`; a word without
    // leading digits gives 0.
    long long value = std::strtoll(word, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

startup_request scan_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        while (*word == '-') ++word;
        // The first "vers" or "help" word ends the scan, but a "verb" word before it has already
        // set the level.
        if (matches_prefix(word, "vers")) return show_version;
        if (matches_prefix(word, "help")) return show_options;
        if (matches_prefix(word, "verb")) {
            verbose_level = 1;
        } else if (matches_prefix(word, "st") || matches_prefix(word, "no")) {
            // -standalone and -nographics need nothing here.
        }
    }
    return run_work_unit;
}

// Cuts `text` in place: "-v 3" becomes "-v", a NUL and "3", with pointers to offsets 0 and 3.
void split_option_words(char* text, std::vector<char*>& words) {
    bool in_word = false;
    for (char* p = text; *p; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            *p = '\0';
            in_word = false;
        } else if (!in_word) {
            words.push_back(p);
            in_word = true;
        }
    }
}

void read_option_file(std::vector<char*>& words) {
    std::string path;
    input_open_status opened;
    // A FIFO or device in the file's place would hold the start for ever.
    FILE* file = open_logical_input("mb_cmdline.txt", path, opened);
    if (!file) {
        if (opened == input_not_regular) std::fprintf(stderr, "%s is not a regular file.\n", path.c_str());
        std::fprintf(stderr, "Not using mb_cmdline.txt-file, using commandline options.\n");
        return;
    }
    int length = 0;
    option_file_text[0] = '\0';
    // Lines are joined until the limit; the size passed leaves room for the terminating NUL, and
    // text past the limit is dropped.
    while (length < option_file_max_chars &&
           std::fgets(option_file_text + length, option_file_max_chars + 1 - length, file)) {
        length += static_cast<int>(std::strlen(option_file_text + length));
    }
    std::fclose(file);
    split_option_words(option_file_text, words);
}

void apply_verbosity_options(const std::vector<char*>& words) {
    // Entry 0 is skipped, as the program name is in `argv`.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::strcmp(words[i], "-v") != 0) continue;
        if (i + 1 < words.size()) {
            int level = word_to_int(words[i + 1]);
            if (level < 0) level = 0;
            verbose_level = level;
            std::fprintf(stderr, "Verbose level set to:%d\n", level);
            // The value is consumed whatever it is: "-v -v 2" sets level 0 and ignores the 2.
            ++i;
        } else {
            std::fprintf(stderr, "-v N incorrect option use:argument needed\n");
        }
    }
}
