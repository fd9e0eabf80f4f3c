# The crypto library (blob and statement formats shared with the client), its
# tests, its benchmark and the tool that writes the C++ conformance vectors.
# Included from relay/CMakeLists.txt; paths are relative to this file so the
# relay builds both on its own and as part of the whole tree.

find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json 3.10 REQUIRED)

get_filename_component(SIVRA_RELAY_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(SIVRA_REPO_DIR "${SIVRA_RELAY_DIR}/.." ABSOLUTE)

file(GLOB SIVRA_CRYPTO_SOURCES CONFIGURE_DEPENDS "${SIVRA_RELAY_DIR}/src/crypto/*.cpp")
add_library(sivra_crypto STATIC ${SIVRA_CRYPTO_SOURCES})
target_include_directories(sivra_crypto PUBLIC "${SIVRA_RELAY_DIR}/src")
target_compile_features(sivra_crypto PUBLIC cxx_std_20)
target_compile_options(sivra_crypto PRIVATE -Wall -Wextra)
target_link_libraries(sivra_crypto
  PUBLIC nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::SODIUM OpenSSL::Crypto)

# Writes conformance/vectors/cpp-made.json (run by hand when the formats change).
add_executable(sivra_make_vectors "${SIVRA_RELAY_DIR}/tools/make_vectors.cpp")
target_link_libraries(sivra_make_vectors PRIVATE sivra_crypto)

# Throughput of the per-message operations and the cost of one PIN derivation.
add_executable(sivra_crypto_bench "${SIVRA_RELAY_DIR}/bench/crypto_bench.cpp")
target_link_libraries(sivra_crypto_bench PRIVATE sivra_crypto)

find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB SIVRA_CRYPTO_TEST_SOURCES CONFIGURE_DEPENDS "${SIVRA_RELAY_DIR}/tests/crypto/*.cpp")
add_executable(sivra_crypto_tests ${SIVRA_CRYPTO_TEST_SOURCES})
target_compile_options(sivra_crypto_tests PRIVATE -Wall -Wextra)
target_compile_definitions(sivra_crypto_tests PRIVATE
  SIVRA_VECTORS_DIR="${SIVRA_REPO_DIR}/conformance/vectors")
target_link_libraries(sivra_crypto_tests PRIVATE sivra_crypto GTest::gtest_main)
gtest_discover_tests(sivra_crypto_tests DISCOVERY_TIMEOUT 60)
