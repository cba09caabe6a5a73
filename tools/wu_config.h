// The work-unit generator's configuration: one "key = value" per line,
// "#" starts a comment, and every key has a default (the table in
// wu_config.cpp, printed by `qvx_make_wu --keys`). Signals are added by
// "signal = <kind> name=value ...".
#ifndef QVX_TOOLS_WU_CONFIG_H
#define QVX_TOOLS_WU_CONFIG_H

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "tools/wu_samples.h"

struct wu_config_key {
    const char* name;
    const char* default_value;
    const char* meaning;
};

// Every key the configuration knows, with its default and meaning.
const std::vector<wu_config_key>& wu_config_keys();

class wu_config {
public:
    wu_config();  // every key at its default, no signals

    // Sets one key; false (with a message) for an unknown key or a value
    // that is not a number where a number is needed.
    bool set(const std::string& key, const std::string& value, std::string& error);

    // Adds a signal from "kind name=value ..." (kinds: tone, chirp, pulses,
    // gaussian; names: the fields of wu_signal).
    bool add_signal(const std::string& description, std::string& error);

    const std::string& text(const std::string& key) const;
    double number(const std::string& key) const;
    long integer(const std::string& key) const;

    std::vector<wu_signal> signals;

private:
    std::map<std::string, std::string> values_;
};

// Reads a configuration; false with the line number and message on error.
bool read_wu_config(std::istream& in, wu_config& config, std::string& error);

#endif
