#include <gtest/gtest.h>

#include <map>
#include <string>

#include "submit/Proxy.h"

namespace {

// Which proxy a sending to the portal takes from the environment.
TEST(Proxy, IsChosenFromTheEnvironmentAsLibcurlWould) {
    const std::string portal = "https://mojedane.gov.cz/dpr/epo_podani";
    struct Case {
        const char* what;
        std::string url;
        std::map<std::string, std::string> env;
        std::string proxy;
    } const cases[] = {
        {"none set", portal, {}, ""},
        {"https_proxy", portal, {{"https_proxy", "http://p:3128"}}, "http://p:3128"},
        {"lower case first",
         portal,
         {{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}},
         "http://a:1"},
        {"HTTPS_PROXY", portal, {{"HTTPS_PROXY", "http://b:2"}}, "http://b:2"},
        {"all_proxy when no https_proxy",
         portal,
         {{"all_proxy", "socks5h://s:1080"}},
         "socks5h://s:1080"},
        {"ALL_PROXY", portal, {{"ALL_PROXY", "http://c:3"}}, "http://c:3"},
        {"https_proxy set empty: none, all_proxy not looked at",
         portal,
         {{"https_proxy", ""}, {"all_proxy", "http://c:3"}},
         ""},
        {"http_proxy is for http only", portal, {{"http_proxy", "http://h:80"}}, ""},
        {"no_proxy names the host",
         portal,
         {{"https_proxy", "http://p:1"}, {"no_proxy", "example.cz,mojedane.gov.cz"}},
         ""},
        {"no_proxy names the domain",
         portal,
         {{"https_proxy", "http://p:1"}, {"no_proxy", "gov.cz"}},
         ""},
        {"no_proxy with a leading dot, in upper case",
         portal,
         {{"https_proxy", "http://p:1"}, {"no_proxy", " .GOV.CZ"}},
         ""},
        {"no_proxy names another domain ending alike",
         portal,
         {{"https_proxy", "http://p:1"}, {"no_proxy", "edane.gov.cz"}},
         "http://p:1"},
        {"no_proxy *", portal, {{"https_proxy", "http://p:1"}, {"no_proxy", "*"}}, ""},
        {"NO_PROXY when no_proxy is not set",
         portal,
         {{"https_proxy", "http://p:1"}, {"NO_PROXY", "mojedane.gov.cz"}},
         ""},
        {"no_proxy set empty wins over NO_PROXY",
         portal,
         {{"https_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}},
         "http://p:1"},
        {"no_proxy names the address",
         "https://127.0.0.1:8443/x",
         {{"https_proxy", "http://p:1"}, {"no_proxy", "localhost 127.0.0.1"}},
         ""},
        {"no_proxy names the address's range",
         "https://127.0.0.1:8443/x",
         {{"https_proxy", "http://p:1"}, {"no_proxy", "127.0.0.0/8"}},
         ""},
        {"no_proxy names another range",
         "https://127.0.0.1:8443/x",
         {{"https_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "http://p:1"},
        {"no_proxy names an IPv6 address",
         "https://[::1]:8443/x",
         {{"https_proxy", "http://p:1"}, {"no_proxy", "::1"}},
         ""},
        {"a name is no address",
         "https://127.0.0.1:8443/x",
         {{"https_proxy", "http://p:1"}, {"no_proxy", "0.1"}},
         "http://p:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lookup = [&c](const char* name) -> const char* {
            const auto at = c.env.find(name);
            return at == c.env.end() ? nullptr : at->second.c_str();
        };
        EXPECT_EQ(proxyFor(c.url, lookup), c.proxy);
    }
}

// A proxy is named without the user name and password it may carry.
TEST(Proxy, IsNamedWithoutCredentials) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
        {"http://jana:tajne@proxy.firma.cz:8080", "http://proxy.firma.cz:8080"},
        {"jana:tajne@proxy.firma.cz:8080", "http://proxy.firma.cz:8080"},
        {"proxy.firma.cz", "http://proxy.firma.cz"},
        {"socks5h://u:p@[::1]:1080", "socks5h://[::1]:1080"},
        {"HTTPS://Proxy:443", "https://Proxy:443"},
    };
    for (const auto& [proxy, shown] : cases) EXPECT_EQ(proxyAddress(proxy), shown) << proxy;
}

}  // namespace
