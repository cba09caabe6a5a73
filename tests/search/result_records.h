// The signal records of a result file read back for comparisons: every
// element <kind> ... </kind>, with the numbers of its one-line columns.
#ifndef QVX_TESTS_SEARCH_RESULT_RECORDS_H
#define QVX_TESTS_SEARCH_RESULT_RECORDS_H

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Turns the text of a result file into records whose columns are looked up by name, so that tests
// compare numbers and not layout. result_records finds the blocks of one kind and fills a map from
// their one-line elements, and operator[] reads that map. A column that was not found reads as
// NaN, which equals no number, so an equality check on it fails.
struct result_record {
    std::string kind;
    std::map<std::string, double> value;
    double operator[](const std::string& column) const {
        auto it = value.find(column);
        return it == value.end() ? NAN : it->second;
    }
};

// "<spike>" finds the spike records, not "<best_spike>".
inline std::vector<result_record> result_records(const std::string& text, const std::string& kind) {
    std::vector<result_record> out;
    const std::string open = "<" + kind + ">\n", close = "</" + kind + ">";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const auto end = text.find(close, at);
        if (end == std::string::npos) break;
        result_record r;
        r.kind = kind;
        for (auto line = at + open.size(); line < end;) {
            const auto stop = text.find('\n', line);
            const auto lt = text.find('<', line);
            const auto gt = text.find('>', lt);
            if (lt < stop && gt < stop && text[lt + 1] != '/') {
                const std::string name = text.substr(lt + 1, gt - lt - 1);
                const auto value_end = text.find('<', gt);
                // A name with a space carries attributes, and a value that does not end on its own
                // line belongs to an element spanning several; both are left out.
                if (name.find(' ') == std::string::npos && value_end < stop)
                    r.value[name] = std::strtod(text.c_str() + gt + 1, nullptr);
            }
            line = stop + 1;
        }
        out.push_back(r);
    }
    return out;
}

#endif
