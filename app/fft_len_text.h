// How diagnostic lines show an FFT length: "fft_len=%d%c" with the length and
// a blank up to 1024, else the length in units of 1024 and the letter "k".
#ifndef QVX_APP_FFT_LEN_TEXT_H
#define QVX_APP_FFT_LEN_TEXT_H

// FFT lengths above this are shown in units of 1024 with a "k".
constexpr int fft_len_shown_whole = 1024;

struct shown_fft_len {
    int value;
    char unit;
};

inline shown_fft_len show_fft_len(long long fft_len) {
    if (fft_len <= fft_len_shown_whole) return {static_cast<int>(fft_len), ' '};
    return {static_cast<int>(fft_len / fft_len_shown_whole), 'k'};
}

#endif
