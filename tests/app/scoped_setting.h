// A process-wide setting that a test changes, put back when the guard goes
// out of scope, on every path (a failed assertion returns, an exception
// unwinds), so that no test depends on the order in which tests run.
#ifndef QVX_TESTS_APP_SCOPED_SETTING_H
#define QVX_TESTS_APP_SCOPED_SETTING_H

#include <utility>

template <typename T>
class scoped_setting {
public:
    // Keeps the setting's value to put back; the test may change it freely.
    explicit scoped_setting(T& setting) : setting_(setting), saved_(setting) {}
    // Keeps the setting's value and sets `value` now.
    template <typename U>
    scoped_setting(T& setting, U&& value) : setting_(setting), saved_(setting) {
        setting_ = std::forward<U>(value);
    }
    ~scoped_setting() { setting_ = saved_; }
    scoped_setting(const scoped_setting&) = delete;
    scoped_setting& operator=(const scoped_setting&) = delete;

private:
    T& setting_;
    T saved_;
};

template <typename T>
scoped_setting(T&) -> scoped_setting<T>;
template <typename T, typename U>
scoped_setting(T&, U&&) -> scoped_setting<T>;

#endif
