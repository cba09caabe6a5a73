/*
 * Reads a control text word by word: each word is cut at its first '=', the key picks the field to
 * set, and the first word that is not understood ends the reading with a message. Reading starts
 * from the defaults, so an empty text succeeds, and a repeated key overrides the earlier one.
 * After a failure the fields set by earlier words stay set.
 */
#include "checkpoint_control.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

// Leaves `into` as it was unless the whole value is a number from 0 to INT_MAX.
bool read_count(const std::string& value, int& into) {
    if (value.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so an older error would make a
    // good number fail.
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < 0 || n > INT_MAX) return false;
    into = static_cast<int>(n);
    return true;
}

}  // namespace

bool parse_checkpoint_control(const std::string& text, checkpoint_control& control, std::string& error) {
    control = checkpoint_control{};
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        const std::string key = word.substr(0, equals);
        // A word without '=' is all key and gets an empty value, which every key refuses; "at=a=b"
        // gives the value "a=b".
        const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        bool known = true;
        if (key == "every_ms") {
            known = read_count(value, control.every_ms);
        } else if (key == "skip") {
            known = read_count(value, control.skip);
        } else if (key == "take") {
            known = value == "0" || value == "1";
            control.take = value == "1";
        } else if (key == "at") {
            if (value == "step") control.at = chosen_call::step;
            else if (value == "gaussian") control.at = chosen_call::gaussian;
            else if (value == "pulse") control.at = chosen_call::pulse;
            else if (value == "any") control.at = chosen_call::any;
            else known = false;
        } else if (key == "then") {
            if (value == "go") control.then = chosen_action::go;
            else if (value == "kill") control.then = chosen_action::kill;
            else if (value == "hold") control.then = chosen_action::hold;
            else if (value == "retry") control.then = chosen_action::retry;
            else known = false;
        } else {
            known = false;
        }
        if (!known) {
            error = "unknown checkpoint control word \"" + word + "\"";
            return false;
        }
    }
    return true;
}
