/*
 * Answers each name by running CPUID afresh and decoding the registers; nothing is cached between
 * calls. The two public functions compare the name, call one decoder and pass its result on. The
 * decoders go through one wrapper that checks whether the leaf exists, so a missing leaf becomes a
 * plain false all the way up.
 */
#include "app/system_info.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Without this macro the wrapper returns false, so the code still builds on other processors and
// every name is reported as unavailable.
#define QVX_HAVE_CPUID 1
#endif

namespace {

struct cpuid_regs {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Runs CPUID leaf/subleaf; false when the processor lacks the leaf.
bool cpuid(std::uint32_t leaf, std::uint32_t subleaf, cpuid_regs& r) {
#ifdef QVX_HAVE_CPUID
    // Basic and extended leaves have separate upper limits, and the top bit selects the range:
    // leaf 0x80000002 is checked against the limit reported by leaf 0x80000000. Asking for a leaf
    // beyond the limit can return another leaf's data, so it must be refused first.
    const std::uint32_t top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (top == 0 || leaf > top) return false;
    // The count form also loads ECX, which leaf 7 reads as its subleaf number.
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return true;
#else
    (void)leaf;
    (void)subleaf;
    (void)r;
    return false;
#endif
}

// The twelve characters lie in EBX, EDX, ECX, in that order, with no terminator; hence the
// thirteenth byte.
bool cpu_vendor(std::string& out) {
    cpuid_regs r;
    if (!cpuid(0, 0, r)) return false;
    char vendor[13];
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    vendor[12] = '\0';
    out = vendor;
    return true;
}

// The brand text without the leading blanks some processors pad it with.
bool cpu_brand(std::string& out) {
    // Three leaves of 16 bytes fill 48; the zeroed last byte ends the text even when the processor
    // uses all of them.
    char brand[49] = {};
    for (std::uint32_t i = 0; i < 3; ++i) {
        cpuid_regs r;
        if (!cpuid(0x80000002u + i, 0, r)) return false;
        std::memcpy(brand + 16 * i, &r.eax, 4);
        std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
        std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
        std::memcpy(brand + 16 * i + 12, &r.edx, 4);
    }
    // The skip stops at the terminator, so an all-blank brand gives an empty text.
    const char* start = brand;
    while (*start == ' ') ++start;
    out = start;
    return true;
}

// Family, model and stepping as they are displayed: the extended family
// is added for family 15, the extended model for families 6 and 15.
struct cpu_signature {
    int family = 0, model = 0, stepping = 0;
};

// For EAX = 0x000906EA the base family is 6, the base model 14 and the extended model 9, so the
// model is 14 + (9 << 4) = 158 and the stepping 10. For 0x00A20F10 the base family is 15 and the
// extended one 10, giving family 25 and model 1 + (2 << 4) = 33.
bool cpu_sig(cpu_signature& sig) {
    cpuid_regs r;
    if (!cpuid(1, 0, r)) return false;
    const int base_family = (r.eax >> 8) & 0xf;
    const int base_model = (r.eax >> 4) & 0xf;
    const int ext_family = (r.eax >> 20) & 0xff;
    const int ext_model = (r.eax >> 16) & 0xf;
    sig.family = base_family == 0xf ? base_family + ext_family : base_family;
    sig.model = (base_family == 0x6 || base_family == 0xf) ? base_model + (ext_model << 4) : base_model;
    sig.stepping = r.eax & 0xf;
    return true;
}

// Names come out in table order, not bit order: PCID, bit 17, follows AES, bit 25.
struct feature_bit {
    int bit;
    const char* name;
};

// Leaf 1, EDX.
const feature_bit leaf1_edx[] = {
    {0, "FPU"},   {1, "VME"},    {2, "DE"},    {3, "PSE"},    {4, "TSC"},   {5, "MSR"},
    {6, "PAE"},   {7, "MCE"},    {8, "CX8"},   {9, "APIC"},   {11, "SEP"},  {12, "MTRR"},
    {13, "PGE"},  {14, "MCA"},   {15, "CMOV"}, {16, "PAT"},   {17, "PSE36"}, {19, "CLFSH"},
    {21, "DS"},   {22, "ACPI"},  {23, "MMX"},  {24, "FXSR"},  {25, "SSE"},  {26, "SSE2"},
    {27, "SS"},   {28, "HTT"},   {29, "TM"},   {31, "PBE"},
};
// Leaf 1, ECX.
const feature_bit leaf1_ecx[] = {
    {0, "SSE3"},    {1, "PCLMULQDQ"}, {2, "DTES64"}, {3, "MON"},     {4, "DSCPL"},
    {5, "VMX"},     {6, "SMX"},       {7, "EST"},    {8, "TM2"},     {9, "SSSE3"},
    {12, "FMA"},    {13, "CX16"},     {14, "TPR"},   {15, "PDCM"},   {19, "SSE4.1"},
    {20, "SSE4.2"}, {21, "X2APIC"},   {22, "MOVBE"}, {23, "POPCNT"}, {25, "AES"},
    {17, "PCID"},   {26, "XSAVE"},    {27, "OSXSAVE"}, {28, "AVX1.0"}, {30, "RDRAND"},
    {29, "F16C"},
};
// Leaf 7, subleaf 0, EBX.
const feature_bit leaf7_ebx[] = {
    {0, "FSGSBASE"}, {3, "BMI1"}, {5, "AVX2"},  {8, "BMI2"},     {9, "ERMS"},
    {16, "AVX512F"}, {18, "RDSEED"}, {19, "ADX"}, {29, "SHA"},
};
// Leaf 0x80000001, ECX (extensions some vendors add).
const feature_bit ext_ecx[] = {
    {6, "SSE4A"},
    {16, "FMA4"},
};

// Taking the table by reference lets its length be deduced, so rows can be added without changing
// a count.
template <std::size_t N>
void append_features(std::string& out, std::uint32_t reg, const feature_bit (&table)[N]) {
    for (const feature_bit& f : table) {
        // The unsigned 1 matters for bit 31, which a signed int cannot hold as a positive value.
        if (reg & (1u << f.bit)) {
            // `out` carries over from table to table, so the blank also separates the last name of
            // one from the first of the next.
            if (!out.empty()) out += ' ';
            out += f.name;
        }
    }
}

// Upper-case feature names separated by blanks, e.g. "FPU VME ... SSE3 ...".
bool cpu_features(std::string& out) {
    // Leaf 1 is required; the later leaves only add names when present, so an older processor
    // still gets a list.
    cpuid_regs r;
    if (!cpuid(1, 0, r)) return false;
    out.clear();
    append_features(out, r.edx, leaf1_edx);
    append_features(out, r.ecx, leaf1_ecx);
    cpuid_regs r7;
    if (cpuid(7, 0, r7)) append_features(out, r7.ebx, leaf7_ebx);
    cpuid_regs rx;
    if (cpuid(0x80000001u, 0, rx)) append_features(out, rx.ecx, ext_ecx);
    return true;
}

}  // namespace

bool system_info_text(const char* name, char* out, std::size_t size) {
    // Emptied before anything can fail, so each false return leaves an empty text. With size 0,
    // `out` is not touched.
    if (size > 0) out[0] = '\0';
    std::string value;
    bool ok = false;
    if (std::strcmp(name, "machdep.cpu.vendor") == 0)
        ok = cpu_vendor(value);
    else if (std::strcmp(name, "machdep.cpu.brand_string") == 0)
        ok = cpu_brand(value);
    else if (std::strcmp(name, "machdep.cpu.features") == 0)
        ok = cpu_features(value);
    if (!ok) return false;
    // A text cut to fit still counts as success.
    if (size > 0) std::snprintf(out, size, "%s", value.c_str());
    return true;
}

bool system_info_int(const char* name, int& value) {
    cpu_signature sig;
    // Held apart from `value` so that a failed query leaves the caller's number unchanged.
    int result;
    if (std::strcmp(name, "machdep.cpu.family") == 0) {
        if (!cpu_sig(sig)) return false;
        result = sig.family;
    } else if (std::strcmp(name, "machdep.cpu.model") == 0) {
        if (!cpu_sig(sig)) return false;
        result = sig.model;
    } else if (std::strcmp(name, "machdep.cpu.stepping") == 0) {
        if (!cpu_sig(sig)) return false;
        result = sig.stepping;
    } else {
        return false;
    }
    value = result;
    return true;
}
