// The runtime's request builder and request: URLs and query parameters,
// methods, headers, time-outs, body encodings, and the cookies an answer set.
#include "platform/bridge/BridgeRequest.h"

#include <gtest/gtest.h>

#include "platform/net/CookieStore.h"
#include "platform/values/BridgeJson.h"

#include <cmath>

namespace {

using namespace std::chrono_literals;

// Builds a request the way the runtime does: URL, then GET, then the parameters, then prepare
// before build. With encode false the parameter text goes into the URL unescaped, so a caller can
// pass values that are already percent-encoded.
BridgeRequest requestFor(const std::string& url, const BridgeObject& parameters = {}, bool encode = true) {
    return BridgeRequestBuilder().withUrl(url).withMethod("GET").withQueryParameters(parameters, encode).prepare().build();
}

// Parameters given in any order come out sorted by key, after any query the URL already had. A
// bare trailing "?" is reused, and a fragment stays after the new query.
TEST(BridgeRequestBuilder, AddsQueryParametersAfterThoseOfTheUrl) {
    struct Case {
        std::string url;
        BridgeObject parameters;
        bool encode;
        std::string expected;
    };
    // Traced examples: a space becomes %20, not "+". Each array element repeats its key
    // ("list=a&list=1.5&list=false"). A null writes the key alone. An object is written as compact
    // JSON and then percent-encoded. Keys are escaped like values, so "n&m" becomes "n%26m".
    const Case cases[] = {
        {"https://h.test/p", {}, true, "https://h.test/p"},
        {"https://h.test/p", {{"b", "two words"}, {"a", "1&2=3+4"}}, true, "https://h.test/p?a=1%262%3D3%2B4&b=two%20words"},
        {"https://h.test/p?x=1", {{"y", 2}}, true, "https://h.test/p?x=1&y=2"},
        {"https://h.test/p?", {{"y", true}}, true, "https://h.test/p?y=true"},
        {"https://h.test/p#part", {{"q", "é"}}, true, "https://h.test/p?q=%C3%A9#part"},
        {"https://h.test/p", {{"list", BridgeArray{"a", 1.5, false}}}, true, "https://h.test/p?list=a&list=1.5&list=false"},
        {"https://h.test/p", {{"flag", nullptr}, {"obj", BridgeObject{{"k", 1}}}}, true,
         "https://h.test/p?flag&obj=%7B%22k%22%3A1%7D"},
        {"https://h.test/p", {{"raw", "a%20b"}}, false, "https://h.test/p?raw=a%20b"},
        {"https://h.test/p", {{"n&m", "v/w"}}, true, "https://h.test/p?n%26m=v%2Fw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(requestFor(c.url, c.parameters, c.encode).url(), c.expected);
    }
}

// Each refused URL must throw BridgeRequestError with the invalidUrl case and the fixed text
// "Invalid URL". The try block with ADD_FAILURE checks that withUrl throws at once, and which case
// it throws.
TEST(BridgeRequestBuilder, RefusesUnusableUrlsAndMethods) {
    for (const std::string url : {"", "no scheme", "relative/path", "http://h.test/a b", "http://[bad/", "100%"}) {
        SCOPED_TRACE(url);
        try {
            BridgeRequestBuilder().withUrl(url);
            ADD_FAILURE() << "accepted";
        } catch (const BridgeRequestError& error) {
            EXPECT_EQ(error.errorCase(), BridgeRequestError::Case::invalidUrl);
            EXPECT_EQ(error.localizedDescription(), "Invalid URL");
        }
    }
    // Unescaped parameters that spoil the URL.
    EXPECT_THROW(requestFor("http://h.test/", {{"q", "two words"}}, false), BridgeRequestError);
    // Empty methods and methods holding a space or a line break are refused. Any other token, such
    // as PROPFIND, is kept as given. A builder that never gets a method builds a GET.
    for (const std::string method : {"", "GET /x HTTP/1.1\r\nHost: other", "PO ST", "G\nET"}) {
        EXPECT_THROW(BridgeRequestBuilder().withMethod(method), BridgeRequestError) << method;
    }
    auto request = BridgeRequestBuilder().withUrl("http://h.test/").withMethod("PROPFIND").prepare().build();
    EXPECT_EQ(request.method(), "PROPFIND");
    EXPECT_EQ(BridgeRequestBuilder().withUrl("http://h.test/").build().method(), "GET");
    // Without a URL there is nothing to build, so build throws.
    EXPECT_THROW(BridgeRequestBuilder().build(), BridgeRequestError);
}

// The dropped headers are the nested object, the value with a line break, the name with a space,
// and content-length, Host and Transfer-Encoding. Numbers and booleans are kept as text: 3 becomes
// "3", 0.5 becomes "0.5", true becomes "true".
TEST(BridgeRequest, SetsUsableHeadersOnly) {
    auto request = requestFor("http://h.test/");
    request.setHeaders({{"Accept", "text/plain"},
                        {"X-Count", 3},
                        {"X-Ratio", 0.5},
                        {"X-Flag", true},
                        {"X-Nested", BridgeObject{}},
                        {"X-Injected", "a\r\nSet-Cookie: x=1"},
                        {"Bad Name", "v"},
                        {"content-length", "99"},
                        {"Host", "elsewhere.test"},
                        {"Transfer-Encoding", "chunked"}});
    // Names match without regard to case. "accept" replaces the value of the earlier "Accept" but
    // keeps that first spelling. headers() lists the names sorted, so X-Flag comes before X-Ratio
    // even though it was set after it.
    request.setHeaders({{"accept", "application/json"}});
    EXPECT_EQ(request.headers(), (std::vector<std::pair<std::string, std::string>>{
                                     {"Accept", "application/json"}, {"X-Count", "3"}, {"X-Flag", "true"}, {"X-Ratio", "0.5"}}));
    EXPECT_EQ(request.header("ACCEPT"), "application/json");
}

// Seconds become milliseconds: 0.0015 s is 1.5 ms and is stored as 2 ms. Zero, negative and NaN
// values fall back to 60000 ms. 1e300 is capped at 86400000 ms. The platform request must carry
// the same value as timeout().
TEST(BridgeRequest, TimeoutsInSeconds) {
    struct Case {
        double seconds;
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {{600, 600000ms},  {30, 30000ms}, {5, 5000ms}, {0.0015, 2ms},
                          {0, 60000ms},     {-1, 60000ms}, {std::nan(""), 60000ms},
                          {1e300, 86400000ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto request = requestFor("http://h.test/");
        request.setTimeoutSeconds(c.seconds);
        EXPECT_EQ(request.timeout(), c.expected);
        EXPECT_EQ(request.toPlatformRequest().timeout, c.expected);
    }
}

// The Content-Type header, if set, chooses the encoding. Otherwise the type passed to setBody
// chooses it. Otherwise the kind of body chooses it.
TEST(BridgeRequest, EncodesTheBodyByItsContentType) {
    struct Case {
        std::optional<std::string> headerType;
        std::optional<std::string> givenType;
        BridgeValue body;
        std::optional<std::string> expected;  // nothing: unusable
        std::optional<std::string> sentType;
    };
    const BridgeObject fields{{"name", "Jo Doe"}, {"tags", BridgeArray{"a&b", 2}}};
    // With no type, a string is sent as is and an array of byte values as raw bytes (104, 105, 0,
    // 255 give "hi\0\xff"), and neither sets a type. Objects and numbers go as JSON and set
    // application/json. A "+json" type also gets JSON. The form type matches in any case: "+"
    // stands for spaces and arrays repeat the key. Nested objects, numbers as form, objects as
    // text/plain and byte values above 255 cannot be encoded. A null body sends nothing and sets
    // no type.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "plain text", "plain text", std::nullopt},
        {std::nullopt, std::nullopt, BridgeArray{104, 105, 0, 255}, std::string("hi\0\xff", 4), std::nullopt},
        {std::nullopt, std::nullopt, fields, R"({"name":"Jo Doe","tags":["a&b",2]})", "application/json"},
        {std::nullopt, std::nullopt, 42, "42", "application/json"},
        {"application/json; charset=utf-8", std::nullopt, "text", R"("text")", "application/json; charset=utf-8"},
        {"application/vnd.api+json", std::nullopt, BridgeArray{1, 2}, "[1,2]", "application/vnd.api+json"},
        {std::nullopt, "application/json", fields, R"({"name":"Jo Doe","tags":["a&b",2]})", "application/json"},
        {"Application/X-WWW-Form-Urlencoded", std::nullopt, fields, "name=Jo+Doe&tags=a%26b&tags=2",
         "Application/X-WWW-Form-Urlencoded"},
        {"application/x-www-form-urlencoded", std::nullopt, "a=1", "a=1", "application/x-www-form-urlencoded"},
        {"application/x-www-form-urlencoded", std::nullopt, BridgeObject{{"deep", BridgeObject{}}}, std::nullopt, {}},
        {"application/x-www-form-urlencoded", std::nullopt, 5, std::nullopt, {}},
        {"text/plain", std::nullopt, "text", "text", "text/plain"},
        {"text/plain", std::nullopt, fields, std::nullopt, {}},
        {"application/octet-stream", std::nullopt, BridgeArray{1, 300}, std::nullopt, {}},
        {std::nullopt, std::nullopt, nullptr, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toJson(c.body).dump() + " as " + c.headerType.value_or(c.givenType.value_or("none")));
        auto request = requestFor("http://h.test/");
        if (c.headerType) request.setHeaders({{"Content-Type", *c.headerType}});
        // A null body has no expected text but is not an error. Only other bodies without an
        // expected encoding must throw.
        const bool unusable = !c.expected && !c.body.isNull();
        if (unusable) {
            try {
                request.setBody(c.body, c.givenType);
                ADD_FAILURE() << "encoded";
            } catch (const BridgeRequestError& error) {
                EXPECT_EQ(error.errorCase(), BridgeRequestError::Case::unusableBody);
                // rfind with position 0 returning 0 means the message starts with the prefix.
                EXPECT_EQ(std::string(error.what()).rfind("Unable to encode the request body: ", 0), 0u);
            }
            continue;
        }
        request.setBody(c.body, c.givenType);
        EXPECT_EQ(request.toPlatformRequest().body, c.expected);
        EXPECT_EQ(request.header("Content-Type"), c.sentType);
    }
}

// A cookie line here is tab-separated fields. With no cookieStore in the settings, or with null
// settings, the call does nothing and must not fail. Once a store is set, the answer's stored
// lines end up in it.
TEST(StoreResponseCookies, KeepsWhatTheAnswerChangedInTheAppStore) {
    HttpResponse response;
    response.cookies.stored = {"h.test\tFALSE\t/\tFALSE\t0\tsession\tabc"};
    BridgeAppSettings settings;
    storeResponseCookies(response, &settings);  // no store: nothing happens
    storeResponseCookies(response, nullptr);
    settings.cookieStore = std::make_shared<CookieStore>();
    storeResponseCookies(response, &settings);
    EXPECT_EQ(settings.cookieStore->cookies(), response.cookies.stored);
    // The old lines move into the second member of cookies while the first is left empty. After
    // storing, the store is empty, so lines in that member are taken out of the store.
    response.cookies = {{}, response.cookies.stored};
    storeResponseCookies(response, &settings);
    EXPECT_TRUE(settings.cookieStore->cookies().empty());
}

}  // namespace
