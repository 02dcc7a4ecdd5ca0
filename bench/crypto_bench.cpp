// Throughput of the cryptographic primitives against OpenSSL's EVP interface used directly (the same
// library underneath, without our wrappers), and the figures of `openssl speed` printed in the same run.
// The incremental SHA-1 context is our own implementation and shows what it costs against OpenSSL's.
#include "sys/crypt.h"
#include "sys/encrypted_blob.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

void BM_Sha256(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::uint8_t digest[sys::kSha256DigestSize];
    for (auto _ : state) {
        sys::sha256(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256_EvpReference(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha1_EvpReference(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes128CbcEncrypt(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(sys::aesPaddedSize(data.size()));
    const std::uint8_t key[16] = {1, 2, 3};
    const std::uint8_t iv[16] = {4, 5, 6};
    for (auto _ : state) {
        const sys::CryptResult result = sys::aesEncrypt(sys::CA_AES128, key, sizeof key, iv, data.data(),
                                                        data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes128CbcDecrypt(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> cipher(sys::aesPaddedSize(data.size()));
    std::vector<std::uint8_t> out(cipher.size());
    const std::uint8_t key[16] = {1, 2, 3};
    sys::aesEncrypt(sys::CA_AES128, key, sizeof key, nullptr, data.data(), data.size(), cipher.data(),
                    cipher.size());
    for (auto _ : state) {
        const sys::CryptResult result = sys::aesDecrypt(sys::CA_AES128, key, sizeof key, nullptr,
                                                        cipher.data(), cipher.size(), out.data());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// One context for the whole run, as `openssl speed -evp` does.
void BM_Aes128CbcEncrypt_EvpReference(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(data.size() + 16);
    const std::uint8_t key[16] = {1, 2, 3};
    const std::uint8_t iv[16] = {4, 5, 6};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(context, 0);
    for (auto _ : state) {
        int produced = 0;
        EVP_EncryptUpdate(context, out.data(), &produced, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(produced);
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A project item file: HMAC, IV derivation and AES together.
void BM_EncryptBlob(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(sys::encryptedBlobSize(sys::CA_AES128, data.size()));
    for (auto _ : state) {
        const sys::CryptResult result = sys::encryptBlob(sys::CA_AES128, "project password", 16, data.data(),
                                                         data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Sha256)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Sha256_EvpReference)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Sha1Incremental)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Sha1_EvpReference)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Aes128CbcEncrypt)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Aes128CbcDecrypt)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Aes128CbcEncrypt_EvpReference)->Arg(64)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_EncryptBlob)->Arg(1024)->Arg(1 << 20);

// The command line tool's own figures, for comparison with the rows above (skipped when it is missing).
void printOpenSslSpeed() {
    static const char* const kCommands[] = {
        "openssl speed -seconds 1 -bytes 16384 -evp aes-128-cbc 2>/dev/null | tail -n 2",
        "openssl speed -seconds 1 -bytes 16384 -evp sha256 2>/dev/null | tail -n 2",
        "openssl speed -seconds 1 -bytes 16384 -evp sha1 2>/dev/null | tail -n 2",
    };
    std::printf("Reference: openssl speed (16384-byte blocks, 1 s each)\n");
    for (const char* command : kCommands) {
        FILE* pipe = popen(command, "r");
        if (pipe == nullptr)
            continue;
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            std::fputs(line, stdout);
        pclose(pipe);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printOpenSslSpeed();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
