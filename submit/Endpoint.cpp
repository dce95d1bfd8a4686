#include "submit/Endpoint.h"

#include <memory>

namespace endpoint {
namespace {
std::unique_ptr<Target>& testTarget() {
    static std::unique_ptr<Target> target;
    return target;
}
}  // namespace

Target production() {
    Target t;
    t.baseUrl = std::string(kScheme) + "://" + kHost;
    return t;
}

Target current() {
    if (const auto& t = testTarget()) return *t;
    return production();
}

void overrideForTests(const Target* target) {
    testTarget() = target ? std::make_unique<Target>(*target) : nullptr;
}

}  // namespace endpoint
