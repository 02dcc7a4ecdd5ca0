#include "cloud/dropbox_error_parser.h"

#include "io/json.h"
#include "net/http.h"
#include "net/rest_client.h"
#include "support/dropbox_fixture.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

struct DropboxErrorJson {
    explicit DropboxErrorJson(const char* json) : text(json), heap(utils::defaultHeap(), 65536, 65536) {
        root = text.empty() ? nullptr
                            : io::parseJson(text.data(), nullptr, nullptr, nullptr, &heap, text.size());
    }
    std::string text;
    utils::LinearHeap heap;
    io::JsonNode* root = nullptr;
};

std::int32_t dropboxErrorOf(std::int32_t status, const char* body, std::string* description = nullptr) {
    DropboxErrorJson json(body);
    char text[512] = {};
    const std::int32_t kind = DropboxErrorParser::kindOf(net::kHTTPResultFailed, status, json.root, text);
    if (description != nullptr) {
        *description = text;
    }
    return kind;
}

TEST(DropboxErrorParser, StatusesAndNestedTagsGiveTheirKinds) {
    struct Case {
        std::int32_t status;
        const char* body;
        std::int32_t kind;
    };
    const Case cases[] = {
        {409, R"({"error": {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "folder"}}}})",
         DBE_ConflictFolder},
        {409, R"({"error": {".tag": "path", "reason": {".tag": "conflict", "conflict": {".tag": "file"}}}})",
         DBE_ConflictFile},
        {409, R"({"error": {".tag": "bad_path", "bad_path": {".tag": "is_file"}}})", DBE_IsFile},
        {409, R"({"error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})", DBE_NotFound},
        {409, R"({"error": {".tag": "access_error", "access_error": {".tag": "not_a_member"}}})",
         DBE_NotAMember},
        {409, R"({"error": {".tag": "path", "path": {".tag": "conflict"}}})", DBE_Unknown},
        {409, R"({"error": {".tag": "reset"}})", DBE_Reset},
        {409, R"({"error": {".tag": "something_new"}})", DBE_Unknown},
        {409, R"({"error_summary": "x"})", DBE_Unknown},
        {429, R"({"error": {"reason": {".tag": "too_many_write_operations"}}})", DBE_TooManyWriteOperations},
        {429, R"({"error": {"reason": {".tag": "too_many_requests"}}})", DBE_TooManyRequests},
        {429, "", DBE_TooManyRequests},
        {429, "Too many requests", DBE_TooManyRequests},
        {429, R"({"error": {".tag": "too_many_write_operations"}})", DBE_TooManyWriteOperations},
        {429, R"({"error": {".tag": "too_many_requests"}, "retry_after": 5})", DBE_TooManyRequests},
        {400, "", DBE_BadRequest},
        {401, "", DBE_Unauthorized},
        {503, "", DBE_ServerError},
        {302, "", DBE_Unknown},
        {-1, "", DBE_NoConnection},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropboxErrorOf(c.status, c.body), c.kind) << c.status << " " << c.body;
    }
    char text[512];
    EXPECT_EQ(DropboxErrorParser::kindOf(net::kHTTPResultTimedOut, 200, nullptr, text), DBE_TimedOut);
    EXPECT_EQ(DropboxErrorParser::kindOf(net::kHTTPResultAuthFailed, 200, nullptr, text), DBE_Unauthorized);
}

TEST(DropboxErrorParser, DescriptionPrefersTheUserMessageAndIsCut) {
    std::string description;
    dropboxErrorOf(409,
                   R"({"user_message": "mine", "error_summary": "summary", "error": {".tag": "not_found"}})",
                   &description);
    EXPECT_EQ(description, "mine");
    dropboxErrorOf(409, R"({"error_summary": "summary/", "error": {".tag": "not_found"}})", &description);
    EXPECT_EQ(description, "summary/");
    const std::string longText(700, 'x');
    dropboxErrorOf(409, ("{\"user_message\": \"" + longText + "\"}").c_str(), &description);
    EXPECT_EQ(description.size(), DropboxErrorParser::kDescriptionLength);
    char untouched[4] = "abc";
    EXPECT_EQ(DropboxErrorParser::kindOf(net::kHTTPResultFailed, 400, nullptr, nullptr), DBE_BadRequest);
    EXPECT_EQ(DropboxErrorParser::kindOf(net::kHTTPResultFailed, 503, nullptr, untouched), DBE_ServerError);
    EXPECT_STREQ(untouched, "abc") << "an answer without a text leaves the description alone";
}

// Each shape of failed answer the service sends, through the REST client from the fake service: the client
// turns a body that is not JSON (plain text, HTML) into one string node, and an empty body into none.
class DropboxErrorAnswerTest : public testing_support::DropboxFixture {
protected:
    struct Parsed {
        std::int32_t kind = -1;
        std::string description;
    };

