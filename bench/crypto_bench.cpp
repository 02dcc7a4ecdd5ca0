// Throughput of the cryptographic primitives next to OpenSSL's EVP interface used directly for the same
// job: a digest over the same bytes, an incremental SHA-1 through a digest context, and a one-shot AES-CBC
// call with padding (a fresh context per call, as ours makes). Each pair checks once that both produced
// the same digest, ciphertext or plaintext.
#include "support/peer_compare.h"
#include "sys/crypt.h"
#include "sys/encrypted_blob.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Ours/", "/Evp/");

std::vector<std::uint8_t> input(std::size_t size) {
    std::mt19937 random(static_cast<std::uint32_t>(size));
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::string key(const char* what, const benchmark::State& state) {
    return std::string(what) + " " + std::to_string(state.range(0));
}

std::string bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

constexpr std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                   0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr std::uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::uint8_t digest[sys::kSha256DigestSize];
    for (auto _ : state) {
        sys::sha256(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    bench_support::checkSameResult(state, key("sha256", state), bytesOf(digest, sizeof digest));
    setBytes(state);
}

void BM_Sha256Evp(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    bench_support::checkSameResult(state, key("sha256", state), bytesOf(digest, size));
    setBytes(state);
}

void BM_Sha1Incremental(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::uint8_t digest[sys::kSha1DigestSize];
    for (auto _ : state) {
        sys::Sha1Context context;
        sys::sha1Init(&context);
        sys::sha1Update(&context, data.data(), data.size());
        sys::sha1Final(&context, digest);
        benchmark::DoNotOptimize(digest);
    }
    bench_support::checkSameResult(state, key("sha1", state), bytesOf(digest, sizeof digest));
    setBytes(state);
}

void BM_Sha1IncrementalEvp(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    bench_support::checkSameResult(state, key("sha1", state), bytesOf(digest, size));
    setBytes(state);
}

void BM_Aes128CbcEncrypt(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(sys::aesPaddedSize(data.size()));
    sys::CryptResult result;
    for (auto _ : state) {
        result = sys::aesEncrypt(sys::CA_AES128, kKey, sizeof kKey, kIv, data.data(), data.size(), out.data(),
                                 out.size());
        benchmark::DoNotOptimize(result);
    }
    bench_support::checkSameResult(state, key("aes encrypt", state), bytesOf(out.data(), result.length));
    setBytes(state);
}

// The same one-shot job through EVP: a context, the key, the data and the padded final block per call.
void BM_Aes128CbcEncryptEvp(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(data.size() + 16);
    int total = 0;
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int produced = 0;
        int last = 0;
        EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, kIv);
        EVP_EncryptUpdate(context, out.data(), &produced, data.data(), static_cast<int>(data.size()));
        EVP_EncryptFinal_ex(context, out.data() + produced, &last);
        EVP_CIPHER_CTX_free(context);
        total = produced + last;
        benchmark::DoNotOptimize(total);
    }
    bench_support::checkSameResult(state, key("aes encrypt", state),
                                   bytesOf(out.data(), static_cast<std::size_t>(total)));
    setBytes(state);
}

std::vector<std::uint8_t> cipherOf(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> cipher(sys::aesPaddedSize(data.size()));
    sys::aesEncrypt(sys::CA_AES128, kKey, sizeof kKey, kIv, data.data(), data.size(), cipher.data(),
                    cipher.size());
    return cipher;
}

void BM_Aes128CbcDecrypt(benchmark::State& state) {
    const auto cipher = cipherOf(input(static_cast<std::size_t>(state.range(0))));
    std::vector<std::uint8_t> out(cipher.size());
    sys::CryptResult result;
    for (auto _ : state) {
        result =
            sys::aesDecrypt(sys::CA_AES128, kKey, sizeof kKey, kIv, cipher.data(), cipher.size(), out.data());
        benchmark::DoNotOptimize(result);
    }
    bench_support::checkSameResult(state, key("aes decrypt", state), bytesOf(out.data(), result.length));
    setBytes(state);
}

void BM_Aes128CbcDecryptEvp(benchmark::State& state) {
    const auto cipher = cipherOf(input(static_cast<std::size_t>(state.range(0))));
    std::vector<std::uint8_t> out(cipher.size() + 16);
    int total = 0;
    for (auto _ : state) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int produced = 0;
        int last = 0;
        EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, kKey, kIv);
        EVP_DecryptUpdate(context, out.data(), &produced, cipher.data(), static_cast<int>(cipher.size()));
        EVP_DecryptFinal_ex(context, out.data() + produced, &last);
        EVP_CIPHER_CTX_free(context);
        total = produced + last;
        benchmark::DoNotOptimize(total);
    }
    bench_support::checkSameResult(state, key("aes decrypt", state),
                                   bytesOf(out.data(), static_cast<std::size_t>(total)));
    setBytes(state);
}

// A project item file: HMAC, IV derivation and AES together (no peer).
void BM_EncryptBlob(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(sys::encryptedBlobSize(sys::CA_AES128, data.size()));
    for (auto _ : state) {
        const sys::CryptResult result = sys::encryptBlob(sys::CA_AES128, "project password", 16, data.data(),
                                                         data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(result);
    }
    setBytes(state);
}

#define KV_CRYPTO_SIZES ->Arg(64)->Arg(1000)->Arg(16384)->Arg(1 << 20)
BENCHMARK(BM_Sha256)->Name("Sha256/Ours") KV_CRYPTO_SIZES;
BENCHMARK(BM_Sha256Evp)->Name("Sha256/Evp") KV_CRYPTO_SIZES;
BENCHMARK(BM_Sha1Incremental)->Name("Sha1Incremental/Ours") KV_CRYPTO_SIZES;
BENCHMARK(BM_Sha1IncrementalEvp)->Name("Sha1Incremental/Evp") KV_CRYPTO_SIZES;
BENCHMARK(BM_Aes128CbcEncrypt)->Name("Aes128CbcEncrypt/Ours") KV_CRYPTO_SIZES;
BENCHMARK(BM_Aes128CbcEncryptEvp)->Name("Aes128CbcEncrypt/Evp") KV_CRYPTO_SIZES;
BENCHMARK(BM_Aes128CbcDecrypt)->Name("Aes128CbcDecrypt/Ours") KV_CRYPTO_SIZES;
BENCHMARK(BM_Aes128CbcDecryptEvp)->Name("Aes128CbcDecrypt/Evp") KV_CRYPTO_SIZES;
BENCHMARK(BM_EncryptBlob)->Arg(1024)->Arg(1 << 20);

} // namespace
