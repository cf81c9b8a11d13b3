qm_add_fuzzer(fuzz_utf8_to_ansi ${CMAKE_CURRENT_SOURCE_DIR}/utf8_to_ansi.cpp qm_text)
qm_add_fuzzer(fuzz_url_decode ${CMAKE_CURRENT_SOURCE_DIR}/url_decode.cpp qm_text)
qm_add_fuzzer(fuzz_decode_unicode_escapes ${CMAKE_CURRENT_SOURCE_DIR}/decode_unicode_escapes.cpp qm_text)
qm_add_fuzzer(fuzz_text_between ${CMAKE_CURRENT_SOURCE_DIR}/text_between.cpp qm_text)
