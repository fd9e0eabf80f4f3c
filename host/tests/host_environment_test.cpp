/*
 * Checks that a certificate is trusted only when SIVRA_DEV_TRUST_CERT is set and non-empty, with
 * the host defaulting to localhost unless SIVRA_DEV_TRUST_HOST names one.
 */
#include "host_app.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace sivra {
namespace {

// Feeds read_host_environment a lookup over the given map instead of the real environment. Absent
// names give nullptr, as getenv does.
HostEnvironment read(const std::map<std::string, std::string>& variables) {
    return read_host_environment([&](const char* name) -> const char* {
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
    });
}

TEST(HostEnvironment, TrustsACertificateOnlyWhenAsked) {
    EXPECT_FALSE(read({}).trusted_certificate);
    EXPECT_FALSE(read({{"SIVRA_DEV_TRUST_CERT", ""}}).trusted_certificate);

    const auto defaults = read({{"SIVRA_DEV_TRUST_CERT", "/tmp/relay.pem"}}).trusted_certificate;
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->pem_file, "/tmp/relay.pem");
    EXPECT_EQ(defaults->host, "localhost");

    const auto named = read({{"SIVRA_DEV_TRUST_CERT", "/tmp/relay.pem"}, {"SIVRA_DEV_TRUST_HOST", "relay.test"}})
                           .trusted_certificate;
    ASSERT_TRUE(named);
    EXPECT_EQ(named->host, "relay.test");
}

} // namespace
} // namespace sivra
