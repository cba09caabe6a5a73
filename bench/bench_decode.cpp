// Decoding a work unit's data: the byte decoders the data element may name,
// and the unpacking of 2-, 4-, 8- and 16-bit samples into complex floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/aligned_alloc.h"
#include "app/s_util.h"
#include "codec/byte_codecs.h"

namespace {

// Measures decoding alone: seeded random bytes are encoded once by the matching encoder, and the
// timed loop only turns that text back into bytes. A second benchmark unpacks random packed
// samples into a float array that is reused across iterations.
constexpr std::size_t payload_bytes = 1 << 20;

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::mt19937 gen(12345);
  std::vector<unsigned char> out(n);
  // Each 32-bit draw keeps its low 8 bits; the fixed seed gives every codec the same payload on
  // every run.
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

using encoder = std::string (*)(const unsigned char*, std::size_t);
using decoder = std::vector<unsigned char> (*)(const char*, std::size_t);

void decode_bench(benchmark::State& state, encoder enc, decoder dec) {
  const auto bytes = random_bytes(payload_bytes);
  const std::string text = enc(bytes.data(), bytes.size());
  for (auto _ : state) {
    // The vector is created and destroyed inside the loop, so its allocation and release count
    // towards the decoder's time.
    auto out = dec(text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts decoded bytes, not text length, so codecs whose text grows by different
  // amounts stay comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload_bytes);
}

void BM_decode_base64(benchmark::State& s) {
  decode_bench(s, base64_encode_bytes, base64_decode<unsigned char>);
}
void BM_decode_base85(benchmark::State& s) {
  decode_bench(s, base85_encode_bytes, base85_decode<unsigned char>);
}
void BM_decode_x_quorvex(benchmark::State& s) {
  decode_bench(s, x_quorvex_encode_bytes, x_quorvex_decode<unsigned char>);
}
void BM_decode_x_hex(benchmark::State& s) {
  decode_bench(s, x_hex_encode_bytes, x_hex_decode<unsigned char>);
}
void BM_decode_quoted_printable(benchmark::State& s) {
  decode_bench(s, quoted_printable_encode_bytes, quoted_printable_decode<unsigned char>);
}
BENCHMARK(BM_decode_base64);
BENCHMARK(BM_decode_base85);
BENCHMARK(BM_decode_x_quorvex);
BENCHMARK(BM_decode_x_hex);
BENCHMARK(BM_decode_quoted_printable);

// Unpacks 1M samples at the depth given as the argument.
void BM_bits_to_floats(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const int count = 1 << 20;
  const std::uint64_t packed = packed_sample_bytes(count, depth);
  const auto bytes = random_bytes(packed + 2);
  // One pair of floats per sample, 8 MiB for 2^20 samples, allocated once so that the loop times
  // no allocation.
  auto* samples = static_cast<float(*)[2]>(calloc_aligned(count, sizeof(float[2]), buffer_alignment));
  for (auto _ : state) {
    bits_to_floats(bytes.data(), samples, count, depth);
    benchmark::DoNotOptimize(samples[count - 1][0]);
  }
  free_aligned(samples);
  // Items are complex samples, so the rates at different depths compare per sample although the
  // packed input differs in size.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_bits_to_floats)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
