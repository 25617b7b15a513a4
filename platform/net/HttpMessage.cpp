/*
 * Builds log-line text for URLs and responses from Url's parsing and redaction.
 */
#include "platform/net/HttpMessage.h"

#include "platform/foundation/Url.h"

std::string redactedUrlText(const std::string& url) {
    auto parsed = Url::parse(url);
    return parsed ? parsed->redactedString() : "(unusable URL)";
}

std::string describe(const HttpResponse& response) {
    return "<HTTP response " + std::to_string(response.statusCode) + " from " + redactedUrlText(response.url) + ">";
}
