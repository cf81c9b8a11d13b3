qm_add_fuzzer(fuzz_json_document ${CMAKE_CURRENT_SOURCE_DIR}/json_document.cpp qm_json)
