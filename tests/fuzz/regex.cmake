qm_add_fuzzer(fuzz_regex_charset ${CMAKE_CURRENT_SOURCE_DIR}/regex_charset.cpp qm_http qm_regex)
qm_add_fuzzer(fuzz_regex_pattern ${CMAKE_CURRENT_SOURCE_DIR}/regex_pattern.cpp qm_regex)
