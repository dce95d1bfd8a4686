// The loader of libcurl: what the user learns when it cannot be used.
#include <gtest/gtest.h>

#include "submit/CurlLibrary.h"

namespace {

TEST(CurlLibrary, ExplainsWhyALibraryCannotServe) {
    struct Case {
        const char* soname;
        const char* explanation;
    } const cases[] = {
        {"libcurl-nonexistent.so.4", "libcurl-nonexistent.so.4"},  // the loader names the file
        {"libz.so.1", "libz.so.1 has no curl_"},                   // a library, but not libcurl
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        const CurlLoad load = loadCurlFrom(c.soname);
        EXPECT_FALSE(load.loaded);
        EXPECT_NE(load.error.find(c.explanation), std::string::npos) << load.error;
    }
}

TEST(CurlLibrary, TheSystemsLibraryLoadsOnceAndParses) {
    const CurlLoad& load = loadCurl();
    ASSERT_TRUE(load.loaded) << load.error;
    EXPECT_EQ(&loadCurl(), &load);
    CURLU* url = load.library.url();
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(load.library.url_set(url, CURLUPART_URL, "https://mojedane.gov.cz/dpr", 0),
              CURLUE_OK);
    char* host = nullptr;
    ASSERT_EQ(load.library.url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "mojedane.gov.cz");
    load.library.free(host);
    load.library.url_cleanup(url);
}

}  // namespace
