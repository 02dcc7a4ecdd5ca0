#pragma once

// Looks for secrets in files and texts in every form a program could leave one in: as typed, UTF-16 in
// either byte order, base64 in the standard and the URL alphabet at any of the three alignments, and hex in
// either case.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct SecretFind {
    std::string secret;
    std::string form;
    std::string where;
};

inline std::string secretBase64(const std::string& bytes, bool url) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t word = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                   static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                   static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(alphabet[(word >> shift) & 63]);
        }
    }
    return out;
}

// Each form with its name. The base64 forms are the whole groups of four characters that only the secret's
// bytes decide, wherever in a longer text the secret starts; secrets of at least 8 bytes have one.
inline std::vector<std::pair<std::string, std::string>> secretForms(const std::string& secret) {
    std::vector<std::pair<std::string, std::string>> forms{{"as typed", secret}};
    std::string little;
    std::string big;
    std::string lowerHex;
    std::string upperHex;
    for (const char c : secret) {
        little += std::string{c, '\0'};
        big += std::string{'\0', c};
        const auto byte = static_cast<std::uint8_t>(c);
        lowerHex += std::string{"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
        upperHex += std::string{"0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15]};
    }
    forms.emplace_back("UTF-16LE", little);
    forms.emplace_back("UTF-16BE", big);
    forms.emplace_back("hex", lowerHex);
    forms.emplace_back("HEX", upperHex);
    for (const bool url : {false, true}) {
        for (std::size_t lead = 0; lead < 3; ++lead) {
            // The secret's bytes from the next group boundary on, cut to whole groups.
            const std::size_t skip = (3 - lead) % 3;
            if (secret.size() < skip + 6) {
                continue;
            }
            const std::string groups = secretBase64(secret.substr(skip), url);
            forms.emplace_back(std::string(url ? "base64url" : "base64") + " +" + std::to_string(lead),
                               groups);
        }
    }
    return forms;
}

inline void findSecretsInText(const std::string& where, const std::string& text,
                              const std::vector<std::string>& secrets, std::vector<SecretFind>& finds) {
    for (const std::string& secret : secrets) {
        for (const auto& [form, bytes] : secretForms(secret)) {
            if (text.find(bytes) != std::string::npos) {
                finds.push_back({secret, form, where});
            }
        }
    }
}

inline void findSecretsInFile(const std::filesystem::directory_entry& entry,
                              const std::vector<std::string>& secrets, std::filesystem::file_time_type since,
                              std::vector<SecretFind>& finds) {
    std::error_code status;
    if (!entry.is_regular_file(status) || entry.is_symlink(status) || entry.last_write_time(status) < since) {
        return;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    if (in) {
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        findSecretsInText(entry.path().string(), content, secrets, finds);
    }
}

// Every regular file below `root` (symbolic links are not followed); files that cannot be read are passed
// over.
inline void findSecretsBelow(const std::string& root, const std::vector<std::string>& secrets,
                             std::vector<SecretFind>& finds) {
    std::error_code error;
    for (auto at = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        findSecretsInFile(*at, secrets, std::filesystem::file_time_type::min(), finds);
    }
}

// The regular files right in `folder` changed at `since` or later (a folder shared with other programs).
inline void findSecretsIn(const std::string& folder, const std::vector<std::string>& secrets,
                          std::filesystem::file_time_type since, std::vector<SecretFind>& finds) {
    std::error_code error;
    for (auto at = std::filesystem::directory_iterator(folder, error);
         !error && at != std::filesystem::directory_iterator(); at.increment(error)) {
        findSecretsInFile(*at, secrets, since, finds);
    }
}

} // namespace testing_support
