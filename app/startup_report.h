// The start-up texts: version banner, credits and option list on standard
// output, and the build-feature line and processor report on standard
// error.
#ifndef QVX_APP_STARTUP_REPORT_H
#define QVX_APP_STARTUP_REPORT_H

constexpr int qvex_major_version = 7;
constexpr int qvex_minor_version = 5;

// Texts as they are written.
extern const char* const banner_format;   // takes major and minor version
extern const char* const credits_text;
extern const char* const options_text;    // the writer adds the line feed

// "\nBuild features: " and the fixed feature words of this build.
void print_build_features();

// The processor's brand, vendor, family, model, stepping and features.
void print_cpu_info();

// " Features : " and every name of the feature table that occurs in
// `features`, each followed by a blank.
void print_cpu_feature_list(const char* features);

// System name, machine and kernel release.
void print_system_info();

// The option list, and the banner with the credits, on standard output.
void print_options();
void print_version();

#endif
