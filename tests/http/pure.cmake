# The header, cookie and response-decoding steps need no server.
add_executable(http_pure_tests
    headers_test.cpp
    cookies_test.cpp
    decode_response_test.cpp
)
target_link_libraries(http_pure_tests PRIVATE qm_http GTest::gtest_main)
gtest_discover_tests(http_pure_tests DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES)
