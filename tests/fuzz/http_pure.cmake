qm_add_fuzzer(fuzz_http_pure_headers ${CMAKE_CURRENT_SOURCE_DIR}/http_pure_headers.cpp qm_http)
qm_add_fuzzer(fuzz_http_pure_cookies ${CMAKE_CURRENT_SOURCE_DIR}/http_pure_cookies.cpp qm_http)
