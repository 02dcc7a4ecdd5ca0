#include "ftp/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace camsim {

namespace {

constexpr long kFtpConnectTimeoutSeconds = 5;
constexpr long kFtpTransferTimeoutSeconds = 30;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FtpUploadSource {
    const Bytes* data = nullptr;
    size_t at = 0;
};

size_t ftpRead(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<FtpUploadSource*>(user);
    const size_t n = std::min(size * count, source->data->size() - source->at);
    std::memcpy(buffer, source->data->data() + source->at, n);
    source->at += n;
    return n;
}

size_t ftpDiscard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// "ftp://server/folder/" with every path segment escaped.
std::string ftpFolderUrl(CURL* curl, const FtpTarget& target) {
    std::string url = "ftp://" + target.server + "/";
    size_t at = 0;
    while (at <= target.folder.size()) {
        const size_t slash = std::min(target.folder.find('/', at), target.folder.size());
        const std::string segment = target.folder.substr(at, slash - at);
        at = slash + 1;
        if (segment.empty() || segment == "." || segment == "..") {
            continue;
        }
        char* escaped = curl_easy_escape(curl, segment.data(), int(segment.size()));
        if (escaped != nullptr) {
            url += escaped;
            url += '/';
            curl_free(escaped);
        }
    }
    return url;
}

CurlHandle ftpHandle(const FtpTarget& target) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        return {};
    }
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        return curl;
    }
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, target.user.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, target.password.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kFtpConnectTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kFtpTransferTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ftpDiscard);
    return curl;
}

FtpResult ftpResultOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return FtpResult::Ok;
    case CURLE_LOGIN_DENIED:
        return FtpResult::LoginDenied;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return FtpResult::Unreachable;
    default:
        return FtpResult::Failed;
    }
}

} // namespace

FtpResult ftpLoginTest(const FtpTarget& target) {
    CurlHandle curl = ftpHandle(target);
    if (!curl) {
        return FtpResult::Failed;
    }
    // The folder need not exist yet: uploads create it.
    const std::string url = "ftp://" + target.server + "/";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    return ftpResultOf(curl_easy_perform(curl.get()));
}

FtpResult ftpUpload(const FtpTarget& target, const std::string& fileName, const Bytes& data) {
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos) {
        return FtpResult::Failed;
    }
    CurlHandle curl = ftpHandle(target);
    if (!curl) {
        return FtpResult::Failed;
    }
    char* escaped = curl_easy_escape(curl.get(), fileName.data(), int(fileName.size()));
    if (escaped == nullptr) {
        return FtpResult::Failed;
    }
    const std::string url = ftpFolderUrl(curl.get(), target) + escaped;
    curl_free(escaped);
    FtpUploadSource source{&data, 0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ftpRead);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(curl.get(), CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    return ftpResultOf(curl_easy_perform(curl.get()));
}

} // namespace camsim