    static void onAnswer(std::uint32_t result, const RESTResponse& response) {
        auto* self = static_cast<DropboxErrorAnswerTest*>(response.context);
        char description[512] = {};
        self->parsed_.kind = DropboxErrorParser::kindOf(result, response, description);
        self->parsed_.description = description;
        self->answered_ = true;
    }

    Parsed answerOf(const dropboxsim::SimFault& fault) {
        sim_->scriptFault(kEndpoint, fault);
        RESTClient client(nullptr, sim_->apiURL().c_str(), 0);
        RESTRequest request;
        request.handler = &DropboxErrorAnswerTest::onAnswer;
        request.context = this;
        request.certificateCheck =
            net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
        // The list ends with an empty header.
        const net::HTTPHeader headers[] = {{"Authorization", "Bearer sim-token"}, {nullptr, nullptr}};
        answered_ = false;
        parsed_ = {};
        EXPECT_TRUE(client.sendRequest(kEndpoint, request, headers, kTimeoutMs, net::kHTTPPost));
        EXPECT_TRUE(pumpUntil([&] { return answered_.load(); }));
        client.cancelAllRequests();
        return parsed_;
    }

    static constexpr const char* kEndpoint = "2/files/delete_v2";
    static constexpr std::int32_t kTimeoutMs = 60000;
    std::atomic<bool> answered_{false};
    Parsed parsed_;
};

TEST_F(DropboxErrorAnswerTest, EveryShapeTheServiceSendsGivesItsKindAndText) {
    const std::string html = "<html><head><title>503</title></head><body>Service Unavailable</body></html>";
    const std::string longPage = "<html><body>" + std::string(900, 'x') + "</body></html>";
    struct Case {
        const char* name;
        std::int32_t status;
        std::string body;
        const char* contentType;
        std::int32_t kind;
        std::string description;
    };
    const Case cases[] = {
        {"plain-text bad request", 400, "Error in call to API function \"files/delete_v2\": no body",
         "text/plain; charset=utf-8", DBE_BadRequestMessage,
         "Error in call to API function \"files/delete_v2\": no body"},
        {"empty bad request", 400, "", "text/plain", DBE_BadRequest, ""},
        // A web page is no text to show: the installer sees the status and a plain sentence.
        {"HTML bad request", 400, html, "text/html", DBE_BadRequestMessage,
         DropboxErrorParser::kWebPageBadRequest},
        {"long HTML bad request sent as plain text", 400, "\r\n  " + longPage, "text/plain",
         DBE_BadRequestMessage, DropboxErrorParser::kWebPageBadRequest},
        {"refused token", 401,
         R"({"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})",
         "application/json", DBE_Unauthorized, ""},
        {"empty refusal", 401, "", "application/json", DBE_Unauthorized, ""},
        {"endpoint error with a localised message", 409,
         R"({"error_summary": "path/not_found/..", "error": {".tag": "path_lookup", "path_lookup": )"
         R"({".tag": "not_found"}}, "user_message": {"locale": "en", "text": "Not there"}})",
         "application/json", DBE_NotFound, "Not there"},
        {"endpoint error with its summary only", 409,
         R"({"error_summary": "path_write/conflict/file/", "error": {".tag": "path_write", "path_write": )"
         R"({".tag": "conflict", "conflict": {".tag": "file"}}}})",
         "application/json", DBE_ConflictFile, "path_write/conflict/file/"},
        {"HTML conflict", 409, html, "text/html", DBE_Unknown, ""},
        {"empty conflict", 409, "", "application/json", DBE_Unknown, ""},
        {"plain-text rate limit", 429, "Too many requests", "text/plain", DBE_TooManyRequests, ""},
        {"rate limit with its reason", 429,
         R"({"error_summary": "too_many_write_operations/", "error": {"reason": )"
         R"({".tag": "too_many_write_operations"}, "retry_after": 1}})",
         "application/json", DBE_TooManyWriteOperations, ""},
        {"HTML server error", 503, html, "text/html", DBE_ServerError, ""},
        {"empty server error", 500, "", "text/plain", DBE_ServerError, ""},
        {"JSON server error", 500, R"({"error_summary": "internal_error/"})", "application/json",
         DBE_ServerError, ""},
        {"HTML from a proxy", 502, html, "text/html", DBE_ServerError, ""},
        {"forbidden", 403, R"({"error_summary": "no_permission/", "error": {".tag": "no_permission"}})",
         "application/json", DBE_Unknown, ""},
    };
    for (const Case& c : cases) {
        dropboxsim::SimFault fault;
        fault.status = c.status;
        fault.body = c.body;
        fault.contentType = c.contentType;
        const Parsed parsed = answerOf(fault);
        EXPECT_EQ(parsed.kind, c.kind) << c.name;
        EXPECT_EQ(parsed.description, c.description) << c.name;
    }
}

} // namespace
