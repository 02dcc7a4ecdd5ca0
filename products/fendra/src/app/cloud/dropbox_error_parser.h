#pragma once

#include "cloud/dropbox_types.h"
#include "io/io_fwd.h"
#include "net/rest_client.h"

#include <cstddef>
#include <cstdint>

// The kind (DBE_*) of a failed Dropbox answer, from the HTTP client's result, the status and the body, with
// the text the service gave for a user. The shapes the service answers with: a plain-text 400 (a call the
// service could not read), a JSON 401 (the token), a JSON 409 whose "error" union names what went wrong
// (with "user_message", as a string or as text with its locale, or else "error_summary"), a 429 in JSON or
// plain text, and any body, HTML included, with a 5xx. Stateless; any thread.
class DropboxErrorParser {
public:
    // The most of a description kept; `description` has room for this and a terminator.
    static constexpr std::size_t kDescriptionLength = sizeof(DropboxErrorDesc::errorDescription) - 1;

    // What a 400 answered with a web page (from the service's front end or a proxy on the way) says: the
    // page itself is no text for the installer and goes to the log only.
    static constexpr const char* kWebPageBadRequest = "HTTP 400: the request was refused with a web page";

    DropboxErrorParser() = delete;

    // `description` (null: none wanted) is written only when the answer has a text to give.
    static std::int32_t kindOf(std::uint32_t result, const RESTResponse& response, char* description);
    // The same from an answer's parts (`root` null when it had no body).
    static std::int32_t kindOf(std::uint32_t result, std::int32_t status, const io::JsonNode* root,
                               char* description);
};
