/*
 * Wraps thread sleep and uname, and filters text down to its ASCII letters and digits.
 */
#include "codec/sys_util.h"

#include <sys/utsname.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "codec/char_class.h"

void sleep_ms(int ms) {
  // Widening comes before the multiplication: 3,000,000 ms is 3,000,000,000 microseconds, too
  // large for a 32-bit int.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms) * 1000));
}

std::string os_release_string() {
  struct utsname u;
  if (uname(&u) != 0) return std::string();
  return std::string(u.release);
}

void copy_alnum(const char* source, char* destination, int length) {
  if (length <= 0) return;
  // Clearing comes before any read of source, so the two buffers must not overlap.
  std::memset(destination, 0, static_cast<std::size_t>(length));
  int k = 0;
  for (int i = 0; i < length; ++i) {
    if (qvx_ascii::is_alnum(qvx_ascii::byte(source[i]))) destination[k++] = source[i];
  }
}
